// A keystroke as the PC keyboard BIOS stores it: a character byte and a scan-code byte.
// Extended keys (arrows, function keys, Alt combinations) carry character 0.
// This header only names scan codes; it never decides what a keystroke means to a program.
#pragma once
#include <cstdint>

namespace pc {

struct Keystroke {
  uint8_t ch = 0;
  uint8_t scan = 0;
  bool operator==(const Keystroke&) const = default;
  uint16_t word() const { return static_cast<uint16_t>(scan << 8 | ch); }
  static Keystroke from_word(uint16_t w) { return {static_cast<uint8_t>(w & 0xFF), static_cast<uint8_t>(w >> 8)}; }
};

// Scan codes of the PC keyboard (set 1 as the BIOS reports them).
namespace scan {
inline constexpr uint8_t kEsc = 0x01, kBackspace = 0x0E, kTab = 0x0F, kEnter = 0x1C, kSpace = 0x39;
inline constexpr uint8_t kKeypadStar = 0x37, kKeypadMinus = 0x4A, kKeypadPlus = 0x4E, kKeypadEnter = 0xE0;
inline constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B, kRight = 0x4D, kEnd = 0x4F;
inline constexpr uint8_t kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
inline constexpr uint8_t kCtrlPrtSc = 0x72, kCtrlLeft = 0x73, kCtrlRight = 0x74, kCtrlEnd = 0x75;
inline constexpr uint8_t kCtrlPgDn = 0x76, kCtrlHome = 0x77, kCtrlPgUp = 0x84;
inline constexpr uint8_t kCtrl2 = 0x03, kAltMinus = 0x82, kAltEquals = 0x83;
inline constexpr uint8_t kF1 = 0x3B;            // F1..F10 are 0x3B..0x44
inline constexpr uint8_t kF11 = 0x85, kF12 = 0x86;
inline constexpr uint8_t kShiftF1 = 0x54, kShiftF11 = 0x87;
inline constexpr uint8_t kCtrlF1 = 0x5E, kCtrlF11 = 0x89;
inline constexpr uint8_t kAltF1 = 0x68, kAltF11 = 0x8B;
inline constexpr uint8_t kAlt1 = 0x78;          // Alt+1..Alt+9 are 0x78..0x80, Alt+0 is 0x81

// Scan code of the key that carries letter 'A'..'Z' (case-insensitive); 0 for anything else.
uint8_t of_letter(char letter);
// Scan code of the main-keyboard key that types the printable ASCII character c (shifted or not).
uint8_t of_character(char c);
// Scan code of F1..F12 with the given modifier row: 0 plain, 1 Shift, 2 Ctrl, 3 Alt.
uint8_t of_function_key(int n, int modifier);
}  // namespace scan

// Common keystrokes, built the way the BIOS builds them.
Keystroke character_key(char c);          // a printable ASCII character typed on the main keyboard
Keystroke ctrl_letter(char letter);       // Ctrl+A..Ctrl+Z
Keystroke alt_letter(char letter);        // Alt+A..Alt+Z
Keystroke alt_digit(int digit);           // Alt+0..Alt+9
Keystroke function_key(int n, int modifier = 0);
inline constexpr Keystroke extended(uint8_t scan_code) { return {0, scan_code}; }

}  // namespace pc
