// The runtime's own prompts: the Ctrl-Break box, the stop prompt and the help window. They are small
// windows in the middle of the screen that restore what they cover when they close.
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/errors.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace runtime {

namespace {

constexpr uint8_t kPromptColour = 0x4F;  // bright white on red
constexpr uint8_t kHelpColour = 0x70;    // black on light grey
constexpr int kMaxInner = 76;
// A stop box holds its reason and the choice inside its frame on the 25 rows of the screen.
constexpr std::size_t kMaxReasonLines = 25 - 2 - 1;
constexpr std::string_view kChoice = "Press Esc to quit program, Enter to continue";

// Draws a double frame around the window's rectangle.
void frame(Screen& s, const Rect& r, uint8_t attr) {
  std::string top(static_cast<std::size_t>(r.cols), '\xCD'), bottom = top;
  top.front() = '\xC9';
  top.back() = '\xBB';
  bottom.front() = '\xC8';
  bottom.back() = '\xBC';
  s.show(r.row, r.col, top, attr);
  s.show(r.row + r.rows - 1, r.col, bottom, attr);
  for (int y = r.row + 1; y < r.row + r.rows - 1; ++y) {
    s.show(y, r.col, "\xBA", attr);
    s.show(y, r.col + r.cols - 1, "\xBA", attr);
  }
}

Rect centred_rect(int inner_width, int lines) {
  int cols = std::min(inner_width, kMaxInner) + 4;
  int rows = lines + 2;
  return {(25 - rows) / 2 + 1, (80 - cols) / 2 + 1, rows, cols};
}

}  // namespace

void Runtime::choice_box(const std::vector<std::string>& lines) {
  std::size_t width = 0;
  for (const std::string& l : lines) width = std::max(width, l.size());
  Rect r = centred_rect(static_cast<int>(width), static_cast<int>(lines.size()));
  Screen::Window w(screen_, r, kPromptColour);
  frame(screen_, r, kPromptColour);
  for (std::size_t i = 0; i < lines.size(); ++i)
    screen_.show(r.row + 1 + static_cast<int>(i), r.col + 2, std::string_view(lines[i]).substr(0, static_cast<std::size_t>(r.cols - 4)));
  screen_.hide_cursor();
  for (;;) {
    int k = read_key();
    if (k == key::kEsc || k == 279 || k == key::ctrl('q')) end_program(error::kUserStop);
    if (k == key::kEnter || k == key::kCtrlEnter) return;
  }
}

void Runtime::check_break() {
  if (in_break_box_ || !machine_.bios.take_break()) return;
  in_break_box_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{in_break_box_};
  choice_box({std::string(kChoice)});
}

void Runtime::stop(std::string_view text) {
  // The whole reason is shown, over as many lines as it needs, above the choice.
  std::string reason = "Program Stop  '";
  reason += text;
  reason += '\'';
  std::vector<std::string> lines = wrap(reason, kMaxInner);
  if (lines.size() > kMaxReasonLines) lines.resize(kMaxReasonLines);
  lines.emplace_back(kChoice);
  try {
    choice_box(lines);
  } catch (const ProgramEnd&) {
    report_failure(text);
    throw;
  }
}

void Runtime::help(std::string_view title, const std::vector<std::string>& lines) {
  std::size_t width = title.size() + 4;
  for (const std::string& l : lines) width = std::max(width, l.size());
  int shown = std::min(static_cast<int>(lines.size()), 19);
  Rect r = centred_rect(static_cast<int>(width), shown + 1);
  Screen::Window w(screen_, r, kHelpColour);
  frame(screen_, r, kHelpColour);
  std::string heading = " ";
  heading += title;
  heading += ' ';
  screen_.show(r.row, r.col + (r.cols - static_cast<int>(heading.size())) / 2, heading);
  for (int i = 0; i < shown; ++i)
    screen_.show(r.row + 1 + i, r.col + 2, std::string_view(lines[static_cast<std::size_t>(i)]).substr(0, static_cast<std::size_t>(r.cols - 4)));
  screen_.show(r.row + r.rows - 2, r.col + 2, "Press any key to return");
  screen_.hide_cursor();
  read_key();
}

}  // namespace runtime
