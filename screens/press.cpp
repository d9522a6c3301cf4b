// PRESS: puts one key code into the keyboard as if the key had been typed. Keys with a keystroke of
// their own go into the BIOS keyboard buffer (a printable character, or no character and a scan
// code); every other key goes to the stuffed-key queue for the idle procedure to deliver.
#include <string>

#include "lowlevel/lowlevel.h"
#include "screens/screens.h"

namespace {

struct ScanCode {
  int16_t code;
  uint8_t scan;
};

// Alt-A to Alt-Z in letter order.
constexpr uint8_t kAltLetterScans[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                         0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                         0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
constexpr ScanCode kNamedKeys[] = {
    {0x430, 0x81},  // Alt-0
    {0x43D, 0x83},  // Alt-=
    {0x42D, 0x82},  // Alt--
    {0x110, 0x53},  // Del
    {0x105, 0x47},  // Home
    {0x106, 0x48},  // Up
    {0x107, 0x49},  // PgUp
    {0x10D, 0x50},  // Down
    {0x10E, 0x51},  // PgDn
    {0x10F, 0x52},  // Ins
    {0x100, 0x01},  // Esc
    {0x114, 0x0F},  // Shift-Tab
};

// The scan code of a key typed without a character, 0 when the key has none in the table.
uint8_t scan_code_of(int16_t k) {
  if (k >= 0x431 && k <= 0x439) return static_cast<uint8_t>(k - 0x3B9);  // Alt-1 to Alt-9
  if (k >= 0x441 && k <= 0x45A) return kAltLetterScans[k - 0x441];
  if (k >= 0x801 && k <= 0x80A) return static_cast<uint8_t>(0x3B + (k - 0x801));  // F1 to F10
  for (const ScanCode& s : kNamedKeys)
    if (s.code == k) return s.scan;
  return 0;
}

}  // namespace

void PRESS(int16_t k) {
  if (k >= 32 && k <= 126) {
    PUTKBD(std::string{static_cast<char>(k), '\0'});
    return;
  }
  uint8_t scan = scan_code_of(k);
  if (scan == 0) {
    STUFF(k);
    return;
  }
  PUTKBD(std::string{'\0', static_cast<char>(scan), '\0'});
}
