// Building the candidate bitmaps. Box-drawing characters are described by their arms, the other
// drawn shapes by their geometry; every candidate is a printable character.
#include "console/terminal/glyph_candidates.h"

#include <algorithm>
#include <optional>
#include <iterator>
#include <set>
#include <span>

#include "pc/box_drawing.h"
#include "pc/code_page_437.h"

namespace console {

namespace {

constexpr int kWidth = 8;

// Arms (up, right, down, left; 0 none, 1 light, 2 heavy) of the light and heavy box-drawing
// characters U+2500 to U+254B; the dashed lines U+2504 to U+250B are left out.
struct BoxCharacter {
  char32_t ch;
  pc::BoxArms arms;
};
constexpr BoxCharacter kBoxCharacters[] = {
    {U'─', {0, 1, 0, 1}}, {U'━', {0, 2, 0, 2}}, {U'│', {1, 0, 1, 0}}, {U'┃', {2, 0, 2, 0}},
    {U'┌', {0, 1, 1, 0}}, {U'┍', {0, 2, 1, 0}}, {U'┎', {0, 1, 2, 0}}, {U'┏', {0, 2, 2, 0}},
    {U'┐', {0, 0, 1, 1}}, {U'┑', {0, 0, 1, 2}}, {U'┒', {0, 0, 2, 1}}, {U'┓', {0, 0, 2, 2}},
    {U'└', {1, 1, 0, 0}}, {U'┕', {1, 2, 0, 0}}, {U'┖', {2, 1, 0, 0}}, {U'┗', {2, 2, 0, 0}},
    {U'┘', {1, 0, 0, 1}}, {U'┙', {1, 0, 0, 2}}, {U'┚', {2, 0, 0, 1}}, {U'┛', {2, 0, 0, 2}},
    {U'├', {1, 1, 1, 0}}, {U'┝', {1, 2, 1, 0}}, {U'┞', {2, 1, 1, 0}}, {U'┟', {1, 1, 2, 0}},
    {U'┠', {2, 1, 2, 0}}, {U'┡', {2, 2, 1, 0}}, {U'┢', {1, 2, 2, 0}}, {U'┣', {2, 2, 2, 0}},
    {U'┤', {1, 0, 1, 1}}, {U'┥', {1, 0, 1, 2}}, {U'┦', {2, 0, 1, 1}}, {U'┧', {1, 0, 2, 1}},
    {U'┨', {2, 0, 2, 1}}, {U'┩', {2, 0, 1, 2}}, {U'┪', {1, 0, 2, 2}}, {U'┫', {2, 0, 2, 2}},
    {U'┬', {0, 1, 1, 1}}, {U'┭', {0, 1, 1, 2}}, {U'┮', {0, 2, 1, 1}}, {U'┯', {0, 2, 1, 2}},
    {U'┰', {0, 1, 2, 1}}, {U'┱', {0, 1, 2, 2}}, {U'┲', {0, 2, 2, 1}}, {U'┳', {0, 2, 2, 2}},
    {U'┴', {1, 1, 0, 1}}, {U'┵', {1, 1, 0, 2}}, {U'┶', {1, 2, 0, 1}}, {U'┷', {1, 2, 0, 2}},
    {U'┸', {2, 1, 0, 1}}, {U'┹', {2, 1, 0, 2}}, {U'┺', {2, 2, 0, 1}}, {U'┻', {2, 2, 0, 2}},
    {U'┼', {1, 1, 1, 1}}, {U'┽', {1, 1, 1, 2}}, {U'┾', {1, 2, 1, 1}}, {U'┿', {1, 2, 1, 2}},
    {U'╀', {2, 1, 1, 1}}, {U'╁', {1, 1, 2, 1}}, {U'╂', {2, 1, 2, 1}}, {U'╃', {2, 1, 1, 2}},
    {U'╄', {2, 2, 1, 1}}, {U'╅', {1, 1, 2, 2}}, {U'╆', {1, 2, 2, 1}}, {U'╇', {2, 2, 1, 2}},
    {U'╈', {1, 2, 2, 2}}, {U'╉', {2, 1, 2, 2}}, {U'╊', {2, 2, 2, 1}}, {U'╋', {2, 2, 2, 2}},
    {U'╴', {0, 0, 0, 1}}, {U'╵', {1, 0, 0, 0}}, {U'╶', {0, 1, 0, 0}}, {U'╷', {0, 0, 1, 0}},
    {U'╸', {0, 0, 0, 2}}, {U'╹', {2, 0, 0, 0}}, {U'╺', {0, 2, 0, 0}}, {U'╻', {0, 0, 2, 0}},
    {U'╼', {0, 2, 0, 1}}, {U'╽', {1, 0, 2, 0}}, {U'╾', {0, 1, 0, 2}}, {U'╿', {2, 0, 1, 0}},
};

// The plain mode's frames: the light and the double lines of code page 437, which every console font
// that has box drawing has (2 is a double line, drawn as the heavy line a loaded frame glyph has).
constexpr BoxCharacter kPlainBoxCharacters[] = {
    {U'─', {0, 1, 0, 1}}, {U'│', {1, 0, 1, 0}}, {U'┌', {0, 1, 1, 0}}, {U'┐', {0, 0, 1, 1}},
    {U'└', {1, 1, 0, 0}}, {U'┘', {1, 0, 0, 1}}, {U'├', {1, 1, 1, 0}}, {U'┤', {1, 0, 1, 1}},
    {U'┬', {0, 1, 1, 1}}, {U'┴', {1, 1, 0, 1}}, {U'┼', {1, 1, 1, 1}}, {U'╡', {1, 0, 1, 2}},
    {U'╢', {2, 0, 2, 1}}, {U'╖', {0, 0, 2, 1}}, {U'╕', {0, 0, 1, 2}}, {U'╣', {2, 0, 2, 2}},
    {U'║', {2, 0, 2, 0}}, {U'╗', {0, 0, 2, 2}}, {U'╝', {2, 0, 0, 2}}, {U'╜', {2, 0, 0, 1}},
    {U'╛', {1, 0, 0, 2}}, {U'╞', {1, 2, 1, 0}}, {U'╟', {2, 1, 2, 0}}, {U'╚', {2, 2, 0, 0}},
    {U'╔', {0, 2, 2, 0}}, {U'╩', {2, 2, 0, 2}}, {U'╦', {0, 2, 2, 2}}, {U'╠', {2, 2, 2, 0}},
    {U'═', {0, 2, 0, 2}}, {U'╬', {2, 2, 2, 2}}, {U'╧', {1, 2, 0, 2}}, {U'╨', {2, 1, 0, 1}},
    {U'╤', {0, 2, 1, 2}}, {U'╥', {0, 1, 2, 1}}, {U'╙', {2, 1, 0, 0}}, {U'╘', {1, 2, 0, 0}},
    {U'╒', {0, 2, 1, 0}}, {U'╓', {0, 1, 2, 0}}, {U'╫', {2, 1, 2, 1}}, {U'╪', {1, 2, 1, 2}},
};

// Small capitals by the capital letter they are compared with. X has no small capital of its own;
// its letter comes from the base font as it is.
struct SmallCapital {
  char capital;
  char32_t ch;
};
constexpr SmallCapital kSmallCapitals[] = {
    {'A', U'ᴀ'}, {'B', U'ʙ'}, {'C', U'ᴄ'}, {'D', U'ᴅ'}, {'E', U'ᴇ'}, {'F', U'ꜰ'}, {'G', U'ɢ'},
    {'H', U'ʜ'}, {'I', U'ɪ'}, {'J', U'ᴊ'}, {'K', U'ᴋ'}, {'L', U'ʟ'}, {'M', U'ᴍ'}, {'N', U'ɴ'},
    {'O', U'ᴏ'}, {'P', U'ᴘ'}, {'Q', U'ꞯ'}, {'R', U'ʀ'}, {'S', U'ꜱ'}, {'T', U'ᴛ'}, {'U', U'ᴜ'},
    {'V', U'ᴠ'}, {'W', U'ᴡ'}, {'Y', U'ʏ'}, {'Z', U'ᴢ'},
};

// Of the base font's characters, the plain mode takes these besides printable ASCII: the shades.
constexpr char32_t kPlainShades[] = {U'░', U'▒'};

// The drawn shapes: the two ends of a rounded button, and the mouse pointer.
constexpr char32_t kRoundLeft = U'◖', kRoundRight = U'◗', kPointer = U'↖';

int heavy_last_row(int height) { return height == 14 ? 8 : 9; }

// A half disc `width` pixels wide and as high as the cell less `margin` rows above and below, its
// flat side on the cell's right edge (round side facing left) or on its left edge.
GlyphRows half_disc(bool round_left, int height, int width, int margin) {
  GlyphRows rows{};
  const double centre_x = round_left ? kWidth : 0, radius_y = height / 2.0 - margin;
  for (int y = margin; y < height - margin; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      double dx = (x + 0.5 - centre_x) / width, dy = (y + 0.5 - height / 2.0) / radius_y;
      if (dx * dx + dy * dy <= 1.0) rows[y] |= static_cast<uint8_t>(0x80 >> x);
    }
  }
  return rows;
}

// A pointer arrow pointing up and left: a wedge widening by a pixel a row from its tip at the
// top left, then a tail running down and to the right.
GlyphRows pointer_arrow(int height) {
  GlyphRows rows{};
  const int tip_row = 5, tip_column = 2, wedge_rows = 7;
  for (int i = 0; i < wedge_rows && tip_row + i < height; ++i)
    rows[tip_row + i] = static_cast<uint8_t>((0xFF << (7 - std::min(tip_column + i, 7))) & (0xFF >> tip_column));
  for (int i = 0; i < 3 && tip_row + wedge_rows + i < height; ++i)
    rows[tip_row + wedge_rows + i] = static_cast<uint8_t>(0xC0 >> (tip_column + 2 + i / 2));
  return rows;
}

GlyphRows inverted(const GlyphRows& g, int height) {
  GlyphRows out{};
  for (int r = 0; r < height; ++r) out[r] = static_cast<uint8_t>(~g[r]);
  return out;
}

// The rows holding ink, first and last; false for a blank glyph.
bool ink_rows(const GlyphRows& g, int height, int& first, int& last) {
  first = -1;
  for (int r = 0; r < height; ++r) {
    if (g[r] == 0) continue;
    if (first < 0) first = r;
    last = r;
  }
  return first >= 0;
}

}  // namespace

