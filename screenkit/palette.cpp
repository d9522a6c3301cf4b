// The two palettes of the sixteen text colours and SETPAL, which writes one colour into the DAC
// register the standard attribute mapping sends it to.
#include <array>

#include "runtime/runtime.h"
#include "screenkit/screenkit.h"

namespace {

struct Shade {
  int16_t red, green, blue;
};

// The program's own shades: a darker blue, a strong red, a light tan for brown, softer greys and
// pastel bright colours.
constexpr std::array<Shade, 16> kProgramPalette{{{0, 0, 0},    {0, 0, 24},   {0, 42, 0},   {0, 42, 42},
                                                 {46, 0, 0},   {42, 0, 42},  {63, 47, 26}, {40, 40, 40},
                                                 {25, 25, 25}, {12, 12, 52}, {44, 63, 38}, {32, 63, 63},
                                                 {56, 0, 0},   {63, 21, 63}, {63, 63, 33}, {63, 63, 63}}};
// The adapter's standard text colours.
constexpr std::array<Shade, 16> kStandardPalette{{{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                                  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                                  {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                                  {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}}};

constexpr int kBrown = 6, kBrownRegister = 0x14, kBrightRegisterOffset = 0x30;

uint8_t low_byte(int16_t value) { return static_cast<uint8_t>(value & 0xFF); }

}  // namespace

void ZEPCOLOR(int16_t which) {
  const std::array<Shade, 16>& palette = which == 1 ? kProgramPalette : kStandardPalette;
  for (int16_t colour = 0; colour < 16; ++colour) {
    const Shade& s = palette[static_cast<std::size_t>(colour)];
    SETPAL(colour, s.red, s.green, s.blue);
  }
}

void SETPAL(int16_t colour, int16_t red, int16_t green, int16_t blue) {
  // The set-one-colour-register call exists on a VGA only; other adapters ignore it.
  if (CHECKVIDEO() != 2) return;
  const int c = low_byte(colour);
  if (c > 15) return;
  const int reg = c == kBrown ? kBrownRegister : c < 8 ? c : c + kBrightRegisterOffset;
  runtime::rt().machine().video.set_dac(reg, {low_byte(red), low_byte(green), low_byte(blue)});
}
