// Where the picture of the screen goes in the window: enlarged by the largest whole factor that
// fits, centred, the rest of the window black (letterboxed), so that the 80 x 25 screen keeps its
// shape and every pixel of the picture is a square of pixels of the window. And the way back: a
// point of the window as a pixel of the picture. Pure arithmetic; it knows no window system.
#pragma once
#include <optional>

namespace console {

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Layout {
  int scale = 1;  // window pixels per picture pixel, in both directions
  int x = 0, y = 0;  // the picture's top left corner in the window
  bool operator==(const Layout&) const = default;
};

// The largest factor up to `largest` at which the picture fits in `room`, at least 1.
int fitting_scale(Size room, Size picture, int largest);

// The picture placed in a window of `window` size: as large as fits (at least 1x), centred.
Layout fit(Size window, Size picture);

// A point of the window as a pixel of the picture, clamped to its edge; `inside` tells whether
// the point was on the picture at all.
struct PicturePoint {
  int x = 0, y = 0;
  bool inside = false;
  bool operator==(const PicturePoint&) const = default;
};
PicturePoint picture_point(const Layout& layout, Size picture, int x, int y);

}  // namespace console
