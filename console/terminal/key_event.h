// One thing that the terminal's input means to the console: a keystroke for the keyboard ring,
// Ctrl-Break, a new window size, a character the PC cannot type, the terminal's answer to one of
// the console's queries, or the start or end of pasted text. A value; it does nothing itself.
#pragma once
#include "pc/keystroke.h"

namespace console {

struct KeyEvent {
  enum Kind {
    kKeystroke,          // a keystroke for the keyboard buffer
    kBreak,              // Ctrl-Break (Ctrl-C in a terminal)
    kResize,             // the terminal changed size
    kUntypable,          // a character the PC cannot type (no code page 437 code)
    kKeyboardProtocol,   // the terminal speaks the progressive keyboard protocol (it answered the query)
    kDeviceAttributes,   // the terminal answered the device attributes query, which it answers last
    kPasteStart,         // the terminal's marks around pasted text (bracketed paste)
    kPasteEnd,
  };
  Kind kind = kKeystroke;
  pc::Keystroke keystroke{};
  bool operator==(const KeyEvent&) const = default;
};

}  // namespace console
