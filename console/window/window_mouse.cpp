// The window-report to mouse-driver translation of the window console.
#include "console/window/window_mouse.h"

#include <SDL_mouse.h>

namespace console {

namespace {
// SDL counts the middle button before the right one, the driver after it. Other values give -1,
// including the 0 that move reports carry.
int driver_button(int sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 0;
    case SDL_BUTTON_RIGHT: return 1;
    case SDL_BUTTON_MIDDLE: return 2;
    default: return -1;
  }
}
}  // namespace

void feed_window_mouse(pc::MouseDriver& mouse, const Layout& layout, Size picture, const MouseReport& report) {
  const PicturePoint p = picture_point(layout, picture, report.x, report.y);
  mouse.move_to(p.x * pc::MouseDriver::kWidth / picture.width, p.y * pc::MouseDriver::kHeight / picture.height);
  const int button = driver_button(report.button);
  if (button < 0) return;
  // A press on the black border is ignored, but a release counts anywhere, so a drag that ends
  // outside the picture does not leave the button held.
  if (report.kind == MouseReport::kPress && p.inside) mouse.press_button(button);
  if (report.kind == MouseReport::kRelease) mouse.release_button(button);
}

}  // namespace console
