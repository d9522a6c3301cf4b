// The runtime's 16-bit key numbering and the one table that turns a BIOS keystroke into a key code.
// Printable characters are their own code (32-254); named keys, Ctrl, Alt and function keys have
// codes from 256 on. Every keystroke the key reader takes is translated here and nowhere else.
#pragma once
#include <optional>

#include "pc/keystroke.h"

namespace runtime {

namespace key {
inline constexpr int kEsc = 256, kEnter = 257, kBackspace = 258, kTab = 259, kKeypadStar = 260;
inline constexpr int kHome = 261, kUp = 262, kPgUp = 263, kKeypadMinus = 264, kLeft = 265, kRight = 266;
inline constexpr int kKeypadPlus = 267, kEnd = 268, kDown = 269, kPgDn = 270, kIns = 271, kDel = 272;
inline constexpr int kShiftTab = 276, kCtrlEnter = 280, kCtrlBackspace = 281, kCtrlPrtSc = 282;
inline constexpr int kCtrlHome = 283, kCtrlPgUp = 284, kCtrlLeft = 285, kCtrlRight = 286, kCtrlEnd = 287;
inline constexpr int kCtrlPgDn = 288;
inline constexpr int kCtrlA = 577, kCtrl2 = 562;          // Ctrl+A..Z are 577..602
inline constexpr int kAlt0 = 1072;                         // Alt+0..9 are 1072..1081
inline constexpr int kAltA = 1089, kAltMinus = 1069, kAltEquals = 1085;  // Alt+A..Z are 1089..1114
inline constexpr int kF1 = 2049, kCtrlF1 = 2561, kAltF1 = 3073, kShiftF1 = 3585;  // each ..F12
inline constexpr int ctrl(char letter) { return kCtrlA + (letter | 0x20) - 'a'; }
inline constexpr int alt(char letter) { return kAltA + (letter | 0x20) - 'a'; }
inline constexpr int f(int n) { return kF1 + n - 1; }
}  // namespace key

// The key code of a keystroke; 0 for a keystroke that has no code (it is then ignored).
int key_code_of(pc::Keystroke k);
// A keystroke that the key reader reads as the given code, for codes that a key produces.
std::optional<pc::Keystroke> keystroke_of(int code);

}  // namespace runtime
