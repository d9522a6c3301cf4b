// The window's layout arithmetic.
#include "console/window/window_layout.h"

#include <algorithm>
#include <limits>

namespace console {

namespace {
// floor(a / b) for a negative a too: a point left of or above the picture stays outside it.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace

int fitting_scale(Size room, Size picture, int largest) {
  if (picture.width <= 0 || picture.height <= 0) return 1;
  return std::clamp(std::min(room.width / picture.width, room.height / picture.height), 1, std::max(largest, 1));
}

Layout fit(Size window, Size picture) {
  Layout layout;
  layout.scale = fitting_scale(window, picture, std::numeric_limits<int>::max());
  // A window smaller than the picture shows its top left part.
  layout.x = std::max((window.width - picture.width * layout.scale) / 2, 0);
  layout.y = std::max((window.height - picture.height * layout.scale) / 2, 0);
  return layout;
}

PicturePoint picture_point(const Layout& layout, Size picture, int x, int y) {
  const int px = floor_div(x - layout.x, layout.scale), py = floor_div(y - layout.y, layout.scale);
  PicturePoint p;
  p.inside = px >= 0 && px < picture.width && py >= 0 && py < picture.height;
  p.x = std::clamp(px, 0, picture.width - 1);
  p.y = std::clamp(py, 0, picture.height - 1);
  return p;
}

}  // namespace console
