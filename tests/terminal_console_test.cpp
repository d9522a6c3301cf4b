// The terminal console: terminal keys to BIOS keystrokes, attributes and DAC colours to terminal
// colours, glyph characters, and the console itself on a pseudo-terminal (keys through curses,
// bytes written for a change).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pty.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <csignal>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal/colours.h"
#include "console/terminal/escape_wait.h"
#include "console/terminal/glyph_choice.h"
#include "console/terminal/glyph_mode.h"
#include "console/terminal/terminal_charset.h"
#include "console/terminal/key_decoder.h"
#include "console/terminal/mouse_reports.h"
#include "console/terminal/terminal_console.h"
#include "pc/code_page_437.h"
#include "pc/machine.h"

#include <curses.h>

namespace {

using console::KeyEvent;
using console::TerminalKey;

// The console follows the locale and picks its glyph mode by the terminal: these tests run in a
// UTF-8 locale and the unicode mode, whatever the machine's environment, unless a test says otherwise.
class UnicodeLocale : public ::testing::Environment {
 public:
  // These variables steer the console when it is built, so they are settled before the first test.
  // LC_ALL overrides the other locale variables; the two that are unset would otherwise change the
  // choice of glyph mode.
  void SetUp() override {
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("KESTROVA_GLYPHS");
    unsetenv("XTERM_VERSION");
  }
};
// The variable exists for its initialiser: it registers the environment before main() runs the
// tests. GoogleTest takes ownership of the object and deletes it.
const ::testing::Environment* const kUnicodeLocale = ::testing::AddGlobalTestEnvironment(new UnicodeLocale);

// --- key decoding ---

// Key codes a terminal's extended capabilities might have been given by curses.
const std::map<std::string, int> kCapabilityCodes = {
    {"kPRV5", 600}, {"kNXT5", 601}, {"kHOM5", 602}, {"kEND5", 603}, {"kLFT5", 604}, {"kRIT5", 605},
    {"kpADD", 606}, {"kpSUB", 607}, {"kpMUL", 608}, {"ka1", KEY_A1}, {"kc3", KEY_C3}, {"kpZRO", 609},
};

// Stands in for the question to curses which key code a capability has. 0 means that the terminal
// lacks it, which is also what the decoder in CapabilitiesTheTerminalLacksProduceNothing gets for
// each name.
int fake_lookup(const char* name) {
  auto it = kCapabilityCodes.find(name);
  return it == kCapabilityCodes.end() ? 0 : it->second;
}

TerminalKey ch(char32_t c) { return TerminalKey::character(c); }
TerminalKey code(int c) { return TerminalKey::key_code(c); }
// The character comes first and the scan code second. Keys without a character, such as arrows and
// Alt keys, have 0 as the character and are told apart by the scan code alone.
KeyEvent key(uint8_t character, uint8_t scan) { return {KeyEvent::kKeystroke, {character, scan}}; }
const KeyEvent kBreak{KeyEvent::kBreak, {}};
const KeyEvent kUntypable{KeyEvent::kUntypable, {}};

struct DecodeCase {
  const char* what;
  std::vector<TerminalKey> batch;
  std::vector<KeyEvent> expected;
};

// Decodes each case and compares it field by field, so that a failure names the case, the position
// and the field that differs.
void expect_decodes(const console::KeyDecoder& decoder, const std::vector<DecodeCase>& cases) {
  for (const DecodeCase& c : cases) {
    console::KeyDecoder fresh = decoder;  // each case from the decoder's first state
    std::vector<KeyEvent> got = fresh.decode(c.batch);
    // Must be fatal: the loop below indexes both lists by the length of the first. A wrong length
    // therefore also ends the remaining cases of the table.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].kind, c.expected[i].kind) << c.what << " #" << i;
      EXPECT_EQ(got[i].keystroke.ch, c.expected[i].keystroke.ch) << c.what << " #" << i;
      EXPECT_EQ(got[i].keystroke.scan, c.expected[i].keystroke.scan) << c.what << " #" << i;
    }
  }
}

// The scan code is that of the key on a PC keyboard, so 'Q' has 10h whether shifted or not.
// Characters beyond ASCII get their code page 437 code with scan code 0. Those the code page lacks
// give one kUntypable each and are not silently lost. Bytes with two readings are settled by the
// table: 08h, 09h and 0Dh are Backspace, Tab and Enter, but 0Ah stays Ctrl-J.
TEST(KeyDecoder, CharactersAndControlKeys) {
  console::KeyDecoder decoder(fake_lookup);
  expect_decodes(decoder, {
      {"letter", {ch('a')}, {key('a', 0x1E)}},
      {"capital", {ch('Q')}, {key('Q', 0x10)}},
      {"shifted digit row", {ch('!')}, {key('!', 0x02)}},
      {"space", {ch(' ')}, {key(' ', 0x39)}},
      {"tilde", {ch('~')}, {key('~', 0x29)}},
      {"e acute in UTF-8", {ch(U'é')}, {key(0x82, 0)}},
      {"C cedilla", {ch(U'Ç')}, {key(0x80, 0)}},
      {"box drawing", {ch(U'╬')}, {key(0xCE, 0)}},
      {"E acute and e diaeresis", {ch(U'É'), ch(U'ë')}, {key(0x90, 0), key(0x89, 0)}},
      {"euro: no code page 437 code", {ch(U'€')}, {kUntypable}},
      {"a CJK character is refused, the letters around it kept", {ch('a'), ch(U'中'), ch('b')},
       {key('a', 0x1E), kUntypable, key('b', 0x30)}},
      {"C1 control", {ch(0x85)}, {kUntypable}},
      {"Enter is CR", {ch('\r')}, {key(0x0D, 0x1C)}},
      {"keypad Enter", {code(KEY_ENTER)}, {key(0x0D, 0xE0)}},
      {"Backspace as DEL", {ch(0x7F)}, {key(0x08, 0x0E)}},
      {"Backspace as BS, not Ctrl-H", {ch(0x08)}, {key(0x08, 0x0E)}},
      {"Backspace key code", {code(KEY_BACKSPACE)}, {key(0x08, 0x0E)}},
      {"Tab, not Ctrl-I", {ch('\t')}, {key(0x09, 0x0F)}},
      {"Shift-Tab", {code(KEY_BTAB)}, {key(0, 0x0F)}},
      {"Ctrl-A", {ch(0x01)}, {key(0x01, 0x1E)}},
      {"Ctrl-J is a letter", {ch(0x0A)}, {key(0x0A, 0x24)}},
      {"Ctrl-Z", {ch(0x1A)}, {key(0x1A, 0x2C)}},
      {"Ctrl-Space is Ctrl-2", {ch(0x00)}, {key(0, 0x03)}},
      {"Ctrl-backslash", {ch(0x1C)}, {key(0x1C, 0x2B)}},
      {"Ctrl-C is Ctrl-Break", {ch(0x03)}, {kBreak}},
      {"Esc alone", {ch(0x1B)}, {key(0x1B, 0x01)}},
      {"order kept", {ch('x'), ch(0x03), ch('y')}, {key('x', 0x2D), kBreak, key('y', 0x15)}},
  });
}

// An Esc and a key in one batch become a single Alt keystroke with character 0 if the key has an
// Alt form. If it has none, like the comma, the Esc and the key are both delivered. Esc followed
// by 'O' is the delicate case, since it also begins the keypad sequences: with nothing after it,
// it is Alt+O.
TEST(KeyDecoder, EscFollowedAtOnceByAKeyIsAlt) {
  console::KeyDecoder decoder(fake_lookup);
  expect_decodes(decoder, {
      {"Alt+a", {ch(0x1B), ch('a')}, {key(0, 0x1E)}},
      {"Alt+Shift+Z", {ch(0x1B), ch('Z')}, {key(0, 0x2C)}},
      {"Alt+O alone is the letter", {ch(0x1B), ch('O')}, {key(0, 0x18)}},
      {"Alt+1", {ch(0x1B), ch('1')}, {key(0, 0x78)}},
      {"Alt+0", {ch(0x1B), ch('0')}, {key(0, 0x81)}},
      {"Alt+-", {ch(0x1B), ch('-')}, {key(0, 0x82)}},
      {"Alt+=", {ch(0x1B), ch('=')}, {key(0, 0x83)}},
      {"two Escs", {ch(0x1B), ch(0x1B)}, {key(0x1B, 0x01), key(0x1B, 0x01)}},
      {"Esc then a key without an Alt form", {ch(0x1B), ch(',')}, {key(0x1B, 0x01), key(',', 0x33)}},
      {"Esc then an arrow", {ch(0x1B), code(KEY_UP)}, {key(0x1B, 0x01), key(0, 0x48)}},
      {"Alt+b then c", {ch(0x1B), ch('b'), ch('c')}, {key(0, 0x30), key('c', 0x2E)}},
  });
}

// A sequence is taken up to its last byte even if it means nothing: of Esc [ 1 ; 9 A x only the x
// is left. Stopping earlier would type the digits and letters of the sequence into the program.
TEST(KeyDecoder, SequencesUnknownToTerminfoAreNeverAltKeys) {
  console::KeyDecoder decoder(fake_lookup);
  expect_decodes(decoder, {
      {"keypad + in application mode", {ch(0x1B), ch('O'), ch('k')}, {key('+', 0x4E)}},
      {"keypad -", {ch(0x1B), ch('O'), ch('m')}, {key('-', 0x4A)}},
      {"keypad *", {ch(0x1B), ch('O'), ch('j')}, {key('*', 0x37)}},
      {"keypad 7", {ch(0x1B), ch('O'), ch('w')}, {key('7', 0x47)}},
      {"keypad Enter", {ch(0x1B), ch('O'), ch('M')}, {key(0x0D, 0xE0)}},
      {"other SS3 dropped", {ch(0x1B), ch('O'), ch('Z'), ch('x')}, {key('x', 0x2D)}},
      {"CSI dropped whole", {ch(0x1B), ch('['), ch('1'), ch(';'), ch('9'), ch('A'), ch('x')}, {key('x', 0x2D)}},
      {"CSI with ~", {ch(0x1B), ch('['), ch('2'), ch('0'), ch('3'), ch('~')}, {}},
  });
}

// Curses numbers the function keys in groups of twelve: 1 to 12 plain, 13 to 24 with Shift, 25 to
// 36 with Ctrl, 37 to 48 with Ctrl+Shift and 49 to 60 with Alt. So KEY_F(13) is Shift+F1 with scan
// code 54h, and KEY_F(37) gives nothing. The codes from 600 up are those of kCapabilityCodes.
TEST(KeyDecoder, NamedAndFunctionKeys) {
  console::KeyDecoder decoder(fake_lookup);
  expect_decodes(decoder, {
      {"Home", {code(KEY_HOME)}, {key(0, 0x47)}},
      {"Up", {code(KEY_UP)}, {key(0, 0x48)}},
      {"PgUp", {code(KEY_PPAGE)}, {key(0, 0x49)}},
      {"Left", {code(KEY_LEFT)}, {key(0, 0x4B)}},
      {"Right", {code(KEY_RIGHT)}, {key(0, 0x4D)}},
      {"End", {code(KEY_END)}, {key(0, 0x4F)}},
      {"Down", {code(KEY_DOWN)}, {key(0, 0x50)}},
      {"PgDn", {code(KEY_NPAGE)}, {key(0, 0x51)}},
      {"Ins", {code(KEY_IC)}, {key(0, 0x52)}},
      {"Del", {code(KEY_DC)}, {key(0, 0x53)}},
      {"Shift+Up is Up", {code(KEY_SR)}, {key(0, 0x48)}},
      {"Shift+End is End", {code(KEY_SEND)}, {key(0, 0x4F)}},
      {"F1", {code(KEY_F(1))}, {key(0, 0x3B)}},
      {"F10", {code(KEY_F(10))}, {key(0, 0x44)}},
      {"F12", {code(KEY_F(12))}, {key(0, 0x86)}},
      {"Shift+F1", {code(KEY_F(13))}, {key(0, 0x54)}},
      {"Shift+F12", {code(KEY_F(24))}, {key(0, 0x88)}},
      {"Ctrl+F1", {code(KEY_F(25))}, {key(0, 0x5E)}},
      {"Ctrl+F12", {code(KEY_F(36))}, {key(0, 0x8A)}},
      {"Ctrl+Shift+F1 has no PC keystroke", {code(KEY_F(37))}, {}},
      {"Alt+F1", {code(KEY_F(49))}, {key(0, 0x68)}},
      {"Alt+F12", {code(KEY_F(60))}, {key(0, 0x8C)}},
      {"Ctrl+PgUp", {code(600)}, {key(0, 0x84)}},
      {"Ctrl+PgDn", {code(601)}, {key(0, 0x76)}},
      {"Ctrl+Home", {code(602)}, {key(0, 0x77)}},
      {"Ctrl+End", {code(603)}, {key(0, 0x75)}},
      {"Ctrl+Left", {code(604)}, {key(0, 0x73)}},
      {"Ctrl+Right", {code(605)}, {key(0, 0x74)}},
      {"keypad +", {code(606)}, {key('+', 0x4E)}},
      {"keypad -", {code(607)}, {key('-', 0x4A)}},
      {"keypad *", {code(608)}, {key('*', 0x37)}},
      {"keypad 7", {code(KEY_A1)}, {key('7', 0x47)}},
      {"keypad 3", {code(KEY_C3)}, {key('3', 0x51)}},
      {"keypad 0", {code(609)}, {key('0', 0x52)}},
      {"unknown key code", {code(777)}, {}},
      {"resize", {code(KEY_RESIZE)}, {{KeyEvent::kResize, {}}}},
  });
}

