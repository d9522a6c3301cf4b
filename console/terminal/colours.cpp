// Attribute split, nearest terminal colours and the per-attribute looks of the terminal console.
#include "console/terminal/colours.h"

namespace console {

namespace {

struct Rgb8 {
  int r, g, b;
};

Rgb8 eight_bit(pc::Rgb c) { return {to_eight_bits(c.r), to_eight_bits(c.g), to_eight_bits(c.b)}; }

// Squared distance weighted by how strongly the eye tells the components apart, with the red and
// blue weights shifted by the mean red level (a cheap stand-in for a perceptual distance).
long distance(Rgb8 a, Rgb8 b) {
  long mean_red = (a.r + b.r) / 2;
  long dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return ((512 + mean_red) * dr * dr >> 8) + 4 * dg * dg + ((767 - mean_red) * db * db >> 8);
}

// The ANSI colours in the shades of the PC's own sixteen colours, in ANSI order (red before blue):
// a terminal that keeps the conventional palette then shows the standard PC colours exactly.
constexpr Rgb8 kAnsi[16] = {{0, 0, 0},      {170, 0, 0},    {0, 170, 0},    {170, 85, 0},
                            {0, 0, 170},    {170, 0, 170},  {0, 170, 170},  {170, 170, 170},
                            {85, 85, 85},   {255, 85, 85},  {85, 255, 85},  {255, 255, 85},
                            {85, 85, 255},  {255, 85, 255}, {85, 255, 255}, {255, 255, 255}};

int nearest_ansi(pc::Rgb colour, int count) {
  Rgb8 c = eight_bit(colour);
  int best = 0;
  for (int i = 1; i < count; ++i)
    if (distance(c, kAnsi[i]) < distance(c, kAnsi[best])) best = i;
  return best;
}

// The fixed part of the xterm 256-colour set: a 6 x 6 x 6 cube from 16, a grey ramp from 232.
Rgb8 xterm_colour(int index) {
  static constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  if (index >= 232) {
    int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
  }
  int n = index - 16;
  return {kLevels[n / 36], kLevels[n / 6 % 6], kLevels[n % 6]};
}

int luminance(pc::Rgb colour) {
  Rgb8 c = eight_bit(colour);
  return (299 * c.r + 587 * c.g + 114 * c.b) / 1000;
}

}  // namespace

AttributeParts split_attribute(uint8_t attr) { return {attr & 0x0F, (attr >> 4) & 0x07, (attr & 0x80) != 0}; }

ColourMode choose_colour_mode(int colours, bool can_change, bool direct) {
  if (colours < 8) return ColourMode::kMonochrome;
  if (direct) return ColourMode::kDirect;
  if (can_change && colours >= 16) return ColourMode::kPalette;
  if (colours >= 256) return ColourMode::kCube256;
  if (colours >= 16) return ColourMode::kSixteen;
  return ColourMode::kEight;
}

int to_eight_bits(uint8_t six_bits) { return ((six_bits & 63) * 255 + 31) / 63; }
int to_per_mille(uint8_t six_bits) { return ((six_bits & 63) * 1000 + 31) / 63; }

int nearest_of_256(pc::Rgb colour) {
  Rgb8 c = eight_bit(colour);
  int best = 16;
  for (int i = 17; i < 256; ++i)
    if (distance(c, xterm_colour(i)) < distance(c, xterm_colour(best))) best = i;
  return best;
}

std::array<int, 3> xterm_colour_per_mille(int index) {
  Rgb8 c = xterm_colour(index);
  auto per_mille = [](int v) { return (v * 1000 + 127) / 255; };
  return {per_mille(c.r), per_mille(c.g), per_mille(c.b)};
}

int nearest_of_16(pc::Rgb colour) { return nearest_ansi(colour, 16); }
int nearest_of_8(pc::Rgb colour) { return nearest_ansi(colour, 8); }

ColourMap::ColourMap(ColourMode mode, int palette_base) : mode_(mode), palette_base_(palette_base) {}

void ColourMap::update(const std::array<pc::Rgb, 16>& colours) {
  // Terminal colour of each text colour, as foreground and as background.
  std::array<int, 16> fore{}, back{};
  std::array<bool, 16> bold{};
  for (int i = 0; i < 16; ++i) {
    const pc::Rgb& c = colours[i];
    switch (mode_) {
      case ColourMode::kDirect:
        fore[i] = back[i] = to_eight_bits(c.r) << 16 | to_eight_bits(c.g) << 8 | to_eight_bits(c.b);
        break;
      case ColourMode::kPalette: fore[i] = back[i] = palette_slot(i); break;
      case ColourMode::kCube256: fore[i] = back[i] = nearest_of_256(c); break;
      case ColourMode::kSixteen: fore[i] = back[i] = nearest_of_16(c); break;
      case ColourMode::kEight: {
        int n = nearest_of_16(c);
        fore[i] = n & 7;
        bold[i] = n >= 8;
        back[i] = nearest_of_8(c);
        break;
      }
      case ColourMode::kMonochrome: bold[i] = luminance(c) > 180; break;
    }
  }
  for (int attr = 0; attr < 256; ++attr) {
    AttributeParts p = split_attribute(static_cast<uint8_t>(attr));
    CellLook& look = looks_[attr];
    look = {fore[p.foreground], back[p.background], bold[p.foreground], p.blink, false};
    if (mode_ == ColourMode::kMonochrome) {
      // Dark text on a lighter ground is shown reversed; bright text on a dark ground in bold.
      look.reverse = luminance(colours[p.background]) > luminance(colours[p.foreground]);
      look.bold = bold[p.foreground] && !look.reverse;
    }
  }
}

}  // namespace console
