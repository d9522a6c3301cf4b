// How the sixteen text colours of the emulated adapter become terminal colours: the split of a PC
// attribute, the nearest colour a terminal with a fixed set of 8, 16 or 256 colours has, and the look
// (terminal colours and video attributes) of each attribute. Pure functions of the colours the
// adapter shows and of what the terminal can do; it never talks to the terminal.
#pragma once
#include <array>
#include <cstdint>

#include "pc/text_adapter.h"

namespace console {

// A PC attribute: foreground 0..15 in the low nibble, background 0..7 in bits 4-6, blink in bit 7.
struct AttributeParts {
  int foreground = 7;
  int background = 0;
  bool blink = false;
  bool operator==(const AttributeParts&) const = default;
};
AttributeParts split_attribute(uint8_t attr);

// What the terminal can show, from the richest to the plainest.
enum class ColourMode {
  kDirect,      // any 24-bit colour: a colour number is 0xRRGGBB
  kPalette,     // the terminal's colours can be redefined: sixteen of its slots take the adapter's colours
  kCube256,     // the xterm 256-colour set, of which the fixed colours 16..255 are used
  kSixteen,     // the 16 ANSI colours
  kEight,       // the 8 ANSI colours, bright foregrounds by bold
  kMonochrome,  // no colours: reverse and bold only
};
ColourMode choose_colour_mode(int colours, bool can_change, bool direct);

// A DAC component (0..63) as 0..255 and as the 0..1000 of a terminal colour definition.
int to_eight_bits(uint8_t six_bits);
int to_per_mille(uint8_t six_bits);

// The nearest fixed colour: of 16..255 in the 256-colour set, of the 16 (or first 8) ANSI colours
// with their conventional PC shades.
int nearest_of_256(pc::Rgb colour);
// A colour 16..255 of the xterm 256-colour set as the set defines it, each component 0..1000 (as a
// terminal colour definition takes it).
std::array<int, 3> xterm_colour_per_mille(int index);
int nearest_of_16(pc::Rgb colour);
int nearest_of_8(pc::Rgb colour);

// How one attribute is drawn: terminal colour numbers (unused in monochrome) and video attributes.
struct CellLook {
  int foreground = 0;
  int background = 0;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool operator==(const CellLook&) const = default;
};

// The looks of all 256 attributes for the colours the adapter currently shows.
class ColourMap {
 public:
  // In palette mode text colour i is drawn in terminal slot palette_base + i.
  ColourMap(ColourMode mode, int palette_base);
  void update(const std::array<pc::Rgb, 16>& colours);
  const CellLook& look(uint8_t attr) const { return looks_[attr]; }
  ColourMode mode() const { return mode_; }
  int palette_slot(int colour) const { return palette_base_ + colour; }

 private:
  ColourMode mode_;
  int palette_base_;
  std::array<CellLook, 256> looks_{};
};

}  // namespace console
