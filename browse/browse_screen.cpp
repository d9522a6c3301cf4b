// Draws the browse screen cell for cell: double frame, title line, the "Find:" locator, the list box,
// the card box with the index-card outline and its two holder slots, the detail labels, and the four
// push buttons. Elements without a colour of their own are written in the window's colour.
#include "browse/browse_screen.h"

#include <string>
#include <string_view>

namespace {

constexpr std::string_view kProductName = "Kestrova";
constexpr std::string_view kMakersNotice = " Your card index";  // 16 columns
constexpr uint8_t kNoticeColour = 0x1B;   // light cyan on blue
constexpr uint8_t kFindColour = 0x1E;     // yellow on blue
constexpr uint8_t kSlotColour = 0x17;     // light grey on blue
constexpr uint8_t kCapColour = 0x41;      // blue on red
constexpr uint8_t kLabelColour = 0x4F;    // bright white on red
constexpr uint8_t kLetterColour = 0x4E;   // yellow on red
constexpr char kLeftCap = '\xB5', kRightCap = '\xC6';

// A horizontal line: left corner, `inner` fill characters, right corner.
std::string line(char left, char fill, int inner, char right) {
  std::string s(static_cast<std::size_t>(inner) + 2, fill);
  s.front() = left;
  s.back() = right;
  return s;
}

// A box of single lines from window row `top` to `bottom`, columns `left` to `right`.
void single_box(runtime::Screen& s, const runtime::Screen::Window& w, int top, int bottom, int left, int right) {
  s.show(w.row(top), w.col(left), line('\xDA', '\xC4', right - left - 1, '\xBF'));
  for (int r = top + 1; r < bottom; ++r) {
    s.show(w.row(r), w.col(left), "\xB3");
    s.show(w.row(r), w.col(right), "\xB3");
  }
  s.show(w.row(bottom), w.col(left), line('\xC0', '\xC4', right - left - 1, '\xD9'));
}

// A push button: caps at `left` and `right`, the label between them, and the columns from
// `accent_from` to `accent_to` of the label in yellow.
struct Button {
  int left, right;
  std::string_view label;
  int accent_from, accent_to;  // 0 when the label has no accent
};

void push_button(runtime::Screen& s, const runtime::Screen::Window& w, int row, const Button& b) {
  s.show(w.row(row), w.col(b.left), std::string(1, kLeftCap), kCapColour);
  s.show(w.row(row), w.col(b.right), std::string(1, kRightCap), kCapColour);
  s.show(w.row(row), w.col(b.left + 1), b.label, kLabelColour);
  if (b.accent_from > 0) {
    auto from = static_cast<std::size_t>(b.accent_from - b.left - 1);
    s.show(w.row(row), w.col(b.accent_from), b.label.substr(from, static_cast<std::size_t>(b.accent_to - b.accent_from + 1)),
           kLetterColour);
  }
}

struct Label {
  int row, col;
  std::string_view text;
};
constexpr Label kLabels[] = {
    {7, 40, "Last: "},      {8, 39, "First: "},     {9, 38, "Street: "}, {10, 40, "City: "},
    {10, 61, " State: "},   {11, 36, "Zip Code: "}, {12, 37, "Phone#1: "}, {13, 37, "Phone#2: "},
    {14, 39, " Fax#: "},    {15, 38, " Notes: "},
};

}  // namespace

void draw_browse(runtime::Screen& s, runtime::Screen::Window& w) {
  s.show(w.row(1), w.col(1), line('\xC9', '\xCD', 78, '\xBB'));
  for (int r = 2; r <= 20; ++r) {
    s.show(w.row(r), w.col(1), "\xBA");
    s.show(w.row(r), w.col(80), "\xBA");
  }
  s.show(w.row(21), w.col(1), line('\xC8', '\xCD', 78, '\xBC'));

  s.show(w.row(2), w.col(28), kProductName);
  s.show(w.row(2), w.col(37), "-", kNoticeColour);
  s.show(w.row(2), w.col(38), kMakersNotice, kNoticeColour);

  s.show(w.row(kLocatorRow), w.col(31), "Find", kFindColour);
  s.show(w.row(kLocatorRow), w.col(35), ":");

  single_box(s, w, 5, 17, 4, 25);   // the list box
  single_box(s, w, 5, 17, 30, 76);  // the card box
  s.show(w.row(6), w.col(33), line('\xDA', '\xC4', 39, '\xBF'));
  for (int r = 7; r <= 15; ++r) {
    s.show(w.row(r), w.col(33), "\xB3");
    s.show(w.row(r), w.col(73), "\xB3");
  }
  // The outline's bottom edge with the two holder slots of an index card.
  s.show(w.row(16), w.col(33), line('\xC0', '\xC4', 8, '('));
  s.show(w.row(16), w.col(43), "\xDB\xDB", kSlotColour);
  s.show(w.row(16), w.col(45), line(')', '\xC4', 15, '('));
  s.show(w.row(16), w.col(62), "\xDB\xDB", kSlotColour);
  s.show(w.row(16), w.col(64), line(')', '\xC4', 8, '\xD9'));

  for (const Label& l : kLabels) s.show(w.row(l.row), w.col(l.col), l.text);

  push_button(s, w, 19, {8, 16, "  Add  ", 12, 13});
  push_button(s, w, 19, {25, 34, " Change ", 28, 32});
  push_button(s, w, 19, {43, 52, " Delete ", 46, 50});
  push_button(s, w, 19, {60, 68, "  Esc  ", 0, 0});

  // Two empty fields after the card, then the list field repeated on the 11 list rows.
  runtime::FieldPos empty{w.row(15), w.col(71), 0, 1};
  w.fields = {empty, empty, {w.row(6), w.col(6), 0, 11}};
}

void show_card(runtime::Screen& s, const runtime::Screen::Window& w, const AddressRecord& card) {
  s.show(w.row(7), w.col(46), card.LAST.view());
  s.show(w.row(8), w.col(46), card.FIRST.view());
  s.show(w.row(9), w.col(46), card.STREET.view());
  s.show(w.row(10), w.col(46), card.CITY.view());
  s.show(w.row(10), w.col(69), card.STATE.view());
  s.show(w.row(11), w.col(46), card.ZIP.view());
  // Telephone numbers are stored already formatted by their picture, so they show as stored.
  s.show(w.row(12), w.col(46), card.PHONE1.view());
  s.show(w.row(13), w.col(46), card.PHONE2.view());
  s.show(w.row(14), w.col(46), card.FAX.view());
  s.show(w.row(15), w.col(46), card.NOTES.view());
}

const HelpText& browse_help() {
  static const HelpText help{
      "Card list",
      {
          "Up, Down, Left, Right   previous / next card",
          "PgUp, PgDn              previous / next page",
          "Home, End               first / last card on the page",
          "Ctrl-PgUp, Ctrl-PgDn    first / last page of the file",
          "Letters                 find a last name as you type",
          "Backspace               take back the last letter",
          "Ins, keypad +           add a card (+ keeps adding)",
          "Enter, Ctrl-Enter (F2)  change the highlighted card",
          "Del                     delete the highlighted card",
          "Alt-A, Alt-C, Alt-D     add, change, delete",
          "Esc, F7                 leave the card list",
          "F12                     save a picture of the screen",
          "In a terminal F2 stands for Ctrl-Enter, F7 for cancel",
      }};
  return help;
}