// A sequence as characters, the way curses hands over one it does not know.
std::vector<TerminalKey> sent(std::string_view bytes) {
  std::vector<TerminalKey> out;
  // Converted through unsigned char, so that a byte above 7Fh does not become a negative number
  // and then a huge character.
  for (char c : bytes) out.push_back(ch(static_cast<unsigned char>(c)));
  return out;
}

// The second parameter is 1 plus a sum of modifiers: Shift 1, Alt 2, Ctrl 4, Super 8, Caps Lock
// 64. So 5 is Ctrl, 4 is Alt+Shift and 65 is Caps Lock alone, which leaves the 'a' as it is. A
// part after a colon tells a repeat (2), which is typed again, from a release (3), which is not.
TEST(KeyDecoder, KeysOfTheKeyboardProtocolsAreTheKeysOfTheTable) {
  console::KeyDecoder decoder(fake_lookup);
  // These two events are the terminal's answers to the console's questions and no keys. They must
  // come out in order with the keys around them, which stay keys.
  const KeyEvent kProtocol{KeyEvent::kKeyboardProtocol, {}}, kAttributes{KeyEvent::kDeviceAttributes, {}};
  expect_decodes(decoder, {
      {"Esc of its own", sent("\x1b[27u"), {key(0x1B, 0x01)}},
      {"Ctrl-Enter", sent("\x1b[13;5u"), {key(0x0A, 0x1C)}},
      {"Ctrl-Enter by modifyOtherKeys", sent("\x1b[27;5;13~"), {key(0x0A, 0x1C)}},
      {"Shift-Enter is Enter", sent("\x1b[13;2u"), {key(0x0D, 0x1C)}},
      {"Alt+a", sent("\x1b[97;3u"), {key(0, 0x1E)}},
      {"Alt+Shift+z", sent("\x1b[122;4u"), {key(0, 0x2C)}},
      {"Alt+=", sent("\x1b[61;3u"), {key(0, 0x83)}},
      {"Ctrl+a", sent("\x1b[97;5u"), {key(0x01, 0x1E)}},
      {"Ctrl+Shift+A", sent("\x1b[65;6u"), {key(0x01, 0x1E)}},
      {"Ctrl+c is Ctrl-Break", sent("\x1b[99;5u"), {kBreak}},
      {"Ctrl+i is Ctrl-I, not Tab", sent("\x1b[105;5u"), {key(0x09, 0x17)}},
      {"Shift+a", sent("\x1b[97;2u"), {key('A', 0x1E)}},
      {"Caps Lock is a state, not a key", sent("\x1b[97;65u"), {key('a', 0x1E)}},
      {"e acute", sent("\x1b[233u"), {key(0x82, 0)}},
      {"euro", sent("\x1b[8364u"), {kUntypable}},
      {"Ctrl-Backspace", sent("\x1b[127;5u"), {key(0x7F, 0x0E)}},
      {"Shift-Tab", sent("\x1b[9;2u"), {key(0, 0x0F)}},
      {"a release is no keystroke", sent("\x1b[97;1:3u"), {}},
      {"a repeat is", sent("\x1b[97;1:2u"), {key('a', 0x1E)}},
      {"Super is no key of the PC", sent("\x1b[97;9u"), {}},
      {"Ctrl-Home", sent("\x1b[1;5H"), {key(0, 0x77)}},
      {"Ctrl-End", sent("\x1b[1;5F"), {key(0, 0x75)}},
      {"Ctrl-Left", sent("\x1b[1;5D"), {key(0, 0x73)}},
      {"Up", sent("\x1b[A"), {key(0, 0x48)}},
      {"Ctrl-PgUp", sent("\x1b[5;5~"), {key(0, 0x84)}},
      {"Del", sent("\x1b[3~"), {key(0, 0x53)}},
      {"Shift-F5", sent("\x1b[15;2~"), {key(0, 0x58)}},
      {"F12", sent("\x1b[24~"), {key(0, 0x86)}},
      {"Alt-F1", sent("\x1b[1;3P"), {key(0, 0x68)}},
      {"Shift-Tab as CSI Z", sent("\x1b[Z"), {key(0, 0x0F)}},
      {"the protocol's answer", sent("\x1b[?0u"), {kProtocol}},
      {"the device attributes", sent("\x1b[?62;22c"), {kAttributes}},
      {"both in one batch, keys around them", sent("a\x1b[?1u\x1b[?1;2cb"), {key('a', 0x1E), kProtocol, kAttributes,
                                                                            key('b', 0x30)}},
      {"a sequence cut short is dropped", sent("\x1b[13;5"), {}},
      {"a lettered key with another key number is none", sent("\x1b[24;5R"), {}},
      {"garbage parameters", sent("\x1b[1=5u"), {}},
  });
}

// Between the two markers nothing may act as a key: a line break becomes one space, also when it
// is CR and LF together, and Esc loses its meaning.
TEST(KeyDecoder, PastedTextIsTypedAsTextWhateverItHolds) {
  console::KeyDecoder decoder(fake_lookup);
  const KeyEvent kStart{KeyEvent::kPasteStart, {}}, kEnd{KeyEvent::kPasteEnd, {}};
  const KeyEvent kSpace = key(' ', 0x39);
  // The literal is split before the "e" because a hex escape takes all hex digits that follow:
  // "\x01e" would be one character. In the fourth case the CSI sequence vanishes whole, while of
  // Esc O k only the Esc does, and the O and the k are typed as text.
  expect_decodes(decoder, {
      {"line breaks and a tab are spaces, other controls are left out", sent("\x1b[200~a\r\nb\nc\td\x7f\x01" "e\x1b[201~"),
       {kStart, key('a', 0x1E), kSpace, key('b', 0x30), kSpace, key('c', 0x2E), kSpace, key('d', 0x20),
        key('e', 0x12), kEnd}},
      {"a pasted Enter and Esc do nothing of a key's; after the paste they are keys again",
       sent("\x1b[200~\r\x1b\x1b[201~\r\x1b"), {kStart, kSpace, kEnd, key(0x0D, 0x1C), key(0x1B, 0x01)}},
      {"Esc and a letter in a paste are no Alt key", sent("\x1b[200~\x1bq\x1b[201~"), {kStart, key('q', 0x10), kEnd}},
      {"a pasted escape sequence is left out", sent("\x1b[200~\x1b[13;5u\x1bOkz\x1b[201~"),
       {kStart, key('O', 0x18), key('k', 0x25), key('z', 0x2C), kEnd}},
      {"keys curses found in pasted text are left out",
       {ch(0x1B), ch('['), ch('2'), ch('0'), ch('0'), ch('~'), code(KEY_UP), ch('x'), code(KEY_RESIZE)},
       {kStart, key('x', 0x2D), {KeyEvent::kResize, {}}}},
      {"a character code page 437 lacks", {ch(0x1B), ch('['), ch('2'), ch('0'), ch('0'), ch('~'), ch(U'€'), ch(U'é')},
       {kStart, kUntypable, key(0x82, 0)}},
  });
}

TEST(KeyDecoder, ASequenceCutBetweenTwoBatchesIsReadWhole) {
  // `more_follows` tells the decoder whether input may still come. If true it holds an unfinished
  // sequence back for the next batch; if false it must settle, and an Esc with nothing after it is
  // the Esc key.
  struct Step {
    std::string bytes;
    bool more_follows;
    std::vector<KeyEvent> expected;
  };
  const std::vector<std::vector<Step>> cases = {
      {{"\x1b", true, {}}, {"a", false, {key(0, 0x1E)}}},                       // Alt+a
      {{"x\x1b[13;", true, {key('x', 0x2D)}}, {"5u", false, {key(0x0A, 0x1C)}}},  // Ctrl-Enter
      {{"\x1bO", true, {}}, {"k", false, {key('+', 0x4E)}}},                     // keypad +
      {{"\x1b[", true, {}}, {"A", false, {key(0, 0x48)}}},                       // Up
      {{"\x1b", false, {key(0x1B, 0x01)}}, {"a", false, {key('a', 0x1E)}}},       // nothing followed: Esc
      {{"\x1b[200~ab", true, {{KeyEvent::kPasteStart, {}}, key('a', 0x1E), key('b', 0x30)}},
       {"\r\x1b", true, {key(' ', 0x39)}},
       {"\x1b[201~\r", false, {{KeyEvent::kPasteEnd, {}}, key(0x0D, 0x1C)}}},      // a paste in three batches
      // Parameters longer than any key's: no sequence, not kept; what comes next is typed.
      {{"\x1b[" + std::string(100, '1'), true, {}}, {"1~x", false, {key('1', 0x02), key('~', 0x29), key('x', 0x2D)}}},
  };
  for (const auto& steps : cases) {
    // One decoder for all steps of a case, unlike expect_decodes(), because what it holds back
    // between the batches is the thing tested.
    console::KeyDecoder decoder(fake_lookup);
    for (const Step& step : steps) {
      std::vector<TerminalKey> batch = sent(step.bytes);
      EXPECT_EQ(decoder.decode(batch, step.more_follows), step.expected) << steps.front().bytes << " + " << step.bytes;
    }
  }
}

TEST(KeyDecoder, CapabilitiesTheTerminalLacksProduceNothing) {
  // Each capability is missing here. The 0 must then count as "no such key" and never as a key
  // code to compare with.
  console::KeyDecoder bare([](const char*) { return 0; });
  expect_decodes(bare, {
      {"a code that would be Ctrl+PgUp elsewhere", {code(600)}, {}},
      {"keypad 7 code", {code(KEY_A1)}, {}},
      {"built-in keys still work", {code(KEY_PPAGE)}, {key(0, 0x49)}},
  });
}

// --- colours ---

TEST(Colours, AttributeSplitsIntoForegroundBackgroundAndBlink) {
  struct Case {
    uint8_t attr;
    console::AttributeParts parts;
  };
  // The top bit is blink, the next three are the background and the low four the foreground. 9Ch
  // is 1001 1100 in binary: blink, background 1, foreground 12.
  for (const Case& c : {Case{0x07, {7, 0, false}}, Case{0x1F, {15, 1, false}}, Case{0x4E, {14, 4, false}},
                        Case{0x71, {1, 7, false}}, Case{0x8F, {15, 0, true}}, Case{0xF0, {0, 7, true}},
                        Case{0x9C, {12, 1, true}}}) {
    // Converted to int because a uint8_t would be printed as a character.
    EXPECT_EQ(console::split_attribute(c.attr), c.parts) << std::hex << int{c.attr};
  }
}

