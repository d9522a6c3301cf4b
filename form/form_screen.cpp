// Draws the update form cell for cell. The blank areas cover everything outside the browse's list
// and card boxes except two strips, where the browse's title and locator line stay visible.
#include "form/form_screen.h"

#include <string>
#include <vector>

#include "core/globals.h"

namespace {

constexpr uint8_t kTitleColour = 0x4F;   // bright white on red
constexpr uint8_t kLetterColour = 0x4E;  // yellow on red
constexpr uint8_t kEdgeColour = 0x41;    // blue on red
constexpr uint8_t kSelectedColour = 0x71;  // blue on light grey
constexpr char kLeftEdge = '\xB5', kRightEdge = '\xC6';

// Rows and columns count from 1 within the form window and sizes are in cells: {5, 77, 15, 4}
// covers rows 5 to 19, columns 77 to 80.
struct Area {
  int row, col, rows, cols;
};
// Together these leave only rows 5 to 17, columns 4 to 76 untouched. The third and fourth overlap
// nothing, while the second also closes the right end of rows 18 and 19.
constexpr Area kBlankAreas[] = {{1, 1, 4, 80}, {5, 77, 15, 4}, {5, 1, 13, 3}, {18, 1, 2, 78}, {20, 1, 2, 80}};
// Both strips lie inside the first blank area, so draw_form has to save and restore them. Each
// must stay one row high, because only its first row is saved.
constexpr Area kShowThrough[] = {{2, 26, 1, 30}, {4, 4, 1, 73}};

// The result is inner + 2 characters long, so an inner width of 78 spans the 80 columns of the
// form.
std::string line(char left, char fill, int inner, char right) {
  std::string s(static_cast<std::size_t>(inner) + 2, fill);
  s.front() = left;
  s.back() = right;
  return s;
}

// The field is as wide as its variable, so a longer member in the record widens the field on the
// screen too.
runtime::FieldDefinition text_field(const runtime::Screen::Window& w, int row, int col, std::span<char> variable,
                                    std::string_view picture = {}) {
  return {runtime::FieldKind::kNormal, w.row(row), w.col(col), static_cast<int>(variable.size()), 1, picture,
          kFormColour, kSelectedColour, variable};
}
// A marker has no width and no variable: it gives the entry cycle a stop with its own field
// number, not a place to type.
runtime::FieldDefinition marker(const runtime::Screen::Window& w, int row, int col, runtime::FieldKind kind) {
  return {kind, w.row(row), w.col(col), 0, 1, {}, kFormColour, kSelectedColour, {}};
}
// The span points into the string itself, which must therefore outlive the field definition.
template <std::size_t N>
std::span<char> bytes_of(runtime::FixedString<N>& s) {
  return {s.bytes, N};
}

}  // namespace