std::vector<GlyphCandidate> glyph_candidates(const ConsoleFont* base, int height, GlyphMode mode) {
  const bool plain = mode == GlyphMode::kPlain;
  std::vector<GlyphCandidate> out;
  GlyphRows blank{}, full{};
  for (int r = 0; r < height; ++r) full[r] = 0xFF;
  // In the plain mode a full cell is a blank one with the colours swapped: a space is in every font.
  out.push_back({U' ', blank, std::nullopt, 0});
  if (!plain) out.push_back({U'█', full, std::nullopt, 0});
  for (const BoxCharacter& b : plain ? std::span<const BoxCharacter>(kPlainBoxCharacters)
                                     : std::span<const BoxCharacter>(kBoxCharacters))
    out.push_back({b.ch, pc::draw_box_piece(b.arms, height, heavy_last_row(height)), std::nullopt, 0});
  // Half circles of a few sizes: any of them reads as a rounded end. The plain mode shows a rounded
  // end as a square one: a full cell where the disc is, a blank one where its corners are lit.
  for (int width : {6, 7, 8}) {
    for (int margin : {0, 1}) {
      for (bool round_left : {true, false}) {
        GlyphRows disc = half_disc(round_left, height, width, margin);
        if (plain) out.push_back({U' ', inverted(disc, height), std::nullopt, 0});
        else out.push_back({round_left ? kRoundLeft : kRoundRight, disc, std::nullopt, 0});
      }
    }
  }
  if (!plain) out.push_back({kPointer, pointer_arrow(height), std::nullopt, 0});
  if (base == nullptr) return out;
  int letter_top = 0, letter_bottom = 0;
  std::optional<GlyphRows> x = base->glyph(U'x');
  if (x && ink_rows(*x, height, letter_top, letter_bottom)) {
    for (const SmallCapital& s : kSmallCapitals) {
      std::optional<GlyphRows> capital = base->glyph(static_cast<char32_t>(s.capital));
      int first = 0, last = 0;
      const char32_t shown = plain ? static_cast<char32_t>(s.capital - 'A' + 'a') : s.ch;
      if (capital && ink_rows(*capital, height, first, last))
        out.push_back({shown, *capital, std::make_pair(first, last), letter_top});
    }
  }
  // The base font's code page 437 characters (all printable: the control codes are glyphs too); its
  // other letters (Cyrillic, Greek) would only stand in for Latin ones they happen to resemble.
  auto taken = [plain](char32_t ch) {
    if (!plain) return true;
    return (ch > U' ' && ch < 0x7F) || std::find(std::begin(kPlainShades), std::end(kPlainShades), ch) != std::end(kPlainShades);
  };
  std::set<GlyphRows> seen;
  for (int code = 0; code < 256; ++code) {
    char32_t ch = pc::cp437_to_unicode(static_cast<uint8_t>(code));
    if (!taken(ch)) continue;
    std::optional<GlyphRows> rows = base->glyph(ch);
    if (rows && seen.insert(*rows).second) out.push_back({ch, *rows, std::nullopt, 0});
  }
  return out;
}

bool is_glyph_candidate(char32_t c) {
  // A character of code page 437 as the screen shows it (never a control code).
  if (auto code = pc::unicode_to_cp437(c); code && pc::cp437_to_unicode(*code) == c) return true;
  if (c == kRoundLeft || c == kRoundRight || c == kPointer) return true;
  for (const BoxCharacter& b : kBoxCharacters)
    if (b.ch == c) return true;
  for (const SmallCapital& s : kSmallCapitals)
    if (s.ch == c) return true;
  return false;
}

std::optional<pc::BoxArms> box_arms(char32_t c) {
  for (const BoxCharacter& b : kBoxCharacters)
    if (b.ch == c) return b.arms;
  for (const BoxCharacter& b : kPlainBoxCharacters)
    if (b.ch == c) return b.arms;
  return std::nullopt;
}

char small_capital_letter(char32_t c) {
  for (const SmallCapital& s : kSmallCapitals)
    if (s.ch == c) return static_cast<char>(s.capital - 'A' + 'a');
  return 0;
}

}  // namespace console