TEST(Colours, ModeFollowsWhatTheTerminalCanDo) {
  using M = console::ColourMode;
  struct Case {
    int colours;
    bool can_change, direct;
    M mode;
  };
  // Direct colour is preferred to the rest. A changeable palette is used only with at least 16
  // colours, so 8 changeable ones are still kEight and 0 are monochrome. The fixed cube needs the
  // full 256: with 88 only sixteen colours are relied on.
  for (const Case& c : {Case{0x1000000, false, true, M::kDirect}, Case{256, true, false, M::kPalette},
                        Case{16, true, false, M::kPalette}, Case{8, true, false, M::kEight},
                        Case{256, false, false, M::kCube256}, Case{88, false, false, M::kSixteen},
                        Case{16, false, false, M::kSixteen}, Case{8, false, false, M::kEight},
                        Case{2, false, false, M::kMonochrome}, Case{0, true, false, M::kMonochrome}}) {
    EXPECT_EQ(console::choose_colour_mode(c.colours, c.can_change, c.direct), c.mode)
        << c.colours << " " << c.can_change << " " << c.direct;
  }
}

// A DAC component runs from 0 to 63. Scaled to 255, 21 gives exactly 85; scaled to 1000, 42 gives
// 666.67, which has to be rounded to 667 and not cut.
TEST(Colours, DacComponentsScaleToTheFullRange) {
  EXPECT_EQ(console::to_eight_bits(0), 0);
  EXPECT_EQ(console::to_eight_bits(21), 85);
  EXPECT_EQ(console::to_eight_bits(42), 170);
  EXPECT_EQ(console::to_eight_bits(63), 255);
  EXPECT_EQ(console::to_per_mille(0), 0);
  EXPECT_EQ(console::to_per_mille(63), 1000);
  EXPECT_EQ(console::to_per_mille(42), 667);
}

// The answer is never one of the first 16 colours, which users often redefine: even black is 16.
// The tan {63, 47, 26} is 255, 190, 105 in eight bits; the nearest cube steps are 5, 3 and 1, and
// 16 + 5*36 + 3*6 + 1 is 215. The dark grey {2, 2, 2} is nearer to the grey ramp's first entry,
// 232.
TEST(Colours, NearestOf256UsesTheFixedCubeAndGreys) {
  struct Case {
    pc::Rgb dac;
    int index;
  };
  for (const Case& c : {Case{{0, 0, 0}, 16}, Case{{63, 63, 63}, 231}, Case{{42, 0, 0}, 124}, Case{{0, 0, 42}, 19},
                        Case{{0, 0, 24}, 17}, Case{{21, 21, 21}, 240}, Case{{40, 40, 40}, 247},
                        Case{{63, 47, 26}, 215}, Case{{0, 42, 42}, 37}, Case{{2, 2, 2}, 232}}) {
    EXPECT_EQ(console::nearest_of_256(c.dac), c.index) << int{c.dac.r} << "," << int{c.dac.g} << "," << int{c.dac.b};
  }
}

TEST(Colours, StandardPaletteLandsOnItsAnsiTwins) {
  pc::TextAdapter adapter;
  // PC colour order is blue-green-red; ANSI order is red-green-blue.
  constexpr int kAnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(console::nearest_of_16(adapter.colour_of(i)), kAnsiOfPc[i]) << i;
    // The bright colours 8 to 15 have no twin among eight, so only the dark ones are compared
    // there.
    if (i < 8) {
      EXPECT_EQ(console::nearest_of_8(adapter.colour_of(i)), kAnsiOfPc[i]) << i;
    }
  }
}

// Takes the sixteen colours as the DAC holds them now. A ColourMap works from the copy it was
// given, so this has to be called and passed to update() again after a set_dac().
std::array<pc::Rgb, 16> colours_of(const pc::TextAdapter& adapter) {
  std::array<pc::Rgb, 16> colours{};
  for (int i = 0; i < 16; ++i) colours[i] = adapter.colour_of(i);
  return colours;
}

TEST(Colours, LooksOfAttributesInEachMode) {
  using console::CellLook;
  using M = console::ColourMode;
  pc::TextAdapter adapter;
  struct Case {
    M mode;
    uint8_t attr;
    CellLook look;
  };
  // A look is foreground, background, bold, blink and reverse, in that order. Without enough
  // colours brightness turns into bold: 1Eh on eight colours is 3 with bold on 4. In monochrome
  // colours are 0 and only bold, blink and reverse are left to tell cells apart.
  for (const Case& c : {
           // In palette mode colour n sits in slot 16 + n, the 16 being the number given to
           // ColourMap below. 4Fh is therefore foreground 31 and background 20.
           Case{M::kPalette, 0x4F, {31, 20, false, false, false}},
           Case{M::kCube256, 0x1F, {231, 19, false, false, false}},
           Case{M::kCube256, 0x9F, {231, 19, false, true, false}},  // blink bit: blink, same background
           Case{M::kSixteen, 0x1E, {11, 4, false, false, false}},
           Case{M::kEight, 0x1E, {3, 4, true, false, false}},  // bright yellow as bold yellow
           Case{M::kEight, 0x47, {7, 1, false, false, false}},
           Case{M::kDirect, 0x1F, {0xFFFFFF, 0x0000AA, false, false, false}},
           Case{M::kMonochrome, 0x07, {0, 0, false, false, false}},
           Case{M::kMonochrome, 0x0F, {0, 0, true, false, false}},
           Case{M::kMonochrome, 0x70, {0, 0, false, false, true}},
           Case{M::kMonochrome, 0xF0, {0, 0, false, true, true}},
       }) {
    console::ColourMap map(c.mode, 16);
    map.update(colours_of(adapter));
    EXPECT_EQ(map.look(c.attr), c.look) << static_cast<int>(c.mode) << " " << std::hex << int{c.attr};
  }
}

// The two modes react in opposite ways to a redefined colour. A fixed-colour terminal needs
// another index, so the look changes and cells have to be drawn again. With a changeable palette
// the index stays the same and the slot gets the new colour.
TEST(Colours, APaletteChangeChangesTheLooksOfFixedColourTerminals) {
  pc::TextAdapter adapter;
  console::ColourMap cube(console::ColourMode::kCube256, 16), slots(console::ColourMode::kPalette, 16);
  cube.update(colours_of(adapter));
  slots.update(colours_of(adapter));
  console::CellLook cube_before = cube.look(0x61), slots_before = slots.look(0x61);
  // Attribute colour 6 is shown through DAC entry 14h and not through entry 6, so this is the
  // entry to set.
  adapter.set_dac(0x14, {63, 47, 26});  // colour 6 becomes light tan
  cube.update(colours_of(adapter));
  slots.update(colours_of(adapter));
  EXPECT_EQ(cube.look(0x61).background, 215);
  EXPECT_NE(cube.look(0x61), cube_before);
  // Attribute 61h is colour 1 on colour 6; only the background was redefined, so the foreground
  // keeps its index.
  EXPECT_EQ(cube.look(0x61).foreground, cube_before.foreground);
  EXPECT_EQ(slots.look(0x61), slots_before);  // the slot is redefined instead
}

// --- glyphs ---

TEST(GlyphChoice, NoCodeBecomesAControlCharacter) {
  console::GlyphChoice choice(nullptr, 16, console::GlyphMode::kUnicode);
  pc::Glyph standard;
  for (int code = 0; code < 256; ++code) {
    char32_t c = choice.choose(static_cast<uint8_t>(code), standard).ch;
    EXPECT_GE(c, U' ') << code;
    // Leaves out DEL and the range 80h to 9Fh, which terminals can take as control characters just
    // like those below a space.
    EXPECT_FALSE(c >= 0x7F && c < 0xA0) << code;
  }
  // Code 1Bh is the sharpest case: sent raw it would begin an escape sequence, so it must come out
  // as the arrow that the PC shows for it.
  EXPECT_EQ(choice.choose(0x1B, standard).ch, U'←');
  EXPECT_EQ(choice.choose(0x01, standard).ch, U'☺');
  EXPECT_EQ(choice.choose(0xBA, standard).ch, U'║');
}

TEST(GlyphChoice, LoadedGlyphsBlankFullOrKeepingTheirCode) {
  console::GlyphChoice choice(nullptr, 16, console::GlyphMode::kUnicode);
  // The second value is the glyph's `standard` flag. False marks a loaded shape, for which the
  // character is chosen by its rows and no longer only by its code.
  pc::Glyph blank{{}, false}, full{{}, false}, shaped{{}, false};
  full.rows.fill(0xFF);
  // Far from every drawn candidate: the character of its code stays.
  shaped.rows = {0, 0, 0x7E, 0x81, 0x81, 0x7E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(choice.choose('a', blank), (console::GlyphLook{U' ', false}));
  // All rows lit is the full block and no row lit the space, whatever code the shape was loaded
  // at; 'a' is used here to show that the letter does not come through.
  EXPECT_EQ(choice.choose('a', full), (console::GlyphLook{U'█', false}));
  EXPECT_EQ(choice.choose(0xBA, shaped), (console::GlyphLook{U'║', false}));
  pc::Glyph arrow;
  arrow.standard = false;
  arrow.rows = {0, 0, 0, 0, 0, 0x20, 0x30, 0x38, 0x3C, 0x3E, 0x3F, 0x3F, 0x3C, 0x36, 0x06, 0};
  EXPECT_EQ(choice.choose(0x91, arrow).ch, U'↖') << "the mouse pointer's arrow";
}

// --- mouse reports ---

TEST(MouseReports, CursesReportsBecomeDriverEventsAtTheirCell) {
  struct Case {
    const char* what;
    // Curses counts the buttons left, middle, right, whereas the driver's order is left, right,
    // middle. BUTTON3 therefore sets bit 1 and BUTTON2 sets bit 2.
    mmask_t state;
    uint16_t buttons_after;  // bit 0 left, bit 1 right, bit 2 middle
    std::array<uint16_t, 3> presses;  // left, right, middle
  } cases[] = {
      {"left press", BUTTON1_PRESSED, 1, {1, 0, 0}},
      {"left release", BUTTON1_RELEASED, 0, {0, 0, 0}},
      {"right press", BUTTON3_PRESSED, 2, {0, 1, 0}},
      {"middle press", BUTTON2_PRESSED, 4, {0, 0, 1}},
      {"a click is a press and a release", BUTTON1_CLICKED, 0, {1, 0, 0}},
      {"motion", REPORT_MOUSE_POSITION, 0, {0, 0, 0}},
      {"wheel", BUTTON4_PRESSED, 0, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // A new driver for each case, so that buttons and press counts of one report do not carry over
    // into the next.
    pc::MouseDriver mouse;
    mouse.set_installed(true);
    mouse.reset();
    console::feed_mouse_report(mouse, c.state, 6, 11);
    EXPECT_EQ(mouse.pointer_row(), 6) << c.what;
    EXPECT_EQ(mouse.pointer_col(), 11) << c.what;
    EXPECT_EQ(mouse.position().buttons, c.buttons_after) << c.what;
    for (int b = 0; b < 3; ++b) EXPECT_EQ(mouse.presses(b).count, c.presses[static_cast<size_t>(b)]) << c.what << " button " << b;
  }
  // A larger terminal: a press right of or below the screen is none, and the pointer stays at the edge.
  pc::MouseDriver mouse;
  mouse.set_installed(true);
  mouse.reset();
  // The screen is 80 columns by 25 rows, counted from 0. Column 85 and row 27 exist on a larger
  // terminal but not here, so the press is not counted and the position is held at the edge: the
  // second report leaves the pointer at row 24, column 10.
  for (auto [row, col] : {std::pair{10, 85}, std::pair{27, 10}}) {
    console::feed_mouse_report(mouse, BUTTON1_PRESSED, row, col);
    EXPECT_EQ(mouse.presses(0).count, 0) << row << "," << col;
    EXPECT_EQ(mouse.position().buttons, 0);
  }
  EXPECT_EQ(mouse.pointer_row(), 24);
  EXPECT_EQ(mouse.pointer_col(), 10);
  console::feed_mouse_report(mouse, BUTTON1_PRESSED, 3, 79);
  EXPECT_EQ(mouse.presses(0).count, 1) << "the last column is on the screen";
}

// --- the console on a pseudo-terminal ---

// A pseudo-terminal whose far end is read by a thread, collecting what the console writes.
class PseudoTerminal {
 public:
  // Any step that fails returns early and leaves the streams null, which ok() reports. Callers
  // must ask ok() before they use streams().
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    // 30 rows by 100 columns, larger than the PC's 25 by 80, so the console has room for its whole
    // screen.
    winsize size{30, 100, 0, 0};
    ioctl(slave, TIOCSWINSZ, &size);
    in_ = fdopen(slave, "r");
    // The descriptor is duplicated so that each stream owns one and both can be closed in the
    // destructor.
    out_ = fdopen(dup(slave), "w");
    // Started last, when the master is ready. Without a reader the terminal's buffer would fill up
    // and the console would block in a write.
    reader_ = std::thread([this] { read_far_end(); });
  }
  ~PseudoTerminal() {
    // The thread has to be stopped and joined before the descriptor it reads from is closed.
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return in_ != nullptr && out_ != nullptr; }
  console::TerminalStreams streams(const char* type) const { return {in_, out_, type}; }

  // A new window size, announced the way a terminal announces it.
  void resize(unsigned short rows, unsigned short cols) {
    winsize size{rows, cols, 0, 0};
    ioctl(master_, TIOCSWINSZ, &size);
    // The kernel sends SIGWINCH only to processes that have the terminal as their controlling one,
    // which this process has not, so the signal is raised by hand.
    std::raise(SIGWINCH);
  }
  // A fatal check in a helper ends only the helper: on a short write the test is marked failed but
  // goes on in the caller.
  void type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
  // What the console wrote since the last call, once the far end has been quiet for 100 ms.
  std::string take_output() {
    // Starts at a size the output cannot have, so at least two looks are needed: a silent terminal
    // takes 200 ms. With 40 looks at most, the wait ends after about 4 seconds even if output
    // keeps coming.
    size_t seen = std::string::npos;
    for (int polls = 0; polls < 40; ++polls) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      std::lock_guard<std::mutex> lock(mutex_);
      if (output_.size() == seen) break;
      seen = output_.size();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes the text and leaves an empty string, so the next call sees only what was written after
    // this one.
    return std::exchange(output_, {});
  }

 private:
  void read_far_end() {
    char buffer[4096];
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      // The short timeout lets the loop look at `stop_` about every 20 ms even when nothing is
      // written.
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buffer, static_cast<size_t>(n));
    }
  }

  int master_ = -1;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
};

