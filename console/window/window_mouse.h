// Turns the window's mouse reports (a place in window pixels, presses and releases of SDL's
// buttons) into events of the emulated mouse driver: the pointer moves to the place in the
// driver's virtual units (8 a cell both ways, so a cell of 8 x 16 pixels has 1 unit a pixel across
// and half one down), then the button goes down or up. SDL numbers buttons 1 left, 2 middle,
// 3 right; the driver 0 left, 1 right, 2 middle; other buttons are none of its. On the black
// border beside the picture the pointer stays at the screen's edge, and a press there is no press
// on the screen. Pure: it neither reads the window nor knows the program.
#pragma once
#include "console/window/window_layout.h"
#include "pc/mouse_driver.h"

namespace console {

struct MouseReport {
  enum Kind { kMove, kPress, kRelease } kind = kMove;
  int x = 0, y = 0;  // window pixels
  int button = 0;    // SDL's button number, for presses and releases
};

void feed_window_mouse(pc::MouseDriver& mouse, const Layout& layout, Size picture, const MouseReport& report);

}  // namespace console
