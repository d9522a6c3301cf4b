// The named keys and typed characters of the consoles as the PC keyboard's BIOS stores them.
#include "console/key_table.h"

#include <string_view>

#include "pc/code_page_437.h"

namespace console {

namespace {

namespace s = pc::scan;

// The keypad's / and Enter, keys the enhanced keyboard added, report scan code E0h.
constexpr uint8_t kGreyKey = 0xE0;
// No keystroke: the empty one, which only Ctrl-Break stores.
constexpr pc::Keystroke kNone{0, 0};

// A named key's keystrokes alone, with Shift, with Ctrl and with Alt.
struct Row {
  Key key;
  pc::Keystroke plain, shift, ctrl, alt;
};

constexpr pc::Keystroke ext(uint8_t scan) { return pc::extended(scan); }
constexpr pc::Keystroke keypad(char typed, uint8_t scan) { return {static_cast<uint8_t>(typed), scan}; }

constexpr Row kRows[] = {
    {Key::kEsc, {0x1B, s::kEsc}, {0x1B, s::kEsc}, {0x1B, s::kEsc}, kNone},
    {Key::kEnter, {0x0D, s::kEnter}, {0x0D, s::kEnter}, {0x0A, s::kEnter}, kNone},
    {Key::kTab, {0x09, s::kTab}, ext(s::kTab), kNone, kNone},
    {Key::kBackspace, {0x08, s::kBackspace}, {0x08, s::kBackspace}, {0x7F, s::kBackspace}, kNone},
    {Key::kUp, ext(s::kUp), ext(s::kUp), kNone, kNone},
    {Key::kDown, ext(s::kDown), ext(s::kDown), kNone, kNone},
    {Key::kLeft, ext(s::kLeft), ext(s::kLeft), ext(s::kCtrlLeft), kNone},
    {Key::kRight, ext(s::kRight), ext(s::kRight), ext(s::kCtrlRight), kNone},
    {Key::kHome, ext(s::kHome), ext(s::kHome), ext(s::kCtrlHome), kNone},
    {Key::kEnd, ext(s::kEnd), ext(s::kEnd), ext(s::kCtrlEnd), kNone},
    {Key::kPgUp, ext(s::kPgUp), ext(s::kPgUp), ext(s::kCtrlPgUp), kNone},
    {Key::kPgDn, ext(s::kPgDn), ext(s::kPgDn), ext(s::kCtrlPgDn), kNone},
    {Key::kIns, ext(s::kIns), ext(s::kIns), kNone, kNone},
    {Key::kDel, ext(s::kDel), ext(s::kDel), kNone, kNone},
    {Key::kPrintScreen, kNone, kNone, ext(s::kCtrlPrtSc), kNone},
    {Key::kKeypadEnter, {0x0D, kGreyKey}, {0x0D, kGreyKey}, {0x0A, kGreyKey}, kNone},
    {Key::kKeypadPlus, keypad('+', s::kKeypadPlus), keypad('+', s::kKeypadPlus), kNone, kNone},
    {Key::kKeypadMinus, keypad('-', s::kKeypadMinus), keypad('-', s::kKeypadMinus), kNone, kNone},
    {Key::kKeypadStar, keypad('*', s::kKeypadStar), keypad('*', s::kKeypadStar), kNone, kNone},
    {Key::kKeypadSlash, keypad('/', kGreyKey), keypad('/', kGreyKey), kNone, kNone},
};

// The keypad keys that type a digit, point or comma (NumLock on), by the scan code of their key.
struct KeypadCharacter {
  Key key;
  char typed;
  uint8_t scan;
};
constexpr KeypadCharacter kKeypadCharacters[] = {
    {Key::kKeypad0, '0', 0x52}, {Key::kKeypad1, '1', 0x4F}, {Key::kKeypad2, '2', 0x50},
    {Key::kKeypad3, '3', 0x51}, {Key::kKeypad4, '4', 0x4B}, {Key::kKeypad5, '5', 0x4C},
    {Key::kKeypad6, '6', 0x4D}, {Key::kKeypad7, '7', 0x47}, {Key::kKeypad8, '8', 0x48},
    {Key::kKeypad9, '9', 0x49}, {Key::kKeypadDot, '.', 0x53}, {Key::kKeypadComma, ',', 0x53},
};

std::optional<pc::Keystroke> given(pc::Keystroke k) {
  if (k == kNone) return std::nullopt;
  return k;
}

// The Ctrl keystrokes of the punctuation keys that have one, by either character of the key.
struct CtrlPunctuation {
  std::string_view characters;
  pc::Keystroke keystroke;
};
constexpr CtrlPunctuation kCtrlPunctuation[] = {
    {"2@", ext(s::kCtrl2)},       {"[{", {0x1B, 0x1A}}, {"\\|", {0x1C, 0x2B}},
    {"]}", {0x1D, 0x1B}},         {"6^", {0x1E, 0x07}}, {"-_", {0x1F, 0x0C}},
};

bool is_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

std::optional<pc::Keystroke> keystroke_of(Key key, Modifiers held) {
  if (key >= Key::kF1 && key <= Key::kF12) {
    int n = static_cast<int>(key) - static_cast<int>(Key::kF1) + 1;
    return pc::function_key(n, held.alt ? 3 : held.ctrl ? 2 : held.shift ? 1 : 0);
  }
  for (const KeypadCharacter& k : kKeypadCharacters)
    if (k.key == key) return held.alt || held.ctrl ? std::nullopt : std::optional(keypad(k.typed, k.scan));
  for (const Row& row : kRows)
    if (row.key == key) return given(held.alt ? row.alt : held.ctrl ? row.ctrl : held.shift ? row.shift : row.plain);
  return std::nullopt;
}

std::optional<pc::Keystroke> typed_keystroke(char32_t typed, Modifiers held) {
  if (held.alt) {
    if (is_letter(typed)) return pc::alt_letter(static_cast<char>(typed));
    if (typed >= '0' && typed <= '9') return pc::alt_digit(static_cast<int>(typed - '0'));
    if (typed == '-') return ext(s::kAltMinus);
    if (typed == '=') return ext(s::kAltEquals);
    return std::nullopt;
  }
  if (held.ctrl) {
    if (is_letter(typed)) return pc::ctrl_letter(static_cast<char>(typed));
    for (const CtrlPunctuation& p : kCtrlPunctuation)
      if (typed < 0x80 && p.characters.find(static_cast<char>(typed)) != std::string_view::npos) return p.keystroke;
    return std::nullopt;
  }
  if (typed >= 0x20 && typed < 0x7F) return pc::character_key(static_cast<char>(typed));
  // Code FFh, the no-break space, is no character the program reads: it stays untyped.
  auto code = pc::unicode_to_cp437(typed);
  if (!code || *code < 0x80 || *code == 0xFF) return std::nullopt;
  return pc::Keystroke{*code, 0};
}

}  // namespace console