// A terminal type, and how a redefined colour 6 shows on it: a new colour for the slot of colour 6
// where the terminal's palette can be changed, the nearest fixed colour (light tan) where not; its
// mouse reports; and the colours of a red-on-blue button end drawn as a half disc, swapped: blue
// on red.
struct TerminalType {
  const char* name;
  const char* colour_6_redefined;
  bool sgr_mouse;  // its mouse reports are the SGR extended ones, else the older encoding
  const char* button_end;
};

class TerminalConsoleTest : public ::testing::TestWithParam<TerminalType> {
 protected:
  // A machine without pseudo-terminals, or without a terminfo entry for the type, skips the test
  // instead of failing it: the console's constructor throws std::runtime_error if it cannot drive
  // the terminal.
  void SetUp() override {
    if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
    try {
      terminal = std::make_unique<console::TerminalConsole>(machine, pty.streams(GetParam().name));
    } catch (const std::runtime_error& e) {
      GTEST_SKIP() << e.what();
    }
  }
  // The bytes of a key as the terminal sends them, written one at a time `gap` apart while the
  // console reads: what a slow or remote link does to a key's escape sequence.
  std::vector<pc::Keystroke> typed_apart(const std::string& bytes, std::chrono::milliseconds gap) {
    // The first byte is there before pump() starts, so the console meets a sequence already begun
    // and has to wait for the rest itself. Bytes that arrive after pump() has returned stay in the
    // terminal and are read by the next call.
    pty.type(bytes.substr(0, 1));
    std::thread rest([&] {
      for (char c : bytes.substr(1)) {
        std::this_thread::sleep_for(gap);
        pty.type(std::string(1, c));
      }
    });
    std::vector<pc::Keystroke> keys;
    terminal->pump(50);
    rest.join();
    while (auto k = machine.bios.pop_key()) keys.push_back(*k);
    return keys;
  }
  // The terminal's own sequence of a key capability ("kcuu1" ...).
  static std::string sequence_of(const char* capability) {
    const char* s = tigetstr(capability);
    // tigetstr() has two ways to say no: a null pointer for a capability the terminal lacks and -1
    // for a name that is no string capability. Both become an empty string.
    return s == nullptr || s == reinterpret_cast<const char*>(-1) ? std::string() : std::string(s);
  }
  // Keys typed at the terminal, as the keystrokes that reach the keyboard buffer.
  std::vector<pc::Keystroke> typed(const std::string& bytes) {
    pty.type(bytes);
    std::vector<pc::Keystroke> keys;
    // pump() moves what has been typed into the keyboard buffer, waiting up to 50 ms for it. With
    // an empty string this function only lets the console run once and then empties the buffer.
    terminal->pump(50);
    while (auto k = machine.bios.pop_key()) keys.push_back(*k);
    return keys;
  }

  // Keys written into the terminal from a thread while the console takes them out of the ring, as
  // a program does. Gives the keystrokes in the order read.
  std::vector<pc::Keystroke> flood(const std::string& bytes, std::size_t expected) {
    // The writing needs a thread of its own. A terminal's input buffer is small, so a long write
    // blocks until the console reads, and one thread doing both would wait for itself.
    std::thread writer([&] { pty.type(bytes); });
    std::vector<pc::Keystroke> keys;
    // A limit, so that a lost key ends in a failed count and not in a test that hangs.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (keys.size() < expected && std::chrono::steady_clock::now() < end) {
      terminal->pump(5);
      while (auto k = machine.bios.pop_key()) keys.push_back(*k);
    }
    writer.join();
    // One more look after the writer has ended, so that keys beyond the expected number are also
    // returned and the caller's count shows them.
    terminal->pump(5);
    while (auto k = machine.bios.pop_key()) keys.push_back(*k);
    return keys;
  }

  // The order matters at the end: members are destroyed from the last to the first, so the console
  // goes while its machine and its terminal still exist and can take its closing sequences.
  PseudoTerminal pty;
  pc::Machine machine;
  std::unique_ptr<console::TerminalConsole> terminal;
};

TEST_P(TerminalConsoleTest, KeysArriveAsBiosKeystrokes) {
  using K = std::vector<pc::Keystroke>;
  EXPECT_EQ(typed("a"), (K{{'a', 0x1E}}));
  EXPECT_EQ(typed("\r"), (K{{0x0D, 0x1C}}));
  EXPECT_EQ(typed("\x7F"), (K{{0x08, 0x0E}}));
  EXPECT_EQ(typed("\x11\x13"), (K{{0x11, 0x10}, {0x13, 0x1F}}));  // Ctrl-Q and Ctrl-S are keys, not flow control
  // Two bytes of UTF-8 are one character and so one keystroke, the code page 437 code 82h.
  EXPECT_EQ(typed("\xC3\xA9"), (K{{0x82, 0}}));
  // The literal is written in two parts because "\x1ba" would be read as one hex escape.
  EXPECT_EQ(typed("\x1b" "a"), (K{{0, 0x1E}}));
  EXPECT_EQ(typed("\x1b"), (K{{0x1B, 0x01}}));
  EXPECT_EQ(typed("\x1b[5;5~"), (K{{0, 0x84}}));  // Ctrl-PgUp
  EXPECT_EQ(typed("\x1b[1;5H"), (K{{0, 0x77}}));  // Ctrl-Home
  // Keypad + in application mode: xterm's terminfo names it (kpADD), tmux's does not.
  EXPECT_EQ(typed("\x1bOk"), (K{{'+', 0x4E}}));
  EXPECT_EQ(typed("\x1b[1;2P"), (K{{0, 0x54}}));  // Shift-F1
  EXPECT_EQ(typed("\x1b[Z"), (K{{0, 0x0F}}));
}

TEST_P(TerminalConsoleTest, AnArrowKeyWhoseBytesArriveApartIsStillTheArrow) {
  using K = std::vector<pc::Keystroke>;
  using std::chrono::milliseconds;
  for (const char* capability : {"kcuu1", "kcub1", "knp"}) {
    // Asked from terminfo, because the sequences differ between terminals and depend on the keypad
    // mode that curses has switched on.
    std::string sequence = sequence_of(capability);
    ASSERT_GE(sequence.size(), 3u) << capability;
    // The bytes come 40 ms apart, so a sequence of three takes 80 ms in all. A console that gave
    // up waiting too early would deliver an Esc and then letters instead of the one key.
    K got = typed_apart(sequence, milliseconds(40));
    ASSERT_EQ(got.size(), 1u) << capability;
    EXPECT_EQ(got[0].ch, 0) << capability;
    EXPECT_NE(got[0].scan, pc::scan::kEsc) << capability;
  }
  EXPECT_EQ(typed_apart(sequence_of("kcuu1"), milliseconds(40)), (K{pc::extended(pc::scan::kUp)}));
  EXPECT_EQ(typed("\x1b"), (K{{0x1B, pc::scan::kEsc}})) << "a lone Esc is still Esc";
}

TEST_P(TerminalConsoleTest, TheEscapeWaitFollowsEscdelay) {
  // The old console is ended first, so that two of them never share the terminal. The wait is read
  // from the environment when a console is built, hence the variable around the next construction
  // only.
  terminal.reset();
  setenv("ESCDELAY", "10", 1);
  terminal = std::make_unique<console::TerminalConsole>(machine, pty.streams(GetParam().name));
  unsetenv("ESCDELAY");
  std::string up = sequence_of("kcuu1");
  // 10 ms is shorter than the 40 ms between the bytes: the Esc is read alone, and the rest of the
  // sequence is never taken for a key of its own.
  EXPECT_EQ(typed_apart(up, std::chrono::milliseconds(40)), (std::vector<pc::Keystroke>{{0x1B, pc::scan::kEsc}}));
  // Picks up the bytes that came too late. They may turn into keys, but not into the arrow whose
  // Esc has already been delivered.
  std::vector<pc::Keystroke> rest = typed("");
  for (pc::Keystroke k : rest) EXPECT_NE(k, pc::extended(pc::scan::kUp));
}

// Only a plain number from 0 to 60000 counts. A sign, a unit, a leading blank, a number too large
// or an empty setting gives the default. 0 is a valid setting and not the same as none.
TEST(EscapeWait, EscdelayIsTakenWhenItIsAWholeNumberOfMilliseconds) {
  struct Case {
    const char* setting;
    int wait;
  };
  const Case cases[] = {
      {nullptr, console::kEscapeWait}, {"", console::kEscapeWait},   {"25", 25},
      {"0", 0},                        {"60000", 60000},             {"60001", console::kEscapeWait},
      {"-5", console::kEscapeWait},    {"100ms", console::kEscapeWait}, {" 100", console::kEscapeWait},
      {"99999999999999", console::kEscapeWait},
  };
  for (const Case& c : cases) EXPECT_EQ(console::escape_wait(c.setting), c.wait) << (c.setting ? c.setting : "unset");
  EXPECT_GE(console::kEscapeWait, 100) << "survives bytes 40 ms apart";
}

