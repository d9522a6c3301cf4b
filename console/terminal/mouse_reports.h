// Turns the mouse reports curses decodes from the terminal (a button state mask and a cell) into
// events of the emulated mouse driver: the pointer moves to the cell, then presses and releases.
// Curses numbers buttons 1 left, 2 middle, 3 right; the driver 0 left, 1 right, 2 middle. Wheel
// reports only move the pointer, and so do presses outside the 80 x 25 screen. Pure: it neither reads the terminal nor knows the program.
#pragma once
#include <cstdint>

#include "pc/mouse_driver.h"

namespace console {

// `state` is a curses mmask_t; row and column are 0-based terminal cells.
void feed_mouse_report(pc::MouseDriver& mouse, uint64_t state, int row, int col);

}  // namespace console
