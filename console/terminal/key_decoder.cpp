// The terminal-key to BIOS-keystroke table of the terminal console.
#include "console/terminal/key_decoder.h"

#include <optional>

#include "pc/code_page_437.h"

#include <curses.h>

namespace console {

namespace {

namespace s = pc::scan;

constexpr char32_t kEscape = 0x1B;
constexpr pc::Keystroke kEscKey{0x1B, s::kEsc};
constexpr pc::Keystroke kBackspaceKey{0x08, s::kBackspace};
constexpr pc::Keystroke kTabKey{0x09, s::kTab};
constexpr pc::Keystroke kEnterKey{0x0D, s::kEnter};
// The keypad's / and Enter, keys the enhanced keyboard added, report scan code E0h.
constexpr uint8_t kGreyKey = 0xE0;
constexpr pc::Keystroke kKeypadEnterKey{0x0D, kGreyKey};

KeyEvent keystroke(pc::Keystroke k) { return {KeyEvent::kKeystroke, k}; }

// The keystroke of a key of the numeric keypad, by the character it types (NumLock on).
std::optional<pc::Keystroke> keypad_key(char32_t typed) {
  struct Key {
    char typed;
    uint8_t scan;
  };
  static constexpr Key kKeypad[] = {
      {'*', s::kKeypadStar}, {'-', s::kKeypadMinus}, {'+', s::kKeypadPlus}, {'/', kGreyKey},
      {'7', 0x47},           {'8', 0x48},            {'9', 0x49},           {'4', 0x4B},
      {'5', 0x4C},           {'6', 0x4D},            {'1', 0x4F},           {'2', 0x50},
      {'3', 0x51},           {'0', 0x52},            {'.', 0x53},           {',', 0x53},
  };
  if (typed == '\r') return kKeypadEnterKey;
  for (const Key& k : kKeypad)
    if (static_cast<char32_t>(k.typed) == typed) return pc::Keystroke{static_cast<uint8_t>(k.typed), k.scan};
  return std::nullopt;
}

// Terminfo key capabilities whose curses codes are only known at run time.
struct CapabilityKey {
  const char* name;
  pc::Keystroke keystroke;
};
constexpr CapabilityKey kModifiedKeys[] = {
    {"kPRV5", pc::extended(s::kCtrlPgUp)}, {"kNXT5", pc::extended(s::kCtrlPgDn)},
    {"kHOM5", pc::extended(s::kCtrlHome)}, {"kEND5", pc::extended(s::kCtrlEnd)},
    {"kLFT5", pc::extended(s::kCtrlLeft)}, {"kRIT5", pc::extended(s::kCtrlRight)},
};
struct KeypadCapability {
  const char* name;
  char typed;
};
constexpr KeypadCapability kKeypadKeys[] = {
    {"kpADD", '+'}, {"kpSUB", '-'}, {"kpMUL", '*'}, {"kpDIV", '/'}, {"kpDOT", '.'}, {"kpCMA", ','},
    {"kpZRO", '0'}, {"kc1", '1'},   {"kc2", '2'},   {"kc3", '3'},   {"kb1", '4'},   {"kb2", '5'},
    {"kb3", '6'},   {"ka1", '7'},   {"ka2", '8'},   {"ka3", '9'},
};

std::optional<pc::Keystroke> builtin_key(int code) {
  switch (code) {
    case KEY_UP: case KEY_SR: return pc::extended(s::kUp);
    case KEY_DOWN: case KEY_SF: return pc::extended(s::kDown);
    case KEY_LEFT: case KEY_SLEFT: return pc::extended(s::kLeft);
    case KEY_RIGHT: case KEY_SRIGHT: return pc::extended(s::kRight);
    case KEY_HOME: case KEY_SHOME: return pc::extended(s::kHome);
    case KEY_END: case KEY_SEND: return pc::extended(s::kEnd);
    case KEY_PPAGE: case KEY_SPREVIOUS: return pc::extended(s::kPgUp);
    case KEY_NPAGE: case KEY_SNEXT: return pc::extended(s::kPgDn);
    case KEY_IC: case KEY_SIC: return pc::extended(s::kIns);
    case KEY_DC: case KEY_SDC: return pc::extended(s::kDel);
    case KEY_BTAB: return pc::extended(s::kTab);
    case KEY_BACKSPACE: return kBackspaceKey;
    case KEY_ENTER: return kKeypadEnterKey;
    default: break;
  }
  // Function keys by the terminfo convention of xterm-like terminals: F13-F24 are Shift+F1-F12,
  // F25-F36 Ctrl, F37-F48 Ctrl+Shift (which a PC keyboard cannot send), F49-F60 Alt.
  if (code >= KEY_F(1) && code <= KEY_F(60)) {
    int n = code - KEY_F(0) - 1;
    static constexpr int kModifier[5] = {0, 1, 2, -1, 3};
    int modifier = kModifier[n / 12];
    if (modifier >= 0) return pc::function_key(n % 12 + 1, modifier);
  }
  return std::nullopt;
}

KeyEvent decode_character(char32_t c) {
  // Ctrl-\, Ctrl-], Ctrl-6 and Ctrl-- as the PC types them.
  static constexpr uint8_t kControlPunctuation[4] = {0x2B, 0x1B, 0x07, 0x0C};
  switch (c) {
    case 0x00: return keystroke(pc::extended(s::kCtrl2));
    case 0x03: return KeyEvent{KeyEvent::kBreak, {}};
    // Ctrl-H, Ctrl-I and Ctrl-M are the very bytes of Backspace, Tab and Enter; those keys win.
    case 0x08: case 0x7F: return keystroke(kBackspaceKey);
    case 0x09: return keystroke(kTabKey);
    case 0x0D: return keystroke(kEnterKey);
    case kEscape: return keystroke(kEscKey);
    default: break;
  }
  if (c <= 26) return keystroke(pc::ctrl_letter(static_cast<char>('A' + c - 1)));
  if (c < 0x20) return keystroke({static_cast<uint8_t>(c), kControlPunctuation[c - 0x1C]});
  if (c < 0x7F) return keystroke(pc::character_key(static_cast<char>(c)));
  auto code = pc::unicode_to_cp437(c);
  if (!code || *code < 0x80) return KeyEvent{KeyEvent::kUntypable, {}};
  return keystroke({*code, 0});
}

// Alt with a key: the PC keystroke of Alt+letter, Alt+digit, Alt+- and Alt+=.
std::optional<pc::Keystroke> alt_key(char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return pc::alt_letter(static_cast<char>(c));
  if (c >= '0' && c <= '9') return pc::alt_digit(static_cast<int>(c - '0'));
  if (c == '-') return pc::extended(s::kAltMinus);
  if (c == '=') return pc::extended(s::kAltEquals);
  return std::nullopt;
}

bool is_character(const TerminalKey& k, char32_t c) { return !k.is_key_code && static_cast<char32_t>(k.value) == c; }

}  // namespace

KeyDecoder::KeyDecoder(const CapabilityLookup& lookup) {
  for (const CapabilityKey& k : kModifiedKeys)
    if (int code = lookup(k.name); code > 0) capability_keys_[code] = k.keystroke;
  for (const KeypadCapability& k : kKeypadKeys)
    if (int code = lookup(k.name); code > 0) capability_keys_[code] = *keypad_key(static_cast<char32_t>(k.typed));
}

std::optional<KeyEvent> KeyDecoder::decode_key_code(int code) const {
  if (code == KEY_RESIZE) return KeyEvent{KeyEvent::kResize, {}};
  if (auto it = capability_keys_.find(code); it != capability_keys_.end()) return keystroke(it->second);
  if (auto k = builtin_key(code)) return keystroke(*k);
  return std::nullopt;
}

std::vector<KeyEvent> KeyDecoder::decode(std::span<const TerminalKey> batch) const {
  std::vector<KeyEvent> out;
  size_t i = 0;
  auto character_at = [&](size_t at) { return at < batch.size() && !batch[at].is_key_code; };
  while (i < batch.size()) {
    const TerminalKey& key = batch[i];
    if (key.is_key_code) {
      if (auto e = decode_key_code(key.value)) out.push_back(*e);
      ++i;
      continue;
    }
    auto c = static_cast<char32_t>(key.value);
    if (c == kEscape && character_at(i + 1)) {
      // A sequence curses did not recognise (the terminal lacks it in terminfo) is never taken for
      // Alt+O or Alt+[ and what follows: an SS3 sequence of the keypad in application mode names
      // the key by the character it types plus 40h; anything else is dropped whole.
      if (is_character(batch[i + 1], 'O') && character_at(i + 2)) {
        auto final_byte = static_cast<char32_t>(batch[i + 2].value);
        auto keypad = final_byte >= 0x40 ? keypad_key(final_byte - 0x40) : std::nullopt;
        if (keypad) out.push_back(keystroke(*keypad));
        i += 3;
        continue;
      }
      if (is_character(batch[i + 1], '[') && character_at(i + 2)) {
        i += 2;
        while (character_at(i) && batch[i].value >= 0x20 && batch[i].value < 0x40) ++i;
        if (character_at(i) && batch[i].value >= 0x40 && batch[i].value <= 0x7E) ++i;
        continue;
      }
      if (auto k = alt_key(static_cast<char32_t>(batch[i + 1].value))) {
        out.push_back(keystroke(*k));
        i += 2;
        continue;
      }
    }
    out.push_back(decode_character(c));
    ++i;
  }
  return out;
}

}  // namespace console
