// Turns what a terminal sends (characters and the key codes curses found for escape sequences) into
// the BIOS keystrokes a PC keyboard would have produced: each is named as a key of the console's
// key table (console/key_table.h) with its modifiers, and the table gives the keystroke. Works on
// batches of input that arrived together, so that Esc followed at once by a letter is Alt+letter
// and a lone Esc is Esc. Pure: it neither reads the terminal nor touches the machine.
#pragma once
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "pc/keystroke.h"

namespace console {

// One unit of terminal input: a character, or a curses key code (KEY_UP, KEY_F(5), ...).
struct TerminalKey {
  bool is_key_code = false;
  int value = 0;
  static TerminalKey character(char32_t c) { return {false, static_cast<int>(c)}; }
  static TerminalKey key_code(int code) { return {true, code}; }
};

struct KeyEvent {
  enum Kind {
    kKeystroke,   // a keystroke for the keyboard buffer
    kBreak,       // Ctrl-Break (Ctrl-C in a terminal)
    kResize,      // the terminal changed size
    kUntypable,   // a character the PC cannot type (no code page 437 code)
  };
  Kind kind = kKeystroke;
  pc::Keystroke keystroke{};
  bool operator==(const KeyEvent&) const = default;
};

class KeyDecoder {
 public:
  // The curses key code of a terminfo key capability ("kPRV5", "kpADD", ...), 0 when the terminal
  // does not have it.
  using CapabilityLookup = std::function<int(const char* name)>;

  explicit KeyDecoder(const CapabilityLookup& lookup);

  // Decodes one batch of input that arrived together.
  std::vector<KeyEvent> decode(std::span<const TerminalKey> batch) const;

 private:
  std::optional<KeyEvent> decode_key_code(int code) const;
  std::unordered_map<int, pc::Keystroke> capability_keys_;
};

}  // namespace console