TEST_P(TerminalConsoleTest, AWaitWithoutLimitSleepsUntilAKeyOrASignalComes) {
  // The key comes only after 100 ms, when the wait has begun. A pump() that returned before it
  // would leave no key to pop.
  std::thread typist([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty.type("z");
  });
  terminal->pump(pc::Console::kNoLimit);
  typist.join();
  EXPECT_EQ(machine.bios.pop_key(), (pc::Keystroke{'z', 0x2C}));

  // SIGINT (Ctrl-Break from outside) ends the sleep, sent to the sleeping thread itself.
  pthread_t sleeper = pthread_self();
  std::thread sender([sleeper] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Sent to this one thread. A signal to the whole process could be handled by another thread,
    // such as the terminal's reader, and would then not interrupt the sleep.
    pthread_kill(sleeper, SIGINT);
  });
  terminal->pump(pc::Console::kNoLimit);
  sender.join();
  EXPECT_TRUE(machine.bios.take_break());
  // The interrupt arrives as a break and leaves no keystroke behind.
  EXPECT_FALSE(machine.bios.key_waiting());

  // One that came before the wait is not slept over.
  pthread_kill(sleeper, SIGINT);
  // If the signal were looked for only before the sleep is entered, or only during it, this call
  // would never return.
  terminal->pump(pc::Console::kNoLimit);
  EXPECT_TRUE(machine.bios.take_break());
}

TEST_P(TerminalConsoleTest, KeysBeyondTheRingWaitTheirTurnAndCtrlCEmptiesTheirQueue) {
  typed("\x03");
  EXPECT_TRUE(machine.bios.take_break());
  pty.type(std::string(20, 'x'));
  terminal->pump(50);
  // Of the 20 keys the ring takes its capacity of 15; the other 5 wait in the console's own queue.
  EXPECT_EQ(machine.bios.keys_waiting(), pc::BiosData::kKbdCapacity);
  // A wait with the ring full (the program reads no keys meanwhile) is slept until input comes.
  std::atomic<bool> sent{false};
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Set before the key is typed, so a wait that ended too early finds it still false.
    sent = true;
    pty.type("q");
  });
  terminal->pump(pc::Console::kNoLimit);
  EXPECT_TRUE(sent) << "the wait ended before any input came";
  typist.join();
  // This call pumps while the ring is still full, so nothing can move up, and then takes out the
  // 15. The next call's pump() finds room and brings the 5 that waited and the q, 6 in all.
  EXPECT_EQ(typed("").size(), 15u) << "the ring's 15";
  EXPECT_EQ(typed("").size(), 6u) << "and the 5 that waited, then the q";
  EXPECT_EQ(pty.take_output().find('\a'), std::string::npos) << "no key refused";
  // Ctrl-C after keys the ring has no room for: what waits is dropped, as a PC's Ctrl-Break empties
  // its type-ahead.
  pty.type(std::string(30, 'y') + "\x03");
  terminal->pump(50);
  EXPECT_TRUE(machine.bios.take_break());
  std::vector<pc::Keystroke> kept = typed("");
  // What had already reached the ring may still be read; what waited behind it must be gone, as
  // the empty second read shows.
  EXPECT_LE(kept.size(), 15u);
  EXPECT_EQ(typed(""), std::vector<pc::Keystroke>{});
}

TEST_P(TerminalConsoleTest, OnlyChangedCellsAreWritten) {
  for (int col = 0; col < 80; ++col) machine.video.set_cell(3, col, {static_cast<uint8_t>('A' + col % 26), 0x1F});
  machine.video.set_cell(0, 0, {0x1B, 0x4E});  // code 1Bh is the arrow glyph, never an escape
  // The first call draws the whole screen and is the state that the later calls are compared with.
  terminal->present();
  std::string first = pty.take_output();
  EXPECT_NE(first.find("\xE2\x86\x90"), std::string::npos) << "arrow glyph";
  EXPECT_NE(first.find("ABCDEFGHIJ"), std::string::npos);

  // The console compares with what it last sent, so a second call without a change must not write
  // even a cursor movement.
  terminal->present();
  EXPECT_EQ(pty.take_output(), "") << "nothing changed, nothing written";

  machine.video.set_cell(12, 40, {0x02, 0x1F});
  terminal->present();
  std::string change = pty.take_output();
  EXPECT_NE(change.find("\xE2\x98\xBB"), std::string::npos) << "the new glyph";
  // One cell needs a cursor movement, its colours and three bytes of character. A size near 80
  // would mean that the row was sent again.
  EXPECT_LT(change.size(), 80u) << "a one-cell change must write less than a row: " << change;
}

// The screen the program ends on is sent only to a terminal that keeps it once the program has left
// (no alternate screen, as on the Linux console); one that shows its own screen again gets nothing.
TEST(TerminalConsoleEnd, TheLastScreenGoesOnlyToATerminalThatKeepsIt) {
  const struct {
    const char* type;
    bool sent;
  } cases[] = {{"xterm-256color", false}, {"tmux-256color", false}, {"linux", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    PseudoTerminal pty;
    if (!pty.ok()) GTEST_SKIP() << "no pseudo-terminal";
    pc::Machine machine;
    std::unique_ptr<console::TerminalConsole> terminal;
    try {
      terminal = std::make_unique<console::TerminalConsole>(machine, pty.streams(c.type));
    } catch (const std::runtime_error& e) {
      // GTEST_SKIP() returns from the test, so a type that is missing here also ends the loop for
      // the types after it.
      GTEST_SKIP() << e.what();
    }
    terminal->present();
    // Takes away the first drawing, so that the text looked for below can only come from
    // present_at_end().
    pty.take_output();
    for (int col = 0; col < 10; ++col) machine.video.set_cell(7, col, {static_cast<uint8_t>('A' + col), 0x1F});
    terminal->present_at_end();
    EXPECT_EQ(pty.take_output().find("ABCDEFGHIJ") != std::string::npos, c.sent);
  }
}

TEST_P(TerminalConsoleTest, ASmallTerminalShowsAMessageAndStillTakesKeys) {
  for (int col = 0; col < 80; ++col) machine.video.set_cell(3, col, {static_cast<uint8_t>('A' + col % 26), 0x1F});
  terminal->present();
  pty.take_output();
  pty.resize(20, 60);
  // The read is what makes the console notice the new size. The key must come through all the
  // same, or the user could not leave the program.
  EXPECT_EQ(typed("k"), (std::vector<pc::Keystroke>{{'k', 0x25}}));
  terminal->present();
  std::string message = pty.take_output();
  EXPECT_NE(message.find("Kestrova needs a terminal of at least 80 x 25; this one is"), std::string::npos);
  // The size is given as columns by rows, the other way round than in resize(20, 60).
  EXPECT_NE(message.find("60x20. Please enlarge it."), std::string::npos);
  EXPECT_EQ(message.find("ABCDEFGHIJ"), std::string::npos) << message;
  pty.resize(30, 100);
  // No present() follows here: the pump inside typed() has to bring the screen back by itself when
  // the terminal is large enough again.
  EXPECT_EQ(typed(""), std::vector<pc::Keystroke>{});
  EXPECT_NE(pty.take_output().find("ABCDEFGHIJ"), std::string::npos) << "the screen again";
}

TEST_P(TerminalConsoleTest, ARedefinedColourReachesTheTerminal) {
  machine.video.set_cell(5, 5, {'X', 0x61});
  terminal->present();
  pty.take_output();
  machine.video.set_dac(0x14, {63, 47, 26});  // colour 6, the cell's background, becomes light tan
  // The cell has not been written again, so a console that compared only characters and attributes
  // would send nothing. The change of the DAC alone has to reach the terminal.
  terminal->present();
  EXPECT_NE(pty.take_output().find(GetParam().colour_6_redefined), std::string::npos);
}

TEST(Colours, XtermSetColoursAsTerminalDefinitions) {
  EXPECT_EQ(console::xterm_colour_per_mille(16), (std::array<int, 3>{0, 0, 0}));
  // Colour 17 has 95 of 255 in blue, which is 372.5 per mille, rounded up to 373. Colour 232 has 8
  // of 255 in each part, which gives 31.
  EXPECT_EQ(console::xterm_colour_per_mille(17), (std::array<int, 3>{0, 0, 373}));
  EXPECT_EQ(console::xterm_colour_per_mille(231), (std::array<int, 3>{1000, 1000, 1000}));
  EXPECT_EQ(console::xterm_colour_per_mille(232), (std::array<int, 3>{31, 31, 31}));
}

TEST_P(TerminalConsoleTest, TheRedefinedSlotsGetTheirOwnColoursBackAtTheEnd) {
  // Only a terminal whose palette was changed has anything to give back; the other type uses fixed
  // colours.
  if (std::string(GetParam().name) != "xterm-256color") GTEST_SKIP() << "this terminal's palette is not changed";
  machine.video.set_cell(5, 5, {'X', 0x1F});
  // Colour 1 gets a blue that differs from the one slot 17 has in the xterm set, so the definition
  // found at the end cannot be a leftover of this one.
  machine.video.set_dac(1, {0, 0, 24});
  terminal->present();
  pty.take_output();
  terminal.reset();
  std::string out = pty.take_output();
  // Slot 17 shows colour 1; it becomes the xterm set's 17 again, and the terminal resets its palette.
  EXPECT_NE(out.find("\x1b]4;17;rgb:00/00/5F"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b]104"), std::string::npos) << out;
}

// The text a terminal shows from its output: escape sequences (CSI, OSC, charset and keypad
// selections) taken out. Fails the test on a byte sequence that is no UTF-8.
std::u32string shown_text(const std::string& out) {
  std::u32string text;
  for (size_t i = 0; i < out.size();) {
    auto byte = static_cast<unsigned char>(out[i]);
    if (byte == 0x1B && i + 1 < out.size()) {
      char kind = out[i + 1];
      size_t j = i + 2;
      // A CSI sequence ends at its first byte from 40h to 7Eh; the parameters before it are all
      // lower.
      if (kind == '[') {
        while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) ++j;
        i = j + 1;
      } else if (kind == ']') {
        while (j < out.size() && out[j] != '\a' && !(out[j] == 0x1B && j + 1 < out.size() && out[j + 1] == '\\')) ++j;
        // An OSC sequence ends with BEL, which is one byte, or with Esc and a backslash, which are
        // two, so the step past its end differs.
        i = j < out.size() && out[j] == '\a' ? j + 1 : j + 2;
      } else if (kind == '(' || kind == ')') {
        // Esc, the parenthesis and the letter of the character set: three bytes.
        i += 3;
      } else {
        i += 2;
      }
      continue;
    }
    // The first byte tells how many follow: E2h matches the three-byte form, so two. A byte that
    // can only continue a character gives -1 and fails the check.
    int more = byte < 0x80 ? 0 : (byte & 0xE0) == 0xC0 ? 1 : (byte & 0xF0) == 0xE0 ? 2 : (byte & 0xF8) == 0xF0 ? 3 : -1;
    EXPECT_GE(more, 0) << "a byte that is no UTF-8 at " << i;
    // Stops at a character cut off by the end of the output. For a single byte, where `more` is 0,
    // the added 1 keeps the condition from ever being true.
    if (more < 0 || i + more >= out.size() + (more == 0 ? 1 : 0)) return text;
    // The mask keeps the payload bits of the first byte: 1Fh, 0Fh or 07h for one, two or three
    // bytes to follow. Each later byte adds six bits. E2 97 96 gives 2, then 97h, then 25D6h, the
    // left half disc.
    char32_t c = more == 0 ? byte : byte & (0x3F >> more);
    for (int k = 1; k <= more; ++k) c = c << 6 | (static_cast<unsigned char>(out[i + k]) & 0x3F);
    text += c;
    i += static_cast<size_t>(more) + 1;
  }
  return text;
}

TEST_P(TerminalConsoleTest, NoCodeReachesTheTerminalRawOrAsAControlCharacter) {
  std::array<uint8_t, 16> shape{0, 0x7E, 0x81, 0xA5, 0x81, 0xBD, 0x99, 0x81, 0x7E, 0, 0, 0, 0, 0, 0, 0};
  // These codes get a drawn shape, so the character has to be chosen by shape where a raw code
  // would do the most harm, such as 1Bh or 9Bh. The other codes keep their standard glyphs.
  for (int code : {0x00, 0x07, 0x0A, 0x0D, 0x1B, 0x7F, 0x9B, 0xB5, 0xFF}) machine.video.load_glyph(static_cast<uint8_t>(code), shape);
  // Spreads the 256 codes over rows 0, 2, 4 and 6, 64 to a row, and uses the code as the attribute
  // too, so that each attribute is drawn once as well.
  for (int code = 0; code < 256; ++code)
    machine.video.set_cell(code / 64 * 2, code % 64, {static_cast<uint8_t>(code), static_cast<uint8_t>(code)});
  terminal->present();
  std::u32string text = shown_text(pty.take_output());
  // Backspace, tab and Ctrl-Z as the glyphs of their codes.
  for (char32_t glyph : {U'◘', U'○', U'→'}) EXPECT_NE(text.find(glyph), std::u32string::npos) << int(glyph);
  for (char32_t c : text) {
    // Curses moves the cursor with carriage return, line feed and backspace and switches character
    // sets with shift-out and shift-in; nothing else below 20h.
    bool movement = c == U'\r' || c == U'\n' || c == U'\b' || c == 0x0E || c == 0x0F;
    EXPECT_TRUE(movement || (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c < 0xA0))) << "character U+" << std::hex << int(c);
  }
}

