// Terminal keys named by curses and terminfo, read as the keys of the console's key table.
#include "console/terminal/key_decoder.h"

#include <optional>

#include "console/key_table.h"

#include <curses.h>

namespace console {

namespace {

constexpr char32_t kEscape = 0x1B;
constexpr Modifiers kShift{.shift = true}, kCtrl{.ctrl = true}, kAlt{.alt = true};

KeyEvent keystroke(pc::Keystroke k) { return {KeyEvent::kKeystroke, k}; }

// The keypad key that types a character (NumLock on), by that character; an SS3 sequence of the
// keypad in application mode names its key so, plus 40h.
std::optional<Key> keypad_key(char32_t typed) {
  struct Typed {
    char typed;
    Key key;
  };
  static constexpr Typed kKeypad[] = {
      {'*', Key::kKeypadStar}, {'-', Key::kKeypadMinus}, {'+', Key::kKeypadPlus}, {'/', Key::kKeypadSlash},
      {'\r', Key::kKeypadEnter}, {'7', Key::kKeypad7},   {'8', Key::kKeypad8},    {'9', Key::kKeypad9},
      {'4', Key::kKeypad4},      {'5', Key::kKeypad5},    {'6', Key::kKeypad6},    {'1', Key::kKeypad1},
      {'2', Key::kKeypad2},      {'3', Key::kKeypad3},    {'0', Key::kKeypad0},    {'.', Key::kKeypadDot},
      {',', Key::kKeypadComma},
  };
  for (const Typed& k : kKeypad)
    if (static_cast<char32_t>(k.typed) == typed) return k.key;
  return std::nullopt;
}

// A key with the modifiers held, as a curses key code or a terminfo capability names it.
struct Chord {
  Key key;
  Modifiers held{};
};

// Terminfo key capabilities whose curses codes are only known at run time.
struct CapabilityKey {
  const char* name;
  Chord chord;
};
constexpr CapabilityKey kCapabilityKeys[] = {
    {"kPRV5", {Key::kPgUp, kCtrl}},  {"kNXT5", {Key::kPgDn, kCtrl}},  {"kHOM5", {Key::kHome, kCtrl}},
    {"kEND5", {Key::kEnd, kCtrl}},   {"kLFT5", {Key::kLeft, kCtrl}},  {"kRIT5", {Key::kRight, kCtrl}},
    {"kpADD", {Key::kKeypadPlus}},   {"kpSUB", {Key::kKeypadMinus}},  {"kpMUL", {Key::kKeypadStar}},
    {"kpDIV", {Key::kKeypadSlash}},  {"kpDOT", {Key::kKeypadDot}},    {"kpCMA", {Key::kKeypadComma}},
    {"kpZRO", {Key::kKeypad0}},      {"kc1", {Key::kKeypad1}},        {"kc2", {Key::kKeypad2}},
    {"kc3", {Key::kKeypad3}},        {"kb1", {Key::kKeypad4}},        {"kb2", {Key::kKeypad5}},
    {"kb3", {Key::kKeypad6}},        {"ka1", {Key::kKeypad7}},        {"ka2", {Key::kKeypad8}},
    {"ka3", {Key::kKeypad9}},
};

std::optional<Chord> builtin_chord(int code) {
  switch (code) {
    case KEY_UP: return Chord{Key::kUp, {}};
    case KEY_SR: return Chord{Key::kUp, kShift};
    case KEY_DOWN: return Chord{Key::kDown, {}};
    case KEY_SF: return Chord{Key::kDown, kShift};
    case KEY_LEFT: return Chord{Key::kLeft, {}};
    case KEY_SLEFT: return Chord{Key::kLeft, kShift};
    case KEY_RIGHT: return Chord{Key::kRight, {}};
    case KEY_SRIGHT: return Chord{Key::kRight, kShift};
    case KEY_HOME: return Chord{Key::kHome, {}};
    case KEY_SHOME: return Chord{Key::kHome, kShift};
    case KEY_END: return Chord{Key::kEnd, {}};
    case KEY_SEND: return Chord{Key::kEnd, kShift};
    case KEY_PPAGE: return Chord{Key::kPgUp, {}};
    case KEY_SPREVIOUS: return Chord{Key::kPgUp, kShift};
    case KEY_NPAGE: return Chord{Key::kPgDn, {}};
    case KEY_SNEXT: return Chord{Key::kPgDn, kShift};
    case KEY_IC: return Chord{Key::kIns, {}};
    case KEY_SIC: return Chord{Key::kIns, kShift};
    case KEY_DC: return Chord{Key::kDel, {}};
    case KEY_SDC: return Chord{Key::kDel, kShift};
    case KEY_BTAB: return Chord{Key::kTab, kShift};
    case KEY_BACKSPACE: return Chord{Key::kBackspace, {}};
    case KEY_ENTER: return Chord{Key::kKeypadEnter, {}};
    default: break;
  }
  // Function keys by the terminfo convention of xterm-like terminals: F13-F24 are Shift+F1-F12,
  // F25-F36 Ctrl, F37-F48 Ctrl+Shift (left unread: the program has no use for them, and taking them
  // for Ctrl alone would act on a key the user did not press), F49-F60 Alt.
  if (code >= KEY_F(1) && code <= KEY_F(60)) {
    int n = code - KEY_F(0) - 1;
    static constexpr Modifiers kRow[5] = {{}, kShift, kCtrl, {}, kAlt};
    if (n / 12 != 3) return Chord{function_key(n % 12 + 1), kRow[n / 12]};
  }
  return std::nullopt;
}

KeyEvent decode_character(char32_t c) {
  // Ctrl-\, Ctrl-], Ctrl-6 and Ctrl-- as the terminal sends them.
  static constexpr char kControlPunctuation[4] = {'\\', ']', '6', '-'};
  std::optional<pc::Keystroke> k;
  switch (c) {
    case 0x00: k = typed_keystroke('2', kCtrl); break;
    case 0x03: return KeyEvent{KeyEvent::kBreak, {}};
    // Ctrl-H, Ctrl-I and Ctrl-M are the very bytes of Backspace, Tab and Enter; those keys win.
    case 0x08: case 0x7F: k = keystroke_of(Key::kBackspace); break;
    case 0x09: k = keystroke_of(Key::kTab); break;
    case 0x0D: k = keystroke_of(Key::kEnter); break;
    case kEscape: k = keystroke_of(Key::kEsc); break;
    default:
      if (c <= 26) k = typed_keystroke(static_cast<char32_t>('a' + c - 1), kCtrl);
      else if (c < 0x20) k = typed_keystroke(static_cast<char32_t>(kControlPunctuation[c - 0x1C]), kCtrl);
      else k = typed_keystroke(c);
      break;
  }
  if (!k) return KeyEvent{KeyEvent::kUntypable, {}};
  return keystroke(*k);
}

bool is_character(const TerminalKey& k, char32_t c) { return !k.is_key_code && static_cast<char32_t>(k.value) == c; }

}  // namespace

KeyDecoder::KeyDecoder(const CapabilityLookup& lookup) {
  for (const CapabilityKey& k : kCapabilityKeys)
    if (int code = lookup(k.name); code > 0)
      if (auto keystroke = keystroke_of(k.chord.key, k.chord.held)) capability_keys_[code] = *keystroke;
}

std::optional<KeyEvent> KeyDecoder::decode_key_code(int code) const {
  if (code == KEY_RESIZE) return KeyEvent{KeyEvent::kResize, {}};
  if (auto it = capability_keys_.find(code); it != capability_keys_.end()) return keystroke(it->second);
  if (auto chord = builtin_chord(code))
    if (auto k = keystroke_of(chord->key, chord->held)) return keystroke(*k);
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
        if (keypad) out.push_back(keystroke(*keystroke_of(*keypad)));
        i += 3;
        continue;
      }
      if (is_character(batch[i + 1], '[') && character_at(i + 2)) {
        i += 2;
        while (character_at(i) && batch[i].value >= 0x20 && batch[i].value < 0x40) ++i;
        if (character_at(i) && batch[i].value >= 0x40 && batch[i].value <= 0x7E) ++i;
        continue;
      }
      if (auto k = typed_keystroke(static_cast<char32_t>(batch[i + 1].value), kAlt)) {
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
