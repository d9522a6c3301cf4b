// A runtime on the headless console with the mouse driver loaded and the mouse services started,
// and presses put straight into the driver (screen cells counted from 1).
#pragma once
#include <string>

#include "core/globals.h"
#include "headless_fixture.h"
#include "mouse/mouse.h"
#include "program/kestrova.h"

class MouseFixture : public HeadlessFixture {
 protected:
  MouseFixture() {
    reset_program();
    machine.mouse.set_installed(true);
    INITMSE();
  }
  ~MouseFixture() override { reset_program(); }

  // `times` presses (each with its release) of a driver button (0 left, 1 right, 2 middle).
  void press_at(int row, int col, int times = 1, int button = 0) {
    machine.mouse.move_to_cell(row - 1, col - 1);
    for (int i = 0; i < times; ++i) {
      machine.mouse.press_button(button);
      machine.mouse.release_button(button);
    }
  }
  // Writes text with one attribute at a screen position.
  void put(int row, int col, std::string_view text, uint8_t attr) { rt.screen().show(row, col, text, attr); }
};
