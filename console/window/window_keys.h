// What a key pressed in the window means: SDL's key (by the keyboard layout's key code) and the
// modifiers held, named as the console's key table names keys, and the keystroke taken from that
// table. Keys that type a character alone are left to the text the window system sends for them
// (SDL's text input, which knows the layout, dead keys and compose), and so are the characters
// AltGr types. The window's own keys (Alt-Enter, F12) and Ctrl-Break (Ctrl-Pause, Ctrl-C as in the
// terminal) are told apart here too. Pure: it reads no device and writes no keyboard buffer.
#pragma once
#include <SDL_keyboard.h>

#include <optional>
#include <string_view>
#include <vector>

#include "console/key_table.h"
#include "pc/keystroke.h"

namespace console {

struct WindowKeyPress {
  enum Kind {
    kNothing,     // no key of the PC's, or one whose character comes as text
    kKeystroke,   // a named key's keystroke
    kChord,       // Ctrl or Alt with a character key: its keystroke (if the PC has one), unless the
                  // text that follows shows the key typed another character (AltGr)
    kBreak,       // Ctrl-Break
    kFullScreen,  // Alt-Enter: full screen and back
    kScreenshot,  // F12
  };
  Kind kind = kNothing;
  std::optional<pc::Keystroke> keystroke;
  // The character the window system may send as text for this very press: a keypad key's, or the
  // character of a chord's key. Text of that character right after the press is the press itself.
  char32_t text = 0;
  // A chord of the right Alt alone, which many layouts use as AltGr to type further characters.
  bool maybe_altgr = false;
  bool operator==(const WindowKeyPress&) const = default;
};

// The meaning of a press of key `sym` with the modifier state `mod` (SDL's KMOD_ bits, NumLock
// included).
WindowKeyPress window_key_press(SDL_Keycode sym, uint16_t mod);

// The keystrokes of text typed in the window (UTF-8, as SDL sends it), one a character; nullopt for
// a character the PC cannot type (no code page 437 code).
std::vector<std::optional<pc::Keystroke>> typed_text(std::string_view utf8);

}  // namespace console
