// The one key table of the consoles: a key of a keyboard, named, with the modifiers held (Shift,
// Ctrl, Alt), and the BIOS keystroke (character byte, scan code) that a PC keyboard gives for it.
// Every console (the terminal's decoder, a window's key events) names the key it was sent and takes
// the keystroke from here; no console builds a keystroke of its own. It holds the keys the program
// reads and the chords of them the PC keyboard types. A chord of a key without a character of its
// own that the program has no use for (Alt with Esc or the arrows, Ctrl with Up or Down) gives no
// keystroke, and neither does Alt with punctuation other than - and =, so such chords never fill
// the keyboard ring with keys that mean nothing. Where several modifiers are held, Alt counts before
// Ctrl and Ctrl before Shift, as the PC's BIOS counts them. Pure: it never reads a device, never
// writes the keyboard ring, and never decides what a keystroke means to the program.
#pragma once
#include <cstdint>
#include <optional>

#include "pc/keystroke.h"

namespace console {

// Keys that type no character of their own (or, on the keypad, one that must be told from the
// main keyboard's). The keypad's digits, point and comma are the keys with NumLock on. Print Screen
// gives a keystroke only with Ctrl (alone it prints the screen, with Alt it is SysRq).
enum class Key : uint8_t {
  kEsc, kEnter, kTab, kBackspace,
  kUp, kDown, kLeft, kRight, kHome, kEnd, kPgUp, kPgDn, kIns, kDel, kPrintScreen,
  kF1, kF2, kF3, kF4, kF5, kF6, kF7, kF8, kF9, kF10, kF11, kF12,
  kKeypadEnter, kKeypadPlus, kKeypadMinus, kKeypadStar, kKeypadSlash,
  kKeypad0, kKeypad1, kKeypad2, kKeypad3, kKeypad4, kKeypad5, kKeypad6, kKeypad7, kKeypad8, kKeypad9,
  kKeypadDot, kKeypadComma,
};

// F1..F12 by number.
constexpr Key function_key(int n) { return static_cast<Key>(static_cast<int>(Key::kF1) + n - 1); }

struct Modifiers {
  bool shift = false, ctrl = false, alt = false;
  bool operator==(const Modifiers&) const = default;
};

// The keystroke of a named key with the modifiers held; nullopt for a chord the table leaves out.
std::optional<pc::Keystroke> keystroke_of(Key key, Modifiers held = {});

// The keystroke of a key that types `typed`: a character as the keyboard types it with Shift already
// applied ('a' or 'A', '1' or '!'), a letter outside ASCII included (its code page 437 code, scan
// code 0). With Ctrl: the letters and the PC's Ctrl punctuation (2 or @, [, \, ], 6 or ^, - or _);
// with Alt: the letters, digits, - and =. Nullopt for anything else, a control character or a
// character code page 437 does not have.
std::optional<pc::Keystroke> typed_keystroke(char32_t typed, Modifiers held = {});

}  // namespace console
