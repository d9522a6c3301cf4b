// The emulated PC as the runtime and the consoles share it: BIOS data area, text adapter and mouse
// driver. shown_cell() is what the screen shows: the adapter's cell, seen through the mouse pointer
// where the pointer is visible; consoles and screenshots render it, programs read the adapter.
#pragma once
#include "pc/bios_data.h"
#include "pc/mouse_driver.h"
#include "pc/text_adapter.h"

namespace pc {

struct Machine {
  BiosData bios;
  TextAdapter video;
  MouseDriver mouse;

  // 0-based row and column, as TextAdapter::cell.
  Cell shown_cell(int row, int col) const {
    Cell cell = video.cell(row, col);
    if (mouse.pointer_visible() && mouse.pointer_row() == row && mouse.pointer_col() == col)
      return mouse.through_pointer(cell);
    return cell;
  }
};

}  // namespace pc