void draw_form(runtime::Screen& s, const runtime::Screen::Window& w) {
  // The strips are read before any blanking, since the loop after this one overwrites them.
  std::vector<std::vector<pc::Cell>> kept;
  for (const Area& a : kShowThrough) {
    std::vector<pc::Cell> cells;
    for (int c = a.col; c < a.col + a.cols; ++c) cells.push_back(s.cell(w.row(a.row), w.col(c)));
    kept.push_back(std::move(cells));
  }
  for (const Area& a : kBlankAreas)
    for (int r = a.row; r < a.row + a.rows; ++r)
      s.show(w.row(r), w.col(a.col), std::string(static_cast<std::size_t>(a.cols), ' '), kFormColour);
  for (std::size_t i = 0; i < kept.size(); ++i)
    for (std::size_t c = 0; c < kept[i].size(); ++c)
      s.put_cell(w.row(kShowThrough[i].row), w.col(kShowThrough[i].col + static_cast<int>(c)), kept[i][c]);

  // The frame comes after the blanking, which would otherwise erase it.
  s.show(w.row(1), w.col(1), line('\xC9', '\xCD', 78, '\xBB'), kFormColour);
  for (int r = 2; r <= 20; ++r) {
    s.show(w.row(r), w.col(1), "\xBA", kFormColour);
    s.show(w.row(r), w.col(80), "\xBA", kFormColour);
  }
  s.show(w.row(21), w.col(1), line('\xC8', '\xCD', 78, '\xBC'), kFormColour);

  // The red bar runs from column 18 to 62: 8 blanks, 30 columns for the status from column 26,
  // then 7 blanks.
  s.show(w.row(3), w.col(18), std::string(8, ' '), kTitleColour);
  s.show(w.row(3), w.col(56), std::string(7, ' '), kTitleColour);
  show_status(s, w);

  s.show(w.row(19), w.col(27), std::string(1, kLeftEdge), kEdgeColour);
  s.show(w.row(19), w.col(37), std::string(1, kRightEdge), kEdgeColour);
  s.show(w.row(19), w.col(46), std::string(1, kLeftEdge), kEdgeColour);
  s.show(w.row(19), w.col(55), std::string(1, kRightEdge), kEdgeColour);
  // Each button is drawn in adjoining pieces to change colour within the word: 28 to 36 for Ok, 47
  // to 54 for Cancel, between the edges.
  s.show(w.row(19), w.col(28), "   O", kTitleColour);
  s.show(w.row(19), w.col(32), "k", kLetterColour);
  s.show(w.row(19), w.col(33), "    ", kTitleColour);
  s.show(w.row(19), w.col(47), " C", kTitleColour);
  s.show(w.row(19), w.col(49), "ancel", kLetterColour);
  s.show(w.row(19), w.col(54), " ", kTitleColour);
}

// Nothing is cleared first, so the text itself has to cover the one shown before.
void show_status(runtime::Screen& s, const runtime::Screen::Window& w) {
  s.show(w.row(3), w.col(26), FORM_STATUS.view(), kTitleColour);
}

// The position in this list is the field number, counted from 1: LAST is 2, NOTES 11, the last two
// markers 12 and 13. Adding or moving an entry means changing the kField constants, which the
// rules compare with. The spans refer to the global LAS, so replacing its contents changes what
// the fields show at their next display.
std::vector<runtime::FieldDefinition> form_fields(const runtime::Screen::Window& w) {
  using runtime::FieldKind;
  return {
      marker(w, 3, 56, FieldKind::kPassThrough),
      text_field(w, 7, 46, bytes_of(LAS.LAST)),
      text_field(w, 8, 46, bytes_of(LAS.FIRST)),
      text_field(w, 9, 46, bytes_of(LAS.STREET)),
      text_field(w, 10, 46, bytes_of(LAS.CITY)),
      text_field(w, 10, 69, bytes_of(LAS.STATE)),
      text_field(w, 11, 46, bytes_of(LAS.ZIP)),
      text_field(w, 12, 46, bytes_of(LAS.PHONE1), kPhonePicture),
      text_field(w, 13, 46, bytes_of(LAS.PHONE2), kPhonePicture),
      text_field(w, 14, 46, bytes_of(LAS.FAX), kPhonePicture),
      text_field(w, 15, 46, bytes_of(LAS.NOTES)),
      marker(w, 15, 71, FieldKind::kPassThrough),
      marker(w, 15, 71, FieldKind::kConfirm),
  };
}

const HelpText& form_help() {
  // Built on the first call and kept until the program ends, so the returned reference stays valid
  // for nested forms as well.
  static const HelpText help{
      "Card form",
      {
          "Letters, digits         type over the text (Ins: insert)",
          "Left, Right, Home, End  move in the field",
          "Ctrl-Left, Ctrl-Right   previous / next word",
          "Backspace, Del          delete a character",
          "Enter, Tab, Down        next field; after Notes: store",
          "Up, Shift-Tab           previous field; Up in Last: leave",
          "Esc                     undo the typing in the field,",
          "                        else previous field",
          "Ctrl-Enter (F2)         store the card now",
          "F7                      leave without storing",
          "Alt-O                   store a copy, show the list",
          "Alt-C                   show the list over the form",
          "Deleting: Enter deletes the card, Esc keeps it",
          "F12                     save a picture of the screen",
          "In a terminal F2 stands for Ctrl-Enter, F7 for cancel",
      }};
  return help;
}
