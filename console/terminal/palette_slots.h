// The sixteen terminal colour slots the console redefines when the terminal lets it, one per text
// colour of the adapter. Each slot's own colour is saved before its first change and restore() puts the
// saved colours back. No other slot is touched.
#pragma once
#include <array>
#include <optional>

#include "pc/text_adapter.h"

namespace console {

class PaletteSlots {
 public:
  explicit PaletteSlots(int first_slot) : first_slot_(first_slot) {}
  // Shows a DAC colour in the slot of text colour 0..15; a colour the slot already shows is not sent.
  void show(int colour, pc::Rgb rgb);
  // Puts the saved colours back; later calls do nothing until a slot is changed again.
  void restore();

 private:
  struct Saved {
    int r, g, b;
  };
  int first_slot_;
  std::array<std::optional<Saved>, 16> saved_{};
  std::array<std::optional<pc::Rgb>, 16> shown_{};
};

}  // namespace console
