// Turns what a terminal sends (characters and the key codes curses found for escape sequences) into
// the BIOS keystrokes a PC keyboard would have produced: each is named as a key of the console's
// key table (console/key_table.h) with its modifiers, and the table gives the keystroke. Works on
// batches of input that arrived together, so that Esc followed at once by a letter is Alt+letter
// and a lone Esc is Esc; it remembers what it needs across batches (a paste under way, a sequence
// cut in two). It neither reads the terminal nor touches the machine.
#pragma once
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "console/terminal/key_event.h"

namespace console {

// One unit of terminal input: a character, or a curses key code (KEY_UP, KEY_F(5), ...).
struct TerminalKey {
  bool is_key_code = false;
  int value = 0;
  static TerminalKey character(char32_t c) { return {false, static_cast<int>(c)}; }
  static TerminalKey key_code(int code) { return {true, code}; }
};

class KeyDecoder {
 public:
  // The curses key code of a terminfo key capability ("kPRV5", "kpADD", ...), 0 when the terminal
  // does not have it.
  using CapabilityLookup = std::function<int(const char* name)>;

  explicit KeyDecoder(const CapabilityLookup& lookup);

  // Decodes one batch of input that arrived together. With `more_follows`, the batch was cut short
  // while more input was already waiting: an escape sequence unfinished at its end is kept and read
  // with the next batch. Between the terminal's marks of a paste (bracketed paste), the text is
  // typed as text: line breaks and tabs as spaces, other control characters and keys left out.
  std::vector<KeyEvent> decode(std::span<const TerminalKey> batch, bool more_follows = false);

 private:
  std::optional<KeyEvent> decode_key_code(int code) const;
  void decode_pasted(char32_t c, std::vector<KeyEvent>& out);

  std::unordered_map<int, pc::Keystroke> capability_keys_;
  std::vector<TerminalKey> unfinished_;  // the unfinished sequence at the end of the last batch
  bool in_paste_ = false;
  bool paste_after_cr_ = false;          // the last pasted character was CR (a LF after it is none)
};

}  // namespace console
