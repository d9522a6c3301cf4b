// Drawing of box-drawing pieces: each arm is a band from its cell edge across the other direction's
// line, so that lines meet without gaps or overhangs.
#include "pc/box_drawing.h"

#include <algorithm>

namespace pc {

namespace {
constexpr uint8_t kHeavyColumns = 0x3E, kLightColumns = 0x18;
constexpr int kHeavyFirstRow = 5, kLightRow = 7;
// Leftmost and rightmost pixel column of a vertical line of each weight (none counts as light).
constexpr int kFirstColumn[3] = {3, 3, 2}, kLastColumn[3] = {4, 4, 6};
}  // namespace

std::array<uint8_t, 16> draw_box_piece(BoxArms a, int height, int heavy_last_row) {
  std::array<uint8_t, 16> rows{};
  auto fill = [&rows, height](int top, int bottom, uint8_t columns) {
    for (int r = std::max(top, 0); r <= std::min(bottom, height - 1); ++r) rows[r] |= columns;
  };
  auto first_row = [](int weight) { return weight == 2 ? kHeavyFirstRow : kLightRow; };
  auto last_row = [heavy_last_row](int weight) { return weight == 2 ? heavy_last_row : kLightRow; };
  auto columns = [](int weight) { return weight == 2 ? kHeavyColumns : kLightColumns; };
  const int horizontal = std::max(a.left, a.right), vertical = std::max(a.up, a.down);
  // A vertical arm runs to the far side of the horizontal line (or to the centre row without one).
  if (a.up) fill(0, last_row(horizontal), columns(a.up));
  if (a.down) fill(first_row(horizontal), height - 1, columns(a.down));
  // A horizontal arm runs to the far side of the vertical line (or to the centre without one).
  if (a.left) fill(first_row(a.left), last_row(a.left), static_cast<uint8_t>(0xFF << (7 - kLastColumn[vertical])));
  if (a.right) fill(first_row(a.right), last_row(a.right), static_cast<uint8_t>(0xFF >> kFirstColumn[vertical]));
  return rows;
}

}  // namespace pc
