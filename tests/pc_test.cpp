// The emulated PC: keyboard ring rules, absolute memory, and the code page 437 mapping.
#include <gtest/gtest.h>

#include "pc/bios_data.h"
#include "pc/code_page_437.h"
#include "pc/machine.h"
#include "pc/text_adapter.h"

namespace {

TEST(KeyboardRing, HoldsFifteenKeystrokesInOrderAndDropsTheSixteenth) {
  pc::BiosData bios;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(bios.push_key({static_cast<uint8_t>('a' + i), 0}));
  EXPECT_FALSE(bios.push_key({'z', 0}));
  EXPECT_EQ(bios.keys_waiting(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(bios.pop_key()->ch, 'a' + i);
  EXPECT_FALSE(bios.key_waiting());
  EXPECT_FALSE(bios.pop_key().has_value());
}

TEST(KeyboardRing, WrapsAroundTheEndOfTheBuffer) {
  pc::BiosData bios;
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(bios.push_key({static_cast<uint8_t>(round), 0x10}));
    ASSERT_TRUE(bios.push_key({static_cast<uint8_t>(round + 100), 0x11}));
    EXPECT_EQ(bios.pop_key()->ch, round);
    EXPECT_EQ(bios.pop_key()->ch, round + 100);
  }
  uint16_t head = bios.read16(pc::BiosData::kKbdHead);
  EXPECT_GE(head, 0x1E);
  EXPECT_LE(head, 0x3C);
}

TEST(BiosData, EquipmentWordAndBreakFlag) {
  pc::BiosData bios;
  EXPECT_EQ((bios.read32(0x410) & 0x30) >> 4, 2u);  // 80-column colour adapter
  bios.set_equipment(0x0030);
  EXPECT_EQ((bios.read32(0x410) & 0x30) >> 4, 3u);
  EXPECT_EQ(bios.read8(0x300), 0);  // outside the data area
  EXPECT_FALSE(bios.take_break());
  bios.signal_break();
  EXPECT_TRUE(bios.take_break());
  EXPECT_FALSE(bios.take_break());
  EXPECT_FALSE(bios.key_waiting());  // the empty keystroke of the break is not left as a key
}

TEST(CodePage437, EveryCodeRoundTripsThroughUnicode) {
  for (int code = 1; code < 256; ++code) {
    if (code == 0x20) continue;
    char32_t u = pc::cp437_to_unicode(static_cast<uint8_t>(code));
    if (code >= 0x20 && code != 0x7F) {
      EXPECT_EQ(pc::unicode_to_cp437(u), code) << code;
    }
  }
  struct Case {
    std::string utf8;
    std::string cp437;
  };
  for (const Case& c : {Case{"Émile", "\x90mile"}, Case{"Müller", "M\x81ller"}, Case{"╔═╗", "\xC9\xCD\xBB"},
                        Case{"ſ", "?"}}) {
    EXPECT_EQ(pc::utf8_to_cp437(c.utf8), c.cp437);
  }
  std::string all;
  for (int code = 1; code < 256; ++code) all += static_cast<char>(code);
  EXPECT_EQ(pc::utf8_to_cp437(pc::cp437_to_utf8(all)), all);
}

TEST(CodePage437, MalformedUtf8BecomesQuestionMarks) {
  EXPECT_EQ(pc::utf8_to_cp437("a\xC3"), "a?");
  EXPECT_EQ(pc::utf8_to_cp437("\xFF" "b"), "?b");
}

TEST(Utf8, DecodesEveryLengthAndMarksMalformedBytes) {
  EXPECT_EQ(pc::utf8_to_unicode("aé€😀"), U"aé€😀");
  EXPECT_EQ(pc::utf8_to_unicode(""), U"");
  EXPECT_EQ(pc::utf8_to_unicode("a\xC3"), U"a\uFFFD") << "cut short";
  EXPECT_EQ(pc::utf8_to_unicode("\xE2\x82" "b"), U"\uFFFD\uFFFDb") << "a continuation missing";
  EXPECT_EQ(pc::utf8_to_unicode("\x80\xFF"), U"\uFFFD\uFFFD") << "no lead byte";
}

TEST(TextAdapter, StandardPaletteAndDac) {
  pc::TextAdapter video;
  EXPECT_EQ(video.palette_register(6), 0x14);
  EXPECT_EQ(video.colour_of(6), (pc::Rgb{42, 21, 0}));   // brown
  EXPECT_EQ(video.colour_of(1), (pc::Rgb{0, 0, 42}));    // blue
  EXPECT_EQ(video.colour_of(15), (pc::Rgb{63, 63, 63}));  // bright white
  EXPECT_EQ(video.colour_of(7), (pc::Rgb{42, 42, 42}));
  EXPECT_EQ(video.display_combination(), pc::TextAdapter::kDisplayVgaColour);
  EXPECT_TRUE(video.glyph(0xC9).standard);
  uint64_t before = video.look_generation();
  video.load_glyph(0xC9, {});
  EXPECT_FALSE(video.glyph(0xC9).standard);
  video.load_standard_set();
  EXPECT_TRUE(video.glyph(0xC9).standard);
  EXPECT_GT(video.look_generation(), before);
}

}  // namespace

// --- the mouse driver ---

namespace mouse_driver {

TEST(MouseDriver, WithoutADriverEveryFunctionAnswersZerosAndTheScreenShowsNoPointer) {
  pc::Machine m;
  EXPECT_EQ(m.mouse.reset(), 0);
  m.mouse.show();
  m.mouse.move_to_cell(3, 4);
  m.mouse.press_button(0);
  EXPECT_EQ(m.mouse.presses(0).count, 0);
  EXPECT_EQ(m.mouse.position().x, 0);
  EXPECT_FALSE(m.mouse.pointer_visible());
  m.video.set_cell(3, 4, {'A', 0x1F});
  EXPECT_EQ(m.shown_cell(3, 4), (pc::Cell{'A', 0x1F}));
}

TEST(MouseDriver, PressCountsAreTakenByFunctionFiveWithThePositionOfTheLastPress) {
  pc::Machine m;
  m.mouse.set_installed(true);
  EXPECT_EQ(m.mouse.reset(), 0xFFFF);
  m.mouse.move_to_cell(2, 3);
  m.mouse.press_button(0);
  m.mouse.release_button(0);
  m.mouse.move_to_cell(7, 9);
  m.mouse.press_button(0);
  pc::MouseDriver::Presses p = m.mouse.presses(0);
  EXPECT_EQ(p.count, 2);
  EXPECT_EQ(p.x, 9 * 8);
  EXPECT_EQ(p.y, 7 * 8);
  EXPECT_EQ(p.buttons, 1) << "left still down";
  EXPECT_EQ(m.mouse.presses(0).count, 0) << "the call reset the count";
  EXPECT_EQ(m.mouse.presses(0).x, 9 * 8) << "the last press position stays";
  EXPECT_EQ(m.mouse.presses(1).count, 0);
  EXPECT_EQ(m.mouse.presses(3).count, 0) << "no such button";
  m.mouse.press_button(1);
  m.mouse.press_button(2);
  EXPECT_EQ(m.mouse.position().buttons, 7);
  m.mouse.release_button(0);
  EXPECT_EQ(m.mouse.position().buttons, 6);
}

TEST(MouseDriver, RangesConfineThePointerAndSetPositionKeepsInsideThem) {
  pc::MouseDriver d;
  d.set_installed(true);
  d.reset();
  EXPECT_EQ(d.position().x, 320);
  EXPECT_EQ(d.position().y, 96 + 4);  // the centre of 640 x 200
  d.set_horizontal_range(80, 16);     // given the wrong way round
  d.set_vertical_range(8, 40);
  EXPECT_EQ(d.position().x, 80);
  EXPECT_EQ(d.position().y, 40);
  d.set_position(0, 0);
  EXPECT_EQ(d.position().x, 16);
  EXPECT_EQ(d.position().y, 8);
  d.move_to_cell(24, 79);  // the hardware moves, the range holds
  EXPECT_EQ(d.pointer_row(), 5);
  EXPECT_EQ(d.pointer_col(), 10);
}

TEST(MouseDriver, AMoveInVirtualUnitsKeepsThePlaceWithinTheCellAndStaysInTheRanges) {
  pc::MouseDriver d;
  d.set_installed(true);
  d.reset();
  struct Case {
    int x, y;
    int16_t want_x, want_y;
    int row, col;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},         {7, 7, 7, 7, 0, 0},         {8, 15, 8, 15, 1, 1},
      {639, 199, 639, 199, 24, 79}, {700, 250, 639, 199, 24, 79}, {-5, -1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    d.move_to(c.x, c.y);
    EXPECT_EQ(d.position().x, c.want_x) << c.x << "," << c.y;
    EXPECT_EQ(d.position().y, c.want_y) << c.x << "," << c.y;
    EXPECT_EQ(d.pointer_row(), c.row) << c.x << "," << c.y;
    EXPECT_EQ(d.pointer_col(), c.col) << c.x << "," << c.y;
  }
  d.move_to(13, 21);
  d.press_button(0);
  pc::MouseDriver::Presses p = d.presses(0);
  EXPECT_EQ(p.x, 13);
  EXPECT_EQ(p.y, 21) << "a press is where the pointer is, to the unit";
  d.set_horizontal_range(16, 80);
  d.move_to(100, 100);
  EXPECT_EQ(d.position().x, 80) << "the range holds";
}

TEST(MouseDriver, ThePointerIsAnOverlayShownWhileTheCounterIsZero) {
  pc::Machine m;
  m.mouse.set_installed(true);
  m.mouse.reset();
  m.video.set_cell(12, 40, {'x', 0x9E});  // yellow on blue, blinking
  m.mouse.set_position(40 * 8, 12 * 8);
  m.mouse.set_text_pointer(0xF000, 0x0F91);
  EXPECT_EQ(m.shown_cell(12, 40), (pc::Cell{'x', 0x9E})) << "hidden after reset";
  m.mouse.show();
  EXPECT_EQ(m.shown_cell(12, 40), (pc::Cell{0x91, 0x9F})) << "the pointer character in bright white, same background";
  EXPECT_EQ(m.video.cell(12, 40), (pc::Cell{'x', 0x9E})) << "the adapter keeps its cell";
  EXPECT_EQ(m.shown_cell(12, 41), m.video.cell(12, 41));
  m.mouse.show();  // never above 0
  m.mouse.hide();
  EXPECT_FALSE(m.mouse.pointer_visible());
  m.mouse.hide();
  m.mouse.show();
  EXPECT_FALSE(m.mouse.pointer_visible()) << "two hides need two shows";
  m.mouse.show();
  m.mouse.set_text_pointer(0x77FF, 0x7700);
  EXPECT_EQ(m.shown_cell(12, 40), (pc::Cell{'x', 0x61})) << "the driver's default pointer inverts the colours";
}

}  // namespace mouse_driver
