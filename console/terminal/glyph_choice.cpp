// The nearest-bitmap choice of a character for each loaded glyph. Two bitmaps are compared by the
// pixels that differ plus, counted twice, the lit pixels of either that have no lit pixel of the
// other next to them: a stroke one pixel aside costs little, a stroke that is missing costs much.
#include "console/terminal/glyph_choice.h"

#include <cstdlib>

#include "pc/code_page_437.h"

namespace console {

namespace {

// A candidate further than this from the glyph does not stand for it.
constexpr int kFarthest = 24;
// Swapping the colours is a little less faithful than drawing as the glyph is, when both fit.
constexpr int kInversePenalty = 1;

// Every pixel on or next to a lit one lit.
GlyphRows widened(const GlyphRows& g, int height) {
  GlyphRows out{};
  for (int r = 0; r < height; ++r) {
    unsigned row = g[r];
    if (r > 0) row |= g[r - 1];
    if (r + 1 < height) row |= g[r + 1];
    out[r] = static_cast<uint8_t>(row | row << 1 | row >> 1);
  }
  return out;
}

GlyphRows inverted(const GlyphRows& g, int height) {
  GlyphRows out{};
  for (int r = 0; r < height; ++r) out[r] = static_cast<uint8_t>(~g[r]);
  return out;
}

// The glyph's rows with ink (first..last) stretched onto rows to.first..to.second. A small capital is
// shorter than the capital it is compared with, so its rows are repeated, never dropped, and no bar
// of a letter gets lost. A blank glyph stays blank.
GlyphRows stretched(const GlyphRows& g, int height, std::pair<int, int> to) {
  int first = -1, last = -1;
  for (int r = 0; r < height; ++r)
    if (g[r] != 0) {
      if (first < 0) first = r;
      last = r;
    }
  GlyphRows out{};
  if (first < 0) return out;
  const int from_span = last - first, to_span = to.second - to.first;
  for (int r = to.first; r <= to.second; ++r)
    out[r] = g[first + (to_span == 0 ? 0 : ((r - to.first) * from_span * 2 + to_span) / (2 * to_span))];
  return out;
}

// The set bits of a word, counted in registers: std::popcount becomes a library call on processors
// without a popcount instruction, which the program's baseline must run on, and the search of the
// candidates counts bits a few hundred thousand times at start.
int bits_set(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<int>((x * 0x0101010101010101u) >> 56);
}

// Rows 0-7 in the first word, rows 8-15 in the second; rows below the cell height are blank.
void pack(const GlyphRows& rows, int height, uint64_t (&words)[2]) {
  words[0] = words[1] = 0;
  for (int r = 0; r < height; ++r) words[r / 8] |= static_cast<uint64_t>(rows[r]) << (8 * (r % 8));
}

}  // namespace

GlyphChoice::Bitmap GlyphChoice::bitmap(const GlyphRows& rows) const {
  Bitmap b;
  pack(rows, height_, b.ink);
  pack(widened(rows, height_), height_, b.near);
  b.lit = bits_set(b.ink[0]) + bits_set(b.ink[1]);
  return b;
}

int GlyphChoice::distance(const Bitmap& a, const Bitmap& b) const {
  int d = 0;
  for (int w = 0; w < 2; ++w)
    d += bits_set(a.ink[w] ^ b.ink[w]) + 2 * bits_set(a.ink[w] & ~b.near[w]) + 2 * bits_set(b.ink[w] & ~a.near[w]);
  return d;
}

GlyphChoice::GlyphChoice(const ConsoleFont* base, int height, GlyphMode mode) : height_(height) {
  for (GlyphCandidate& c : glyph_candidates(base, height, mode)) {
    Bitmap plain = bitmap(c.rows), inverse = bitmap(inverted(c.rows, height));
    candidates_.push_back({std::move(c), plain, inverse});
  }
}

GlyphRows within_cell(GlyphRows rows, int height) {
  for (int r = height; r < 16; ++r) rows[r] = 0;
  return rows;
}

GlyphLook GlyphChoice::choose(uint8_t code, const pc::Glyph& glyph) {
  const GlyphLook own{pc::cp437_to_unicode(code), false};
  if (glyph.standard) return own;
  return nearest(glyph.rows).value_or(own);
}

std::optional<GlyphLook> GlyphChoice::nearest(const GlyphRows& loaded) {
  const GlyphRows rows = within_cell(loaded, height_);
  if (auto it = chosen_.find(rows); it != chosen_.end()) return it->second;
  GlyphLook best{0, false};
  int best_distance = kFarthest + 1;
  const Bitmap as_loaded = bitmap(rows);
  int top = 0;
  while (top < height_ && rows[top] == 0) ++top;
  for (const Candidate& c : candidates_) {
    if (c.candidate.ink && top < c.candidate.letter_top) continue;
    const Bitmap shape = c.candidate.ink ? bitmap(stretched(rows, height_, *c.candidate.ink)) : as_loaded;
    // Two bitmaps differ in at least as many pixels as their counts of lit pixels do, so a
    // candidate that cannot come nearer than the best so far is not compared at all.
    if (std::abs(shape.lit - c.plain.lit) < best_distance) {
      int d = distance(shape, c.plain);
      if (d < best_distance) {
        best_distance = d;
        best = {c.candidate.ch, false};
      }
    }
    // The candidate's ground in the cell's foreground colour and its ink in the background colour.
    if (std::abs(shape.lit - c.inverse.lit) + kInversePenalty < best_distance) {
      int d = distance(shape, c.inverse) + kInversePenalty;
      if (d < best_distance) {
        best_distance = d;
        best = {c.candidate.ch, true};
      }
    }
  }
  // Remembered even when nothing fits, so the search runs once per bitmap.
  std::optional<GlyphLook> found = best.ch == 0 ? std::nullopt : std::optional<GlyphLook>(best);
  chosen_.emplace(rows, found);
  return found;
}

}  // namespace console
