// Box-drawing pieces drawn into a character cell of 8 pixels by 14 or 16 rows: lines from the cell's
// edges to its centre, light (pixel columns 3-4, row 7) or heavy (columns 2-6, rows 5 to a given
// last row). Corners, tees and crossings join as the box-drawing characters of code page 437 and
// Unicode do. Pure function; it loads nothing into the adapter.
#pragma once
#include <array>
#include <cstdint>

namespace pc {

// Each arm: 0 none, 1 light, 2 heavy.
struct BoxArms {
  int up = 0, right = 0, down = 0, left = 0;
};

// Rows top to bottom, bit 7 the leftmost pixel; rows from `height` on are blank.
std::array<uint8_t, 16> draw_box_piece(BoxArms arms, int height, int heavy_last_row);

}  // namespace pc
