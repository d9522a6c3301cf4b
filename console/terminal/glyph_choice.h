// The Unicode character a terminal shows for a code of the adapter's character generator. A terminal
// cannot load glyphs, so a redefined glyph is shown as the candidate character whose bitmap is
// nearest to it, drawn either as it is or with foreground and background swapped
// (a button end whose corners are lit is a half disc in the other colour). It only chooses
// characters; it never draws.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "console/picture/console_font.h"
#include "console/terminal/glyph_candidates.h"
#include "console/terminal/glyph_mode.h"
#include "pc/text_adapter.h"

namespace console {

struct GlyphLook {
  char32_t ch = U' ';
  bool inverse = false;  // shown with the cell's foreground and background colours swapped
  bool operator==(const GlyphLook&) const = default;
};

// A glyph's rows with the rows below a cell of `height` blank: all that is shown of it.
GlyphRows within_cell(GlyphRows rows, int height);

class GlyphChoice {
 public:
  // Candidates of `mode` at a cell height of `height` rows; `base` (may be null) adds the base font's own.
  GlyphChoice(const ConsoleFont* base, int height, GlyphMode mode);

  // A standard glyph shows its code page 437 character. A loaded glyph shows the nearest candidate;
  // when none comes near, the character of its code, whose meaning the program relies on.
  GlyphLook choose(uint8_t code, const pc::Glyph& glyph);
  // The nearest candidate to a glyph's rows (cut to the cell height); nullopt when none comes near.
  std::optional<GlyphLook> nearest(const GlyphRows& rows);

 private:
  // The pixels, and every pixel on or next to one of them, eight rows to a word, so that a
  // comparison counts bits a word at a time; and how many pixels are lit.
  struct Bitmap {
    uint64_t ink[2], near[2];
    int lit;
  };
  struct Candidate {
    GlyphCandidate candidate;
    Bitmap plain, inverse;
  };
  Bitmap bitmap(const GlyphRows& rows) const;
  int distance(const Bitmap& a, const Bitmap& b) const;

  int height_;
  std::vector<Candidate> candidates_;
  // By bitmap, nothing when no candidate came near: a glyph loaded again costs nothing.
  std::map<GlyphRows, std::optional<GlyphLook>> chosen_;
};

}  // namespace console