TEST_P(TerminalConsoleTest, LoadedGlyphsShowAsTheirNearestCharacters) {
  // A push button's left end: the corners outside the rounded end are lit.
  machine.video.load_glyph(0xB5, {0xFE, 0xF0, 0xE0, 0xC0, 0xC0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xC0, 0xC0, 0xE0,
                                  0xF0, 0xFE});
  std::array<uint8_t, 16> heavy_vertical{};
  // Five lit columns in each row are one thick stroke, nearer to the heavy line than to the double
  // line that code BAh stands for.
  heavy_vertical.fill(0x3E);
  machine.video.load_glyph(0xBA, heavy_vertical);
  machine.video.set_cell(2, 2, {0xB5, 0x14});
  machine.video.set_cell(2, 3, {0xBA, 0x1F});
  terminal->present();
  std::string out = pty.take_output();
  EXPECT_NE(out.find(GetParam().button_end), std::string::npos) << "a left half disc for the button end: " << out;
  EXPECT_NE(out.find("\xE2\x94\x83"), std::string::npos) << "a heavy vertical line";
  EXPECT_EQ(out.find("\xE2\x95\xA1"), std::string::npos) << "not the code page 437 character";
  EXPECT_EQ(out.find("\xE2\x95\x91"), std::string::npos) << "not the double line";
  // The built-in set again: the code page 437 characters come back.
  machine.video.load_standard_set();
  terminal->present();
  out = pty.take_output();
  EXPECT_NE(out.find("\xE2\x95\xA1"), std::string::npos) << out;
  EXPECT_NE(out.find("\xE2\x95\x91"), std::string::npos) << out;
}

TEST_P(TerminalConsoleTest, F12SavesAPictureOfTheScreenAndNoKeyReachesTheProgram) {
  const std::string f12 = sequence_of("kf12");
  if (f12.empty()) GTEST_SKIP() << "the terminal has no F12";
  char pattern[] = "/tmp/kestrova-f12-XXXXXX";
  // The picture goes into the current directory, so the test moves to an empty one of its own,
  // where the file gets the number 1.
  std::filesystem::path dir = mkdtemp(pattern), before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  machine.video.set_cell(0, 0, {'K', 0x1F});
  terminal->present();
  pty.take_output();
  // F12 does decode to a PC keystroke, but the console keeps it for itself, so the program's
  // buffer stays empty.
  EXPECT_EQ(typed(f12), std::vector<pc::Keystroke>{});
  std::string note = pty.take_output();
  bool saved = std::filesystem::exists("kestrova-1.png");
  // Back in the old directory before the temporary one is removed and before the results are
  // checked, so a failure leaves neither behind.
  std::filesystem::current_path(before);
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(saved);
  EXPECT_NE(note.find("Screen saved to kestrova-1.png"), std::string::npos) << note;
}

// A mouse report as the terminal sends it: button code, 0-based cell, press or release.
std::string mouse_report(bool sgr, int code, int row, int col, bool release = false) {
  // The SGR form writes its numbers as text and counts cells from 1. The left button pressed at
  // row 5, column 10 is "\x1b[<0;11;6M", and a small m at the end is the release, which keeps its
  // button code.
  if (sgr)
    return "\x1b[<" + std::to_string(code) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1) +
           (release ? "m" : "M");
  // The older encoding reports every release as button code 3.
  int button = release ? 3 : code;
  // The older form sends each value as one byte with 32 added. The cell again counts from 1, which
  // makes 33: row 5, column 10 with button 0 gives the bytes 32, 43 and 38.
  return std::string("\x1b[M") + static_cast<char>(32 + button) + static_cast<char>(33 + col) + static_cast<char>(33 + row);
}

TEST_P(TerminalConsoleTest, MouseReportsMoveAndPressTheDriversButtons) {
  ASSERT_TRUE(machine.mouse.installed()) << "a terminal with a mouse loads the driver";
  EXPECT_NE(pty.take_output().find("\x1b[?1003h"), std::string::npos) << "any-event tracking switched on";
  machine.mouse.reset();
  bool sgr = GetParam().sgr_mouse;
  // Button code 0 is the left button and 2 the right one. In a motion report 32 is added, and 3
  // stands for no button.
  pty.type(mouse_report(sgr, 0, 5, 10));
  terminal->pump(50);
  EXPECT_EQ(machine.mouse.position().buttons, 1);
  EXPECT_EQ(machine.mouse.pointer_row(), 5);
  EXPECT_EQ(machine.mouse.pointer_col(), 10);
  pty.type(mouse_report(sgr, 32 + 3, 7, 20));  // motion with no button
  terminal->pump(50);
  EXPECT_EQ(machine.mouse.pointer_row(), 7);
  EXPECT_EQ(machine.mouse.pointer_col(), 20);
  // Three reports in one write: the left button let go, the right one pressed and let go. The
  // buttons end at 0, so the right press can only be seen in the driver's count.
  pty.type(mouse_report(sgr, 0, 7, 20, true) + mouse_report(sgr, 2, 7, 21) + mouse_report(sgr, 2, 7, 21, true));
  terminal->pump(50);
  EXPECT_EQ(machine.mouse.position().buttons, 0);
  EXPECT_EQ(machine.mouse.presses(0).count, 1);
  pc::MouseDriver::Presses right = machine.mouse.presses(1);
  EXPECT_EQ(right.count, 1);
  // The driver works in pixels, 8 to a column, and keeps the place of the last press.
  EXPECT_EQ(right.x, 21 * 8);
  EXPECT_EQ(typed("k"), (std::vector<pc::Keystroke>{{'k', 0x25}})) << "no report leaks into the keys";
  terminal.reset();
  EXPECT_NE(pty.take_output().find("\x1b[?1003l"), std::string::npos) << "reporting switched off again";
}

TEST_P(TerminalConsoleTest, PointerMotionWritesNoMoreThanTheTwoCellsItLeavesAndEnters) {
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col) machine.video.set_cell(row, col, {static_cast<uint8_t>('a' + (row + col) % 26), 0x1F});
  machine.mouse.reset();
  // The first mask is what stays of the cell, the second is what is put over it. The cell 1F61h
  // and F000h is 1000h, and with 0F91h it becomes 1F91h: code 91h, white on the old background.
  machine.mouse.set_text_pointer(0xF000, 0x0F91);
  // Given in pixels, x first: column 30 and row 10.
  machine.mouse.set_position(30 * 8, 10 * 8);
  machine.mouse.show();
  pty.type(mouse_report(GetParam().sgr_mouse, 32 + 3, 10, 30));  // the mouse where the pointer is
  terminal->pump(50);
  terminal->present();
  pty.take_output();
  // The measure: the program itself changing two cells placed as the move's two are, into what the
  // move shows there.
  machine.video.set_cell(10, 50, {'#', 0x1F});
  // The second cell is one row down and one column right of the first, as (11, 31) is to (10, 30),
  // and holds exactly what the pointer shows there. Cursor movements and colours therefore cost
  // about the same in both measurements.
  machine.video.set_cell(11, 51, {0x91, 0x1F});
  terminal->present();
  std::string reference = pty.take_output();
  size_t two_cells = reference.size();

  pty.type(mouse_report(GetParam().sgr_mouse, 32 + 3, 11, 31));
  terminal->pump(50);
  terminal->present();
  std::string moved = pty.take_output();
  EXPECT_LE(moved.size(), two_cells) << "pointer motion wrote: " << moved << "\nthe two cells: " << reference;
  // Without this a console that did not draw the move at all would pass.
  EXPECT_GT(moved.size(), 0u);
  // Puts the two sizes into the test report, where they can be followed from run to run.
  RecordProperty("pointer_motion_bytes", static_cast<int>(moved.size()));
  RecordProperty("two_cells_bytes", static_cast<int>(two_cells));
}

// The driver shows its pointer where the program put it, but the terminal draws it only once the
// mouse has been reported: until then it would stand over a letter far from the mouse.
TEST_P(TerminalConsoleTest, ThePointerIsDrawnOnlyOnceTheMouseIsReported) {
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < 80; ++col) machine.video.set_cell(row, col, {'a', 0x1F});
  machine.mouse.reset();
  machine.mouse.set_text_pointer(0xF000, 0x0F91);  // the pointer shows code 91h, æ
  machine.mouse.set_position(30 * 8, 10 * 8);
  machine.mouse.show();
  terminal->present();
  EXPECT_EQ(pty.take_output().find("æ"), std::string::npos) << "no pointer before the mouse is reported";
  EXPECT_TRUE(machine.mouse.pointer_visible()) << "the driver's pointer is shown all the same";
  // Input alone must not bring the pointer out; it takes a report from the mouse.
  typed("k");
  terminal->present();
  EXPECT_EQ(pty.take_output().find("æ"), std::string::npos) << "a key is no mouse report";
  pty.type(mouse_report(GetParam().sgr_mouse, 32 + 3, 12, 40));
  terminal->pump(50);
  terminal->present();
  EXPECT_NE(pty.take_output().find("æ"), std::string::npos) << "drawn at the first report";
}

TEST_P(TerminalConsoleTest, AFloodOfTenThousandKeysArrivesWholeInOrder) {
  std::string bytes;
  // A step of 7 through 26 letters visits each of them before it repeats, so neighbours always
  // differ and a lost or swapped key shows at its place.
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>('a' + (i * 7) % 26);
  std::vector<pc::Keystroke> keys = flood(bytes, bytes.size());
  ASSERT_EQ(keys.size(), bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) ASSERT_EQ(keys[i].ch, static_cast<uint8_t>(bytes[i])) << i;
  EXPECT_EQ(pty.take_output().find('\a'), std::string::npos) << "no key refused";
}

TEST_P(TerminalConsoleTest, APasteIsMarkedAndTypedAsText) {
  EXPECT_NE(pty.take_output().find("\x1b[?2004h"), std::string::npos) << "bracketed paste on";
  std::string text;
  // Each hundredth character is a line break, which the paste has to turn into a space.
  for (int i = 0; i < 10000; ++i) text += i % 100 == 99 ? '\n' : static_cast<char>('A' + i % 26);
  // One keystroke more than the text: the two markers give none, and the CR after the end marker
  // is a real Enter.
  std::vector<pc::Keystroke> keys = flood("\x1b[200~" + text + "\x1b[201~\r", text.size() + 1);
  ASSERT_EQ(keys.size(), text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i)
    ASSERT_EQ(keys[i].ch, text[i] == '\n' ? ' ' : static_cast<uint8_t>(text[i])) << i;
  EXPECT_EQ(keys.back(), (pc::Keystroke{0x0D, pc::scan::kEnter})) << "Enter after the paste is Enter";
  terminal.reset();
  EXPECT_NE(pty.take_output().find("\x1b[?2004l"), std::string::npos) << "bracketed paste off";
}

