// The mouse driver's functions and the pointer overlay.
#include "pc/mouse_driver.h"

#include <algorithm>
#include <utility>

namespace pc {

uint16_t MouseDriver::reset() {
  if (!installed_) return 0;
  // Hidden, and one show() away from visible.
  show_counter_ = -1;
  min_x_ = 0, max_x_ = kWidth - 1, min_y_ = 0, max_y_ = kHeight - 1;
  x_ = kWidth / 2, y_ = kHeight / 2;
  screen_mask_ = 0x77FF, cursor_mask_ = 0x7700;
  // Only the held state survives, because a reset does not lift a finger; counts and press
  // positions return to zero.
  for (Button& b : buttons_) b = Button{b.down};
  return 0xFFFF;
}

void MouseDriver::show() {
  // Stopping at 0 means extra shows are not saved up, whereas hides nest: after two hides from 0,
  // two shows are needed.
  if (installed_ && show_counter_ < 0) ++show_counter_;
}

void MouseDriver::hide() {
  if (installed_) --show_counter_;
}

MouseDriver::Position MouseDriver::position() const {
  if (!installed_) return {};
  Position p{static_cast<int16_t>(x_), static_cast<int16_t>(y_), 0};
  for (int i = 0; i < kButtons; ++i)
    if (buttons_[i].down) p.buttons = static_cast<uint16_t>(p.buttons | 1u << i);
  return p;
}

void MouseDriver::set_position(int x, int y) {
  if (!installed_) return;
  x_ = x, y_ = y;
  clamp();
}

MouseDriver::Presses MouseDriver::presses(int button) {
  if (!installed_ || button < 0 || button >= kButtons) return {};
  Button& b = buttons_[button];
  // Copied before the count is cleared. The position is that of the last press, but the button
  // bits are those held now.
  Presses p{b.count, b.x, b.y, position().buttons};
  b.count = 0;
  return p;
}

void MouseDriver::set_horizontal_range(int min, int max) {
  if (!installed_) return;
  // std::clamp needs its lower bound not above the upper, so reversed limits are swapped before
  // clamp() uses them.
  if (min > max) std::swap(min, max);
  min_x_ = std::clamp(min, 0, kWidth - 1), max_x_ = std::clamp(max, 0, kWidth - 1);
  clamp();
}

void MouseDriver::set_vertical_range(int min, int max) {
  if (!installed_) return;
  if (min > max) std::swap(min, max);
  min_y_ = std::clamp(min, 0, kHeight - 1), max_y_ = std::clamp(max, 0, kHeight - 1);
  clamp();
}

void MouseDriver::set_text_pointer(uint16_t screen_mask, uint16_t cursor_mask) {
  if (!installed_) return;
  screen_mask_ = screen_mask;
  cursor_mask_ = cursor_mask;
}

void MouseDriver::clamp() {
  x_ = std::clamp(x_, min_x_, max_x_);
  y_ = std::clamp(y_, min_y_, max_y_);
}

// The cell's top left unit stands for it: row 3 becomes y = 24, which pointer_row() divides back
// to 3.
void MouseDriver::move_to_cell(int row, int col) { move_to(col * kUnitsPerCell, row * kUnitsPerCell); }

void MouseDriver::move_to(int x, int y) {
  x_ = x, y_ = y;
  clamp();
}

void MouseDriver::press_button(int button) {
  if (button < 0 || button >= kButtons) return;
  Button& b = buttons_[button];
  b.down = true;
  // Stops at 65535, since wrapping to 0 would read as no press at all.
  if (b.count < 0xFFFF) ++b.count;
  b.x = static_cast<int16_t>(x_), b.y = static_cast<int16_t>(y_);
}

void MouseDriver::release_button(int button) {
  // Count and position stay, so a click that begins and ends between two queries is still
  // reported.
  if (button >= 0 && button < kButtons) buttons_[button].down = false;
}

Cell MouseDriver::through_pointer(Cell cell) const {
  auto word = static_cast<uint16_t>(cell.attr << 8 | cell.ch);
  // With the default masks a cell 0x0741 ('A' in attribute 07) stays 0x0741 after the AND and
  // becomes 0x7041 after the XOR: same character, colours swapped.
  word = static_cast<uint16_t>((word & screen_mask_) ^ cursor_mask_);
  return {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)};
}

}  // namespace pc
