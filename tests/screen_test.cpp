// Screen services: windows restore what they cover, colour translation, scrolling and repainting.
#include <gtest/gtest.h>

#include "headless_fixture.h"

namespace {

using ScreenTest = HeadlessFixture;

TEST_F(ScreenTest, NestedWindowsRestoreCellsColoursAndCursor) {
  runtime::Screen& s = rt.screen();
  s.set_colors(14, 1);
  s.show(5, 5, "base text");
  s.set_cursor(3, 4);
  {
    // The rectangle is row, column, height, width, so this window covers rows 4 to 8 and columns 4
    // to 23, with the base text inside. Windows undo themselves when their scope ends, so the
    // inner one must close first.
    runtime::Screen::Window outer(s, {4, 4, 5, 20}, 0x4F);
    EXPECT_EQ(s.attribute(), 0x4F);
    EXPECT_EQ(console.text_at(5, 5, 9), "         ");
    {
      runtime::Screen::Window status(s, {25, 1, 1, 80}, 0x3F, false);  // leaves the text visible
      s.show(25, 1, "status");
      // -1 keeps the present colour, so the window's 3Fh stays.
      s.set_colors(-1, -1);
      EXPECT_EQ(s.attribute(), 0x3F);
    }
    EXPECT_EQ(console.text_at(25, 1, 6), "      ");
    EXPECT_EQ(s.attribute(), 0x4F);
    s.hide_cursor();
  }
  EXPECT_EQ(console.text_at(5, 5, 9), "base text");
  EXPECT_EQ(console.attr_at(5, 5), 0x1E);
  EXPECT_EQ(s.attribute(), 0x1E);
  EXPECT_EQ(s.cursor_row(), 3);
  EXPECT_TRUE(machine.video.cursor_visible());
}

TEST_F(ScreenTest, MonochromeTranslationTable) {
  runtime::Screen& s = rt.screen();
  s.set_color_map({0, 2, 2, 3, 4, 5, 6, 7, 7, 10, 10});
  struct Case {
    int fg, bg;
    uint8_t attr;
  };
  // Colours 0 to 10 index the map, for text and background alike: 8 on 1 becomes 7 on 2, or 27h.
  // Higher ones pass unchanged, so 17 is blinking colour 1 and gives 81h, not 82h.
  const Case cases[] = {{1, 0, 0x02}, {9, 0, 0x0A}, {8, 1, 0x27}, {15, 1, 0x2F}, {11, 4, 0x4B}, {17, 0, 0x81}, {31, 7, 0xFF}};
  for (const Case& c : cases) {
    s.set_colors(c.fg, c.bg);
    EXPECT_EQ(s.attribute(), c.attr) << c.fg << " on " << c.bg;
  }
  s.show(1, 1, "x", 0x1F);
  EXPECT_EQ(console.attr_at(1, 1), 0x2F);
  runtime::Screen::Window w(s, {2, 1, 21, 80}, 0x1F);
  EXPECT_EQ(console.attr_at(2, 1), 0x2F);
}

TEST_F(ScreenTest, ScrollMovesOnlyTheRectangleAndBlanksTheFreedRow) {
  runtime::Screen& s = rt.screen();
  s.set_colors(15, 1);
  for (int r = 1; r <= 4; ++r) s.show(r, 1, std::string(1, char('0' + r)) + "abc|");
  // Column 5 lies outside the area, which is why its bar must stay put.
  runtime::Rect area{1, 1, 4, 4};
  s.scroll(area, 1);
  EXPECT_EQ(console.text_at(1, 1, 5), "2abc|");
  EXPECT_EQ(console.text_at(4, 1, 5), "    |");
  // Negative counts scroll down: the row starting with 2 goes from row 1 to row 3.
  s.scroll(area, -2);
  EXPECT_EQ(console.text_at(1, 1, 4), "    ");
  EXPECT_EQ(console.text_at(3, 1, 4), "2abc");
  s.paint({3, 1, 1, 2}, 1, 7);
  EXPECT_EQ(console.attr_at(3, 1), 0x71);
  EXPECT_EQ(console.attr_at(3, 3), 0x1F);
  EXPECT_EQ(console.text_at(3, 1, 2), "2a");
}

}  // namespace