TEST_P(TerminalConsoleTest, APasteLargerThanTheQueueIsCutWithANote) {
  // 5000 characters more than the queue holds. The ring takes 15 of them, so 4985 are cut and
  // counted in the note.
  const std::size_t size = console::KeyQueue::kCapacity + 5000;
  // Nothing takes keys out of the ring while the paste comes in: the paste fills the ring and the
  // queue, and the rest of it is cut. It comes in two parts, a pause apart, so the cut runs over
  // more than one read and the note counts both.
  std::atomic<bool> written{false};
  std::thread writer([&] {
    pty.type("\x1b[200~" + std::string(size - 2000, 'p'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty.type(std::string(2000, 'p') + "\x1b[201~");
    written = true;
  });
  while (!written) terminal->pump(5);
  writer.join();
  terminal->pump(5);
  std::size_t typed_count = 0;
  // Each pump(0) refills the ring from the queue without waiting, until both are empty.
  while (machine.bios.key_waiting()) {
    while (machine.bios.pop_key()) ++typed_count;
    terminal->pump(0);
  }
  // What was kept is one full queue and one full ring, so the cut begins only when neither has
  // room.
  EXPECT_EQ(typed_count, console::KeyQueue::kCapacity + pc::BiosData::kKbdCapacity);
  terminal->present();
  std::string out = pty.take_output();
  EXPECT_GE(std::count(out.begin(), out.end(), '\a'), 1) << "a beep";
  // Curses sends only the digits of the count that changed; a new window size has the note drawn whole.
  pty.resize(31, 100);
  terminal->pump(5);
  terminal->present();
  out = pty.take_output();
  EXPECT_NE(out.find(std::to_string(size - typed_count) + " pasted characters not typed"), std::string::npos) << out;
  EXPECT_EQ(typed("z"), (std::vector<pc::Keystroke>{{'z', 0x2C}})) << "a key after the paste is typed";
}

TEST_P(TerminalConsoleTest, TheKeyboardProtocolIsOnWhereTheTerminalSpeaksItAndOffAtTheEnd) {
  using K = std::vector<pc::Keystroke>;
  const pc::Keystroke esc{0x1B, pc::scan::kEsc}, ctrl_enter{0x0A, pc::scan::kEnter};
  // Two questions in one go: the state of the keyboard protocol and the device attributes.
  // Terminals commonly answer the second, so its answer without one to the first tells that the
  // protocol is not spoken.
  EXPECT_NE(pty.take_output().find("\x1b[?u\x1b[c"), std::string::npos) << "the terminal is asked";
  EXPECT_EQ(typed("\x1b[?1u\x1b[?62;22c"), K{}) << "the answers are no keys";
  std::string answer = pty.take_output();
  EXPECT_NE(answer.find("\x1b[>1u"), std::string::npos) << answer;
  // Only one of the two ways is ever switched on; modifyOtherKeys is left alone when the protocol
  // is there.
  EXPECT_EQ(answer.find("\x1b[>4;1m"), std::string::npos) << answer;
  EXPECT_EQ(typed("\x1b[27u"), K{esc});
  // With the protocol on, Esc has a sequence of its own, so there is nothing to guess and no wait
  // after it.
  EXPECT_EQ(typed("\x1b[27ua"), (K{esc, {'a', 0x1E}})) << "Esc and a letter at once are two keys, not Alt+a";
  EXPECT_EQ(typed("\x1b[13;5u"), K{ctrl_enter});
  EXPECT_EQ(typed("\x1b[97;3u"), K{pc::alt_letter('a')});
  terminal.reset();
  EXPECT_NE(pty.take_output().find("\x1b[<u"), std::string::npos) << "switched off again";
}

TEST_P(TerminalConsoleTest, WithoutTheProtocolCtrlEnterIsAskedForAsModifyOtherKeys) {
  using K = std::vector<pc::Keystroke>;
  const pc::Keystroke ctrl_enter{0x0A, pc::scan::kEnter};
  pty.take_output();
  // Only the device attributes are answered, which settles the matter: the protocol is not spoken
  // and the console falls back.
  typed("\x1b[?1;2c");
  std::string answer = pty.take_output();
  EXPECT_NE(answer.find("\x1b[>4;1m"), std::string::npos) << answer;
  EXPECT_EQ(answer.find("\x1b[>1u"), std::string::npos) << answer;
  EXPECT_EQ(typed("\x1b[13;5u"), K{ctrl_enter}) << "as tmux sends it with extended-keys";
  EXPECT_EQ(typed("\x1b[27;5;13~"), K{ctrl_enter}) << "as xterm sends it";
  // The choice has been made by then. Switching the protocol on now would put both ways in force
  // at once.
  typed("\x1b[?1u");
  EXPECT_EQ(pty.take_output().find("\x1b[>1u"), std::string::npos) << "a late answer changes nothing";
  terminal.reset();
  std::string end = pty.take_output();
  EXPECT_NE(end.find("\x1b[>4m"), std::string::npos) << end;
  // At the end only the mode that was switched on is switched off; the protocol's own sequence
  // would act on a state this console never set.
  EXPECT_EQ(end.find("\x1b[<u"), std::string::npos) << end;
}

TEST_P(TerminalConsoleTest, ATerminalThatAnswersNothingKeepsItsKeyboardAsItIs) {
  typed("a");
  terminal.reset();
  std::string out = pty.take_output();
  // The last entry is cut short on purpose: it matches both the switching on and the switching off
  // of modifyOtherKeys.
  for (const char* mode : {"\x1b[>1u", "\x1b[<u", "\x1b[>4"}) EXPECT_EQ(out.find(mode), std::string::npos) << mode;
}

// How the expected bytes come about: the changeable palette has colour 6 in slot 22 (16 + 6), and
// 63, 47, 26 is FF, BE, 69 in hex; the fixed one uses its nearest colour, 215. The button end has
// attribute 14h, red on blue, drawn swapped: slots 17 and 20 on the first type, the cube colours
// 19 and 124 on the second. The first four letters of the type name the tests.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminalConsoleTest,
                         ::testing::Values(TerminalType{"xterm-256color", "\x1b]4;22;rgb:FF/BE/69", true,
                                                        "\x1b[38;5;17m\x1b[48;5;20m\xE2\x97\x96"},
                                           TerminalType{"tmux-256color", "48;5;215m", false,
                                                        "\x1b[38;5;19m\x1b[48;5;124m\xE2\x97\x96"}),
                         [](const auto& test) { return std::string(test.param.name).substr(0, 4); });

// --- glyph mode and charset ---

TEST(GlyphMode, PlainWhereTheFontIsKnownToLackTheShapes) {
  using console::GlyphMode;
  // Plain wins in three cases: a locale without UTF-8, a TERM that begins with "linux", and a
  // version set by xterm itself. An empty version counts as none, and a missing TERM is no reason
  // for plain.
  struct Case {
    const char* term;
    const char* xterm_version;
    bool utf8;
    GlyphMode expected;
  };
  const Case cases[] = {
      {"xterm-256color", nullptr, true, GlyphMode::kUnicode}, {"tmux-256color", nullptr, true, GlyphMode::kUnicode},
      {"linux", nullptr, true, GlyphMode::kPlain},            {"linux-16color", nullptr, true, GlyphMode::kPlain},
      {"xterm", "XTerm(379)", true, GlyphMode::kPlain},       {"xterm-256color", "", true, GlyphMode::kUnicode},
      {"xterm-256color", nullptr, false, GlyphMode::kPlain},  {nullptr, nullptr, true, GlyphMode::kUnicode},
  };
  for (const Case& c : cases)
    EXPECT_EQ(console::default_glyph_mode(c.term, c.xterm_version, c.utf8), c.expected)
        << (c.term ? c.term : "no TERM") << " " << (c.xterm_version ? c.xterm_version : "-") << " " << c.utf8;
  EXPECT_EQ(console::parse_glyph_mode("plain"), GlyphMode::kPlain);
  EXPECT_EQ(console::parse_glyph_mode("unicode"), GlyphMode::kUnicode);
  // Names are taken exactly as written: another case or an empty text is no mode, and the caller
  // has to deal with that.
  EXPECT_EQ(console::parse_glyph_mode("Plain"), std::nullopt);
  EXPECT_EQ(console::parse_glyph_mode(""), std::nullopt);
}

// An environment variable set for the length of a test, and put back after it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string, since the pointer from getenv() need not survive the setenv() below.
    // An empty `before_` means that the variable was not set, which differs from set to an empty
    // text.
    if (const char* before = std::getenv(name)) before_ = before;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (before_) setenv(name_, before_->c_str(), 1);
    else unsetenv(name_);
  }
  // A copy would put the variable back a second time, perhaps over a later value.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must live as long as the object; the tests pass
  // literals.
  const char* name_;
  std::optional<std::string> before_;
};

