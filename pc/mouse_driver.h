// The mouse driver of the emulated PC: the int 33h functions the mouse services call (0 reset, 1 and
// 2 show and hide, 3 position and buttons, 4 set position, 5 press information, 7 and 8 horizontal
// and vertical range, 0Ah text pointer) over the events a console feeds it in text cells. Positions
// are the driver's virtual units, 8 per cell in both directions (640 x 200 for 80 x 25). The pointer
// is a software text pointer: the cell under it is shown ANDed with the screen mask and XORed with the
// cursor mask, as an overlay; the adapter's cells are never written. Pure state, no I/O.
#pragma once
#include <array>
#include <cstdint>

#include "pc/text_adapter.h"

namespace pc {

class MouseDriver {
 public:
  static constexpr int kButtons = 3;       // driver buttons 0 left, 1 right, 2 middle
  static constexpr int kUnitsPerCell = 8;
  static constexpr int kWidth = TextAdapter::kCols * kUnitsPerCell;   // 640
  static constexpr int kHeight = TextAdapter::kRows * kUnitsPerCell;  // 200

  struct Position {  // function 3
    int16_t x = 0, y = 0;
    uint16_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
  };
  struct Presses {  // function 5
    uint16_t count = 0;
    int16_t x = 0, y = 0;
    uint16_t buttons = 0;
  };

  // Whether a driver is loaded at all; without one every function answers zeros and does nothing.
  void set_installed(bool installed) { installed_ = installed; }
  bool installed() const { return installed_; }

  // --- int 33h ---
  // Function 0: resets pointer, ranges, counters and masks; answers 0xFFFF when installed, else 0.
  uint16_t reset();
  void show();  // function 1: the show counter goes up, never above 0 (shown)
  void hide();  // function 2: the show counter goes down
  Position position() const;
  void set_position(int x, int y);  // function 4, kept inside the ranges
  // Function 5 for driver button 0-2: presses since the last call for that button (the call resets
  // the count) and the position of the last one. Another button number answers zeros.
  Presses presses(int button);
  void set_horizontal_range(int min, int max);  // function 7
  void set_vertical_range(int min, int max);    // function 8
  void set_text_pointer(uint16_t screen_mask, uint16_t cursor_mask);  // function 0Ah, software

  // --- the hardware, as a console reports it: in 0-based text cells, or in virtual units (a console
  // that knows where within a cell the pointer is) ---
  void move_to_cell(int row, int col);
  void move_to(int x, int y);
  void press_button(int button);    // at the present position
  void release_button(int button);

  // --- the pointer as shown ---
  bool pointer_visible() const { return installed_ && show_counter_ == 0; }
  int pointer_row() const { return y_ / kUnitsPerCell; }
  int pointer_col() const { return x_ / kUnitsPerCell; }
  // The cell as seen through the pointer's masks (high byte attribute, low byte character).
  Cell through_pointer(Cell cell) const;
  uint16_t screen_mask() const { return screen_mask_; }
  uint16_t cursor_mask() const { return cursor_mask_; }

 private:
  struct Button {
    bool down = false;
    uint16_t count = 0;
    int16_t x = 0, y = 0;
  };
  void clamp();

  bool installed_ = false;
  int show_counter_ = -1;
  int x_ = kWidth / 2, y_ = kHeight / 2;
  int min_x_ = 0, max_x_ = kWidth - 1, min_y_ = 0, max_y_ = kHeight - 1;
  uint16_t screen_mask_ = 0x77FF, cursor_mask_ = 0x7700;
  std::array<Button, kButtons> buttons_{};
};

}  // namespace pc
