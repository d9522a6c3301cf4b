// The window's picture and its redraw of what changed.
#include "console/window/window_frame.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace console {

namespace {
constexpr int kRows = pc::TextAdapter::kRows, kCols = pc::TextAdapter::kCols;
constexpr uint8_t kBlinkBit = 0x80;
}  // namespace

// An empty optional compares unequal to whatever generation the adapter reports, which sends the
// next update down the full redraw path.
void WindowFrame::invalidate() { look_generation_.reset(); }

const WindowFrame::Changes& WindowFrame::update(const pc::Machine& machine, bool pointer_shown, bool blink_on) {
  const pc::TextAdapter& video = machine.video;
  std::string error;
  const ConsoleFont* font = base_font(video.character_height(), &error);
  if (font == nullptr) throw std::runtime_error(error);
  changes_ = Changes{};
  const int cell_height = video.character_height();
  // The height is compared as well because cell_height places every row, so a picture of another
  // height cannot be reused.
  if (look_generation_ != video.look_generation() || picture_.height != kRows * cell_height) {
    look_generation_ = video.look_generation();
    picture_ = screen_sized_picture(video);
    // An empty entry equals no view, so the loop below draws each cell into the new picture.
    drawn_.assign(kRows * kCols, std::nullopt);
    changes_.everything = true;
  }
  blinking_ = 0;
  for (int row = 0; row < kRows; ++row) {
    int first = kCols, last = -1;
    for (int col = 0; col < kCols; ++col) {
      const CellView view = cell_view(machine, row, col, pointer_shown, blink_on);
      // Counted before unchanged cells are skipped, so blinking_shown() stays right when nothing
      // is redrawn.
      if (view.cell.attr & kBlinkBit) ++blinking_;
      std::optional<CellView>& drawn = drawn_[row * kCols + col];
      if (drawn == view) continue;
      draw_cell(picture_, video, *font, row, col, view);
      drawn = view;
      first = std::min(first, col);
      last = col;
    }
    // One span runs from the first to the last changed cell, unchanged ones between included: with
    // 8-pixel cells, changes in columns 3 and 7 give x 24 and width 40.
    if (last >= 0 && !changes_.everything)
      changes_.rows.push_back({first * kCellWidth, row * cell_height, (last - first + 1) * kCellWidth, cell_height});
  }
  return changes_;
}

}  // namespace console