TEST(TerminalCharset, EightBitLocalesGetTheirCharactersLineDrawingAndAscii) {
  using console::TerminalCharacter;
  // Kept as a string because a later setlocale() may overwrite the text behind the returned
  // pointer.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "C");
  const console::TerminalCharset ascii(false), utf8(true);
  struct Case {
    char32_t ch;
    // The flag tells whether the character belongs to the terminal's line-drawing set: {L'q',
    // true} is a horizontal line and no letter q. Heavy and double lines fall together with light
    // ones there, accents are dropped, and what has no likeness becomes a question mark.
    TerminalCharacter in_ascii;
  };
  const Case cases[] = {
      {U'a', {L'a', false}},  {U'~', {L'~', false}}, {U'─', {L'q', true}},  {U'║', {L'x', true}},
      {U'╔', {L'l', true}},   {U'┛', {L'j', true}},  {U'╬', {L'n', true}},  {U'█', {L'0', true}},
      {U'▒', {L'a', true}},   {U'é', {L'e', false}}, {U'Å', {L'A', false}}, {U'ᴀ', {L'a', false}},
      {U'ꜱ', {L's', false}},  {U'½', {L'?', false}}, {U'◖', {L'?', false}}, {U'\u00A0', {L' ', false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ascii.of(c.ch), c.in_ascii) << "U+" << std::hex << int(c.ch);
    // In UTF-8 nothing is replaced: each character goes out as itself and the line-drawing set is
    // not used.
    EXPECT_EQ(utf8.of(c.ch), (TerminalCharacter{static_cast<wchar_t>(c.ch), false})) << "U+" << std::hex << int(c.ch);
  }
  std::setlocale(LC_CTYPE, before.c_str());
}

// The console on a pseudo-terminal in a chosen locale and glyph mode.
struct GlyphConsole {
  GlyphConsole(const char* type, const char* locale, const char* glyphs) : locale_env("LC_ALL", locale) {
    console::TerminalStreams streams = pty.streams(type);
    // A null pointer here means that no mode was asked for, and the console then chooses by locale
    // and terminal.
    streams.glyphs = glyphs;
    terminal = std::make_unique<console::TerminalConsole>(machine, streams);
  }
  // First, so that the locale is set before the console is built and put back only after the
  // console has gone.
  ScopedEnv locale_env;
  PseudoTerminal pty;
  pc::Machine machine;
  std::unique_ptr<console::TerminalConsole> terminal;
};

// The heavy frame glyph the screen kit loads for a double line, and the pointer arrow at 91h.
void load_frame_and_arrow(pc::Machine& machine) {
  // Loaded in the same way for the tests in either mode, so that what differs in the output comes
  // from the mode and not from the glyphs.
  std::array<uint8_t, 16> heavy_vertical{};
  heavy_vertical.fill(0x3E);
  machine.video.load_glyph(0xBA, heavy_vertical);
  machine.video.load_glyph(0x91, {0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x30, 0x38, 0x3C, 0x3E, 0x3F, 0x3F, 0x3C, 0x36,
                                  0x06, 0x00});
}

TEST(TerminalConsoleGlyphs, PlainModeDrawsDoubleLinesAndThePointerAsTheCellReversed) {
  GlyphConsole c("xterm-256color", "C.UTF-8", "plain");
  ASSERT_TRUE(c.pty.ok());
  load_frame_and_arrow(c.machine);
  // Code BAh has the heavy shape loaded, yet plain mode goes by the code and draws the double line
  // of code page 437.
  c.machine.video.set_cell(2, 3, {0xBA, 0x1F});
  c.machine.video.set_cell(5, 10, {'P', 0x1F});
  // The program's own pointer: the arrow's code in white over the cell's background.
  c.machine.mouse.set_installed(true);
  c.machine.mouse.set_text_pointer(0xF000, 0x0F91);
  c.machine.mouse.move_to_cell(5, 10);
  c.machine.mouse.show();
  ASSERT_TRUE(c.machine.mouse.pointer_visible());
  // The terminal draws the pointer once it has reported the mouse.
  c.pty.type(mouse_report(true, 32 + 3, 5, 10));
  c.terminal->pump(50);
  c.terminal->present();
  const std::string out = c.pty.take_output();
  EXPECT_NE(out.find("\xE2\x95\x91"), std::string::npos) << "the double vertical line: " << out;
  EXPECT_EQ(out.find("\xE2\x94\x83"), std::string::npos) << "no heavy line";
  EXPECT_EQ(out.find("\xE2\x86\x96"), std::string::npos) << "no pointer arrow";
  EXPECT_NE(out.find('P'), std::string::npos) << "the letter under the pointer stays";
  // Moved on: the cell it leaves gets its own colours back, the cell it enters its reversed ones,
  // and no arrow is drawn there either.
  c.machine.mouse.move_to_cell(5, 11);
  // The letter itself is the same before and after; it has to be sent again because its colours
  // are no longer reversed.
  c.terminal->present();
  const std::string moved = c.pty.take_output();
  EXPECT_NE(moved.find('P'), std::string::npos) << moved;
  EXPECT_EQ(moved.find("\xE2\x86\x96"), std::string::npos) << moved;
}

TEST(TerminalConsoleGlyphs, UnicodeModeDrawsThePointerArrow) {
  GlyphConsole c("xterm-256color", "C.UTF-8", "unicode");
  ASSERT_TRUE(c.pty.ok());
  load_frame_and_arrow(c.machine);
  c.machine.video.set_cell(5, 10, {'P', 0x1F});
  c.machine.mouse.set_installed(true);
  c.machine.mouse.set_text_pointer(0xF000, 0x0F91);
  c.machine.mouse.move_to_cell(5, 10);
  c.machine.mouse.show();
  c.pty.type(mouse_report(true, 32 + 3, 5, 10));
  c.terminal->pump(50);
  c.terminal->present();
  // The same cell and masks as in plain mode; here the loaded shape at code 91h is matched and the
  // arrow takes the place of the letter.
  EXPECT_NE(c.pty.take_output().find("\xE2\x86\x96"), std::string::npos);
}

TEST(TerminalConsoleGlyphs, AnAsciiLocaleGetsNoByteAboveAsciiAndFramesThroughLineDrawing) {
  GlyphConsole c("xterm-256color", "C", nullptr);
  ASSERT_TRUE(c.pty.ok());
  load_frame_and_arrow(c.machine);
  c.machine.video.set_cell(2, 3, {0xBA, 0x1F});
  c.machine.video.set_cell(3, 3, {0xC4, 0x1F});  // the standard light horizontal line
  c.machine.video.set_cell(4, 3, {0x82, 0x1F});  // é
  c.terminal->present();
  const std::string out = c.pty.take_output();
  // Converted to unsigned char, because a plain char above 7Fh may be negative and would pass the
  // comparison.
  for (char byte : out) EXPECT_LT(static_cast<unsigned char>(byte), 0x80) << "a byte outside ASCII: " << out;
  // The sequence that switches to the line-drawing set, asked from terminfo. Finding it in the
  // output shows that the frame did not turn into bare letters.
  const char* line_drawing_on = tigetstr("smacs");
  ASSERT_TRUE(line_drawing_on != nullptr && line_drawing_on != reinterpret_cast<const char*>(-1));
  EXPECT_NE(out.find(line_drawing_on), std::string::npos) << "the line-drawing set is switched to: " << out;
  EXPECT_NE(out.find('e'), std::string::npos) << out;
}

TEST(TerminalConsoleGlyphs, ATerminalThatCannotMoveItsCursorIsRefusedWithAMessage) {
  ScopedEnv locale("LC_ALL", "C.UTF-8");
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  pc::Machine machine;
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  try {
    console::TerminalConsole terminal(machine, pty.streams("dumb"));
    // Reached only if the constructor did not throw, which is the failure here.
    ADD_FAILURE() << "TERM=dumb was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("TERM=dumb"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("cannot move its cursor"), std::string::npos) << e.what();
  }
  // The constructor changes the process's locale before it can refuse the terminal, so it has to
  // undo that when it throws; nobody else could, as there is no object to destroy.
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before) << "the locale is put back";
}

// A type terminfo does not know: curses keeps a little of the failed start for good, so this runs
// in a process of its own that ends without the leak check.
TEST(TerminalConsoleGlyphs, AnUnknownTerminalTypeIsRefusedWithAMessage) {
  // In this style the child starts the test program afresh instead of going on from a bare fork,
  // which suits a program that has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PseudoTerminal pty;
        pc::Machine machine;
        try {
          console::TerminalConsole terminal(machine, pty.streams("no-such-terminal-type"));
        } catch (const std::runtime_error& e) {
          // The message goes to stderr because that is where EXPECT_EXIT looks for its pattern.
          // The exit code 1 tells the refusal from a terminal that was taken, which ends with 0.
          std::fputs(e.what(), stderr);
          std::_Exit(1);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(1), "cannot drive this terminal \\(TERM=no-such-terminal-type\\)");
}

TEST(TerminalConsoleGlyphs, AGlyphModeOfAnotherNameIsRefusedWithAMessage) {
  PseudoTerminal pty;
  ASSERT_TRUE(pty.ok());
  pc::Machine machine;
  // The streams name no mode here, so the console takes the one in the environment. A wrong name
  // must be refused with the valid ones listed and not replaced by a default.
  ScopedEnv glyphs("KESTROVA_GLYPHS", "fancy");
  try {
    console::TerminalConsole terminal(machine, pty.streams("xterm-256color"));
    ADD_FAILURE() << "the glyph mode 'fancy' was taken";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("unicode or plain"), std::string::npos) << e.what();
  }
}

// A terminal with 24-bit colour gets each colour exactly as the DAC holds it: its own direct-colour
// entry, and a palette terminal that announces 24-bit colour (COLORTERM) driven through the
// direct-colour variant of its entry (from the ncurses-term package, installed with the others).
TEST(DirectColourTerminal, TheDacColourIsSentAsTwentyFourBitColour) {
  struct Case {
    const char* type;
    const char* colorterm;
  } cases[] = {{"xterm-direct", nullptr}, {"xterm-256color", "truecolor"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Needed only while the console is built; it is taken away right after, so the next case does
    // not see it.
    if (c.colorterm) setenv("COLORTERM", c.colorterm, 1);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    pc::Machine machine;
    auto terminal = std::make_unique<console::TerminalConsole>(machine, pty.streams(c.type));
    unsetenv("COLORTERM");
    machine.video.set_dac(0x14, {63, 47, 26});  // colour 6: light tan, 255 190 105 in eight bits
    machine.video.set_cell(5, 5, {'X', 0x61});
    terminal->present();
    std::string out = pty.take_output();
    // Attribute 61h has colour 6 as its background, hence 48. The colour is sent as its own three
    // values and not as the nearest of a palette.
    EXPECT_NE(out.find("48:2::255:190:105"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b]4;"), std::string::npos) << "no palette slot is changed: " << out;
  }
}

// NO_COLOR (set and not empty) makes the PC's display monochrome, as a terminal without colours
// does: the equipment word and the VGA say so, and cells are drawn in reverse and bold only.
TEST(NoColourTerminal, NoColourRunsAsOnAMonochromeDisplay) {
  struct Case {
    const char* type;
    const char* no_colour;  // nullptr: not set
    bool monochrome;
  } cases[] = {{"xterm-256color", "1", true}, {"xterm-256color", "", false}, {"xterm-256color", nullptr, false},
               {"vt220", nullptr, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " NO_COLOR=" + (c.no_colour ? c.no_colour : "(unset)"));
    // Read when the console is built and unset straight after. An empty value has to behave like
    // none at all, which is why the second and third cases agree.
    if (c.no_colour) setenv("NO_COLOR", c.no_colour, 1);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    pc::Machine machine;
    auto terminal = std::make_unique<console::TerminalConsole>(machine, pty.streams(c.type));
    unsetenv("NO_COLOR");
    // Bits 4 and 5 of the equipment word name the display: 30h monochrome, 20h 80 columns in
    // colour. The display combination below says the same of the VGA: 7 monochrome, 8 colour.
    // Programs may ask either, so the two must agree.
    EXPECT_EQ(machine.bios.equipment() & 0x30, c.monochrome ? 0x30 : 0x20);
    EXPECT_EQ(machine.video.display_combination(), c.monochrome ? 7 : 8);
    pty.take_output();
    machine.video.set_cell(5, 5, {'X', 0x1F});
    machine.video.set_cell(5, 6, {'Y', 0x70});
    terminal->present();
    std::string out = pty.take_output();
    // One comparison checks both directions: on a monochrome display none of the three colour
    // sequences may appear, and on a colour display at least one must.
    EXPECT_EQ(out.find("\x1b]4;") == std::string::npos && out.find("38;5;") == std::string::npos &&
                  out.find("48;5;") == std::string::npos,
              c.monochrome)
        << out;
    if (c.monochrome) {
      EXPECT_NE(out.find(";7m"), std::string::npos) << "dark on light is reversed: " << out;
    }
  }
}

// What a terminal's far end reads, gathered until `wanted` has come after `from` (at most 5 s).
bool read_until(int fd, std::string& seen, std::size_t from, std::string_view wanted) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The search starts at `from`, so a sequence that was sent once before does not count again.
  // Callers note the length of `seen` before they cause the next one.
  while (seen.find(wanted, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= end) return false;
    pollfd p{fd, POLLIN, 0};
    // A short wait at a time, so that the limit of 5 seconds is noticed even when the terminal is
    // silent.
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// The program stopped from outside, then ended by a fatal signal: in a process of its own, whose
// terminal answers the keyboard query. The protocol goes off for the stop, on again when the
// program goes on, and off at the signal.
TEST(TerminalConsoleSignals, TheKeyboardProtocolIsOffWhileStoppedAndAfterAFatalSignal) {
  int master = -1, slave = -1;
  winsize size{30, 100, 0, 0};
  // Opened here without PseudoTerminal, whose reader thread would not exist in the child: fork()
  // copies only the thread that calls it.
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A process group of its own, which a stop stops (one without a parent outside it is never
    // stopped).
    setpgid(0, 0);
    // The child keeps only the console's end of the terminal.
    close(master);
    pc::Machine machine;
    console::TerminalConsole terminal(machine, {fdopen(slave, "r"), fdopen(dup(slave), "w"), "xterm-256color"});
    // Runs until a signal ends it, so the child never gets back into the test framework.
    for (;;) terminal.pump(10);
  }
  close(slave);
  std::string seen;
  // Waits for the question before answering it, so that the console is up and reading when the
  // answer comes.
  ASSERT_TRUE(read_until(master, seen, 0, "\x1b[?u\x1b[c"));
  const std::string answers = "\x1b[?1u\x1b[?62c";
  ASSERT_EQ(write(master, answers.data(), answers.size()), ssize_t(answers.size()));
  ASSERT_TRUE(read_until(master, seen, 0, "\x1b[>1u"));
  // Marks the end of the output so far. Each step below looks only past such a mark, since the
  // same sequences come more than once.
  std::size_t on = seen.size();
  kill(child, SIGTSTP);
  int status = 0;
  // WUNTRACED makes waitpid() return for a stopped child too; without it this call would wait for
  // an end that does not come.
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  EXPECT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(read_until(master, seen, on, "\x1b[<u")) << "off for the stop";
  std::size_t stopped = seen.size();
  kill(child, SIGCONT);
  EXPECT_TRUE(read_until(master, seen, stopped, "\x1b[>1u")) << "on again";
  std::size_t going_on = seen.size();
  kill(child, SIGTERM);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The child must die of the signal and not exit with a status: the console restores the terminal
  // first and then lets the signal have its usual effect, which the parent, like a shell, can see.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // Read after the child has ended: what it wrote last is still waiting at the master's side.
  EXPECT_TRUE(read_until(master, seen, going_on, "\x1b[<u")) << "off at the signal";
  close(master);
}

}  // namespace
