// The control sequences of terminal keys and answers. Modifiers are sent as 1 plus a bit mask:
// Shift 1, Alt 2, Ctrl 4, and Super 8, Hyper 16, Meta 32 (which a PC keyboard lacks), Caps Lock 64
// and Num Lock 128 (states, not keys held, and left aside).
#include "console/terminal/control_sequence.h"

#include <charconv>
#include <vector>

#include "console/key_table.h"

namespace console {

namespace {

constexpr int kMissing = -1;

// The parameters: fields apart by ';', each with its sub-fields apart by ':'; an empty one is missing.
struct Parameters {
  char prefix = 0;  // a private marker ('?', '>', '<', '=') before the fields
  std::vector<std::vector<int>> fields;

  int at(std::size_t field, std::size_t sub = 0) const {
    if (field >= fields.size() || sub >= fields[field].size()) return kMissing;
    return fields[field][sub];
  }
};

std::optional<Parameters> parse(std::string_view text) {
  Parameters p;
  if (!text.empty() && text.front() >= '<' && text.front() <= '?') {
    p.prefix = text.front();
    text.remove_prefix(1);
  }
  p.fields.emplace_back();
  while (true) {
    std::size_t end = text.find_first_of(";:");
    std::string_view part = text.substr(0, end);
    int value = kMissing;
    if (!part.empty()) {
      auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), value);
      if (error != std::errc() || stop != part.data() + part.size() || value < 0) return std::nullopt;
    }
    p.fields.back().push_back(value);
    if (end == std::string_view::npos) break;
    if (text[end] == ';') p.fields.emplace_back();
    text.remove_prefix(end + 1);
  }
  return p;
}

// The modifiers of a modifier field; nullopt when one of them is a key the PC keyboard lacks.
std::optional<Modifiers> modifiers(int value) {
  if (value == kMissing || value < 1) return Modifiers{};
  int bits = (value - 1) & ~(64 | 128);
  if (bits & (8 | 16 | 32)) return std::nullopt;
  return Modifiers{.shift = (bits & 1) != 0, .ctrl = (bits & 4) != 0, .alt = (bits & 2) != 0};
}

std::optional<KeyEvent> keystroke_event(std::optional<pc::Keystroke> k) {
  if (!k) return std::nullopt;
  return KeyEvent{KeyEvent::kKeystroke, *k};
}

// A key by the Unicode code the keyboard protocols give it: its character, or Esc, Enter, Tab and
// Backspace by their control codes.
std::optional<KeyEvent> coded_key(int code, Modifiers held) {
  switch (code) {
    case 0x1B: return keystroke_event(keystroke_of(Key::kEsc, held));
    case 0x0D: return keystroke_event(keystroke_of(Key::kEnter, held));
    case 0x09: return keystroke_event(keystroke_of(Key::kTab, held));
    case 0x08: case 0x7F: return keystroke_event(keystroke_of(Key::kBackspace, held));
    default: break;
  }
  if (code < 0x20 || code > 0x10FFFF) return std::nullopt;
  auto typed = static_cast<char32_t>(code);
  // Ctrl-C is the terminal's Ctrl-Break, however the terminal sends it.
  if (held.ctrl && !held.alt && (typed == 'c' || typed == 'C')) return KeyEvent{KeyEvent::kBreak, {}};
  if (held.shift && !held.ctrl && !held.alt && typed >= 'a' && typed <= 'z') typed = typed - 'a' + 'A';
  std::optional<pc::Keystroke> k = typed_keystroke(typed, held);
  if (!k && !held.ctrl && !held.alt) return KeyEvent{KeyEvent::kUntypable, {}};
  return keystroke_event(k);
}

// The keys of ESC [ number ~.
std::optional<Key> tilde_key(int number) {
  switch (number) {
    case 1: case 7: return Key::kHome;
    case 2: return Key::kIns;
    case 3: return Key::kDel;
    case 4: case 8: return Key::kEnd;
    case 5: return Key::kPgUp;
    case 6: return Key::kPgDn;
    default: break;
  }
  // F1-F5 are 11-15, F6-F10 17-21, F11 and F12 23 and 24.
  static constexpr int kFunctionNumbers[12] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (int n = 0; n < 12; ++n)
    if (kFunctionNumbers[n] == number) return function_key(n + 1);
  return std::nullopt;
}

// The keys of ESC [ 1 ; modifiers letter.
std::optional<Key> lettered_key(char final_byte) {
  switch (final_byte) {
    case 'A': return Key::kUp;
    case 'B': return Key::kDown;
    case 'C': return Key::kRight;
    case 'D': return Key::kLeft;
    case 'H': return Key::kHome;
    case 'F': return Key::kEnd;
    case 'P': return Key::kF1;
    case 'Q': return Key::kF2;
    case 'R': return Key::kF3;
    case 'S': return Key::kF4;
    case 'Z': return Key::kTab;  // Shift-Tab
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<KeyEvent> read_control_sequence(std::string_view parameters, char final_byte) {
  std::optional<Parameters> p = parse(parameters);
  if (!p) return std::nullopt;
  if (p->prefix == '?') {
    if (final_byte == 'u') return KeyEvent{KeyEvent::kKeyboardProtocol, {}};
    if (final_byte == 'c') return KeyEvent{KeyEvent::kDeviceAttributes, {}};
    return std::nullopt;
  }
  if (p->prefix != 0) return std::nullopt;
  // A key's release (event type 3 of the keyboard protocol) is no keystroke.
  if (p->at(1, 1) == 3) return std::nullopt;
  std::optional<Modifiers> held = modifiers(p->at(1));
  if (!held) return std::nullopt;
  if (final_byte == 'u') return coded_key(p->at(0), *held);
  if (final_byte == '~') {
    if (p->at(0) == 27 && p->fields.size() == 3) return coded_key(p->at(2), *held);
    if (p->at(0) == 200 && p->fields.size() == 1) return KeyEvent{KeyEvent::kPasteStart, {}};
    if (p->at(0) == 201 && p->fields.size() == 1) return KeyEvent{KeyEvent::kPasteEnd, {}};
    if (auto key = tilde_key(p->at(0))) return keystroke_event(keystroke_of(*key, *held));
    return std::nullopt;
  }
  // The lettered keys carry key number 1, if any, before their modifiers.
  if (auto key = lettered_key(final_byte); key && p->at(0) <= 1) {
    if (final_byte == 'Z') held->shift = true;
    return keystroke_event(keystroke_of(*key, *held));
  }
  return std::nullopt;
}

}  // namespace console
