// The screen kit on the emulated adapter: the glyph sets after the start-up sequence on a VGA and an
// EGA, the font service's selectors and bounds, the palette registers and the idle colour refresh.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/globals.h"
#include "headless_fixture.h"
#include "program/kestrova.h"
#include "screenkit/screenkit.h"

namespace {

using Rows = std::array<uint8_t, 16>;

// The program's state is global and outlives a fixture, so it is reset on both sides: a test
// neither inherits a flag such as MOUSE_PRESENT nor leaves one behind.
class ScreenKitTest : public HeadlessFixture {
 protected:
  ScreenKitTest() { reset_program(); }
  ~ScreenKitTest() override { reset_program(); }

  void make_ega() { machine.video.set_display(0x04, 0x03); }    // EGA with colour display
  void make_plain() { machine.video.set_display(0x02, 0x10); }  // CGA: neither call answers
  const pc::Glyph& glyph(uint8_t code) const { return machine.video.glyph(code); }
  // The order matters, since a later set replaces glyphs of an earlier one. Sets 7 and 8 both
  // define D7h and B5h, and set 8's versions have to win.
  void start_up_fonts() {
    ZEP_FONT(7);
    ZEP_FONT(8);
    ZEP_FONT(1);
  }
  // Rows top to bottom: `value` in rows first..last, 0 elsewhere.
  static Rows band(int first, int last, uint8_t value) {
    Rows rows{};
    for (int r = first; r <= last; ++r) rows[r] = value;
    return rows;
  }
  // Shapes are combined by OR, so a corner can be written as a horizontal band plus a vertical one
  // that overlap where they meet.
  static Rows merge(Rows a, const Rows& b) {
    for (int r = 0; r < 16; ++r) a[r] |= b[r];
    return a;
  }
};

TEST_F(ScreenKitTest, AdapterClassFromTheVideoAnswers) {
  // The fixture's adapter starts out as a VGA with colour display, which is class 2.
  EXPECT_EQ(CHECKVIDEO(), 2);
  machine.video.set_display(0x07, 0x10);
  EXPECT_EQ(CHECKVIDEO(), 2) << "VGA with monochrome display";
  make_ega();
  EXPECT_EQ(CHECKVIDEO(), 1);
  make_plain();
  EXPECT_EQ(CHECKVIDEO(), 0);
}

TEST_F(ScreenKitTest, StartUpOnAVgaGivesHeavyFramesButtonPiecesAndSmallCapitals) {
  rt.run(INIT_ZEP);
  EXPECT_EQ(glyph(0xBA).rows, band(0, 15, 0x3E)) << "heavy vertical line";
  // Set 8 overrides set 7's heavy crossing: the middle of an empty check box.
  const Rows empty_box{0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00};
  EXPECT_EQ(glyph(0xD7).rows, empty_box);
  const Rows left_end{0xFE, 0xF0, 0xE0, 0xC0, 0xC0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xC0, 0xC0, 0xE0, 0xF0, 0xFE};
  EXPECT_EQ(glyph(0xB5).rows, left_end);
  // Every lower-case letter is a small capital: rows 0-4 and 12-15 blank, ink in row 5 and row 11
  // (the cap height and the base line of the lower case); only Q's tail goes below.
  for (uint8_t c = 'a'; c <= 'z'; ++c) {
    const pc::Glyph& g = glyph(c);
    ASSERT_FALSE(g.standard) << c;
    // Rows 12 and 13 are left out of this list because the tail of the Q uses them; they are
    // checked separately below.
    for (int r : {0, 1, 2, 3, 4, 14, 15}) EXPECT_EQ(g.rows[r], 0) << c << " row " << r;
    if (c != 'q') {
      EXPECT_EQ(g.rows[12] | g.rows[13], 0) << c;
    }
    EXPECT_NE(g.rows[5], 0) << c;
    EXPECT_NE(g.rows[11], 0) << c;
  }
  EXPECT_NE(glyph('q').rows[13], 0) << "Q's tail reaches row 13";
  // Codes outside the sets keep the built-in glyphs.
  for (uint8_t c : {uint8_t{'A'}, uint8_t{0xB4}, uint8_t{0xBF}, uint8_t{0xC5}, uint8_t{0xD9}, uint8_t{0x91}})
    EXPECT_TRUE(glyph(c).standard) << static_cast<int>(c);
}

TEST_F(ScreenKitTest, VgaFramesKeepTheCodePageTopology) {
  // Set 7 is loaded alone here, so D7h is still its frame crossing and not the check box piece
  // that set 8 puts there at start-up.
  LOAD_VGA(7);
  // 3Eh is a stem five pixels wide and 18h one of two pixels.
  const Rows heavy_v = band(0, 15, 0x3E), light_v = band(0, 15, 0x18);
  struct Case {
    uint8_t code;
    Rows rows;
    const char* what;
  };
  // Heavy horizontals fill rows 5 to 9 and light ones row 7. For BBh the band FEh runs from the
  // left edge to the stem's right side, and 3Eh carries on down to row 15 so that it joins the
  // cell below.
  const std::vector<Case> cases = {
      {0xBA, heavy_v, "heavy vertical"},
      {0xCD, band(5, 9, 0xFF), "heavy horizontal"},
      {0xBB, merge(band(5, 9, 0xFE), band(5, 15, 0x3E)), "heavy top-right corner"},
      {0xC9, merge(band(5, 9, 0x3F), band(5, 15, 0x3E)), "heavy top-left corner"},
      {0xBC, merge(band(5, 9, 0xFE), band(0, 9, 0x3E)), "heavy bottom-right corner"},
      {0xCE, merge(band(5, 9, 0xFF), heavy_v), "heavy crossing"},
      {0xB5, merge(band(5, 9, 0xF8), light_v), "light vertical, heavy left"},
      {0xB6, merge(band(7, 7, 0xFE), heavy_v), "heavy vertical, light left"},
      {0xD7, merge(band(7, 7, 0xFF), heavy_v), "heavy vertical, light horizontal"},
      {0xD5, merge(band(5, 9, 0x1F), band(5, 15, 0x18)), "light down, heavy right"},
      {0xD0, merge(band(7, 7, 0xFF), band(0, 7, 0x3E)), "heavy up, light horizontal"},
  };
  for (const Case& c : cases) EXPECT_EQ(glyph(c.code).rows, c.rows) << c.what;
}

TEST_F(ScreenKitTest, EgaStartUpLeavesTheSetEightButtonEnd) {
  make_ega();
  start_up_fonts();
  const Rows left_end{0xFE, 0xF8, 0xE0, 0xC0, 0xC0, 0x80, 0x80, 0x80, 0x80, 0xC0, 0xC0, 0xE0, 0xF8, 0xFE, 0, 0};
  EXPECT_EQ(glyph(0xB5).rows, left_end) << "not set 7's FFh rows";
  // EGA glyphs are 14 rows high, so the letters sit one row higher at the base than on the VGA,
  // where they end in row 11.
  EXPECT_EQ(glyph('a').rows[11] | glyph('a').rows[12], 0) << "EGA letters end in row 10";
  EXPECT_NE(glyph('a').rows[10], 0);
  EXPECT_NE(glyph('q').rows[11], 0) << "Q's tail reaches row 11";
}

TEST_F(ScreenKitTest, EgaSetSevenHasHeavyFramesPiecesAndThinEdgeFrames) {
  make_ega();
  LOAD_EGA(7);
  // A band over the full height would also fill rows 14 and 15, but an EGA glyph has 14 rows and
  // leaves those two blank.
  auto ega = [](Rows rows) {
    rows[14] = rows[15] = 0;
    return rows;
  };
  struct Case {
    uint8_t code;
    Rows rows;
    const char* what;
  };
  // Some codes carry other shapes than in the VGA set: D5h is a thin corner here and a mixed light
  // and heavy one there. Rows not listed in a brace list are zero, which covers the last two.
  const std::vector<Case> cases = {
      {0xBA, ega(band(0, 13, 0x3E)), "heavy vertical"},
      {0xCD, band(5, 8, 0xFF), "heavy horizontal, rows 5 to 8"},
      {0xB8, merge(band(5, 8, 0xF8), band(5, 13, 0x18)), "light downward stem"},
      {0xBD, merge(band(7, 7, 0xFE), band(0, 7, 0x3E)), "light horizontal in row 7"},
      {0xB5, {0xFF, 0xF8, 0xE0, 0xC0, 0xC0, 0x80, 0x80, 0x80, 0x80, 0xC0, 0xC0, 0xE0, 0xF8, 0xFF}, "button end, full edges"},
      {0xD5, merge(band(0, 1, 0xFF), band(0, 13, 0xC0)), "thin top-left corner"},
      {0xD1, merge(band(0, 1, 0xFF), band(0, 13, 0x01)), "thin top-right corner"},
      {0xD4, merge(band(12, 13, 0xFF), band(0, 13, 0xC0)), "thin bottom-left corner"},
      {0xCF, merge(band(12, 13, 0xFF), band(0, 13, 0x01)), "thin bottom-right corner"},
      {0xBE, merge(band(7, 7, 0xFF), band(0, 13, 0xC0)), "thin left tee"},
      {0xD8, merge(band(7, 7, 0xFF), band(0, 13, 0x01)), "thin right tee"},
      {0xD7, {0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, "empty check box middle"},
  };
  for (const Case& c : cases) EXPECT_EQ(glyph(c.code).rows, c.rows) << c.what;
}

TEST_F(ScreenKitTest, NoFontOnOtherAdapters) {
  make_plain();
  // The generation counter shows that no glyph was loaded at all; comparing glyphs would miss a
  // reload of identical ones.
  uint64_t before = machine.video.look_generation();
  start_up_fonts();
  ZEP_FONT();
  EXPECT_EQ(machine.video.look_generation(), before);
  EXPECT_TRUE(glyph(0xBA).standard);
  EXPECT_EQ(console.beeps(), 0);
}

TEST_F(ScreenKitTest, LoadFontSelectorsAndBounds) {
  // 48 bytes make exactly three glyphs of 16 rows, which the calls below use to go past the end of
  // the data.
  const std::string glyphs(3 * 16, '\x5A');
  uint64_t before = machine.video.look_generation();
  LOADFONT(0, 0x41, 3, glyphs);
  EXPECT_EQ(machine.video.look_generation(), before) << "selector 0 loads nothing";
  EXPECT_TRUE(glyph(0x41).standard);

  std::string ega(14, '\x11');
  LOADFONT(1, 0x41, 1, ega);
  EXPECT_EQ(glyph(0x41).rows, band(0, 13, 0x11)) << "14 bytes a glyph, the rest blank";

  // Five glyphs from 42h would reach 46h, but 48 bytes hold three, so loading ends at 44h and 45h
  // keeps its built-in shape.
  LOADFONT(7, 0x42, 5, glyphs);  // more glyphs asked for than given
  for (uint8_t c : {uint8_t{0x42}, uint8_t{0x43}, uint8_t{0x44}}) EXPECT_EQ(glyph(c).rows, band(0, 15, 0x5A)) << static_cast<int>(c);
  EXPECT_TRUE(glyph(0x45).standard);

  // Three codes from FEh would run past FFh. The third must be dropped and not wrap round to code
  // 0.
  LOADFONT(2, 0xFE, 3, glyphs);  // stops at the last code
  EXPECT_FALSE(glyph(0xFF).standard);
  EXPECT_TRUE(glyph(0x00).standard);
}

TEST_F(ScreenKitTest, OmittedSetRestoresTheBuiltInCharactersAndUnknownSetsBeep) {
  start_up_fonts();
  ASSERT_FALSE(glyph('a').standard);
  ZEP_FONT();
  for (int c = 0; c < 256; ++c) EXPECT_TRUE(glyph(static_cast<uint8_t>(c)).standard) << c;
  uint64_t before = machine.video.look_generation();
  // An unknown set beeps and leaves the loaded glyphs alone, unlike an omitted one, which restores
  // the built-in set.
  ZEP_FONT(3);
  EXPECT_EQ(console.beeps(), 1);
  EXPECT_EQ(machine.video.look_generation(), before);
}

TEST_F(ScreenKitTest, WithAMouseEveryFontCallEndsWithThePointerGlyphLoaded) {
  const Rows arrow{0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x30, 0x38, 0x3C, 0x3E, 0x3F, 0x3F, 0x3C, 0x36, 0x06, 0x00};
  ZEP_FONT();
  EXPECT_TRUE(glyph(0x91).standard) << "no mouse: nothing at 91h";
  // The flag is set by hand, and from here on a font call must load the pointer last, or the
  // built-in set would wipe it out.
  MOUSE_PRESENT = 1;
  ZEP_FONT();  // the built-in set replaced every glyph, the pointer's too
  EXPECT_FALSE(glyph(0x91).standard);
  EXPECT_EQ(glyph(0x91).rows, arrow);
  ZEP_FONT(7);
  EXPECT_EQ(glyph(0x91).rows, arrow);
  EXPECT_EQ(glyph(0xBA).rows, band(0, 15, 0x3E));
}

TEST_F(ScreenKitTest, SetpalWritesTheRegisterOfTheAttributeMapping) {
  struct Case {
    int16_t colour;
    int dac;
  };
  // Attribute colours reach the DAC through the palette registers, so the numbers differ: 0 to 5
  // and 7 map to themselves, 6 goes to 20, and 8 to 15 go to 56 to 63, which is the colour plus
  // 48.
  for (Case c : std::vector<Case>{{0, 0}, {5, 5}, {6, 20}, {7, 7}, {8, 56}, {9, 57}, {15, 63}}) {
    pc::TextAdapter fresh;
    // A fresh adapter for each case keeps the previous case's write from showing up in the
    // comparison of the other 255 registers.
    machine.video = fresh;
    SETPAL(c.colour, 1, 2, 3);
    EXPECT_EQ(machine.video.dac(c.dac), (pc::Rgb{1, 2, 3})) << "colour " << c.colour;
    for (int reg = 0; reg < 256; ++reg)
      if (reg != c.dac) {
        EXPECT_EQ(machine.video.dac(reg), fresh.dac(reg)) << "colour " << c.colour << " reg " << reg;
      }
  }
  // 100h + 10 is 266, whose low byte is 10.
  SETPAL(1, 0x100 + 10, 20, 30);
  EXPECT_EQ(machine.video.colour_of(1), (pc::Rgb{10, 20, 30})) << "only the low byte counts";
  make_ega();
  SETPAL(1, 5, 5, 5);
  EXPECT_EQ(machine.video.colour_of(1), (pc::Rgb{10, 20, 30})) << "an EGA has no DAC to write";
}

TEST_F(ScreenKitTest, ZepcolorGivesTheProgramOrTheStandardPalette) {
  ZEPCOLOR(1);
  EXPECT_EQ(machine.video.colour_of(6), (pc::Rgb{63, 47, 26})) << "light tan";
  EXPECT_EQ(machine.video.colour_of(1), (pc::Rgb{0, 0, 24})) << "dark navy";
  EXPECT_EQ(machine.video.colour_of(9), (pc::Rgb{12, 12, 52}));
  ZEPCOLOR();
  EXPECT_EQ(machine.video.colour_of(6), (pc::Rgb{42, 21, 0})) << "brown";
  EXPECT_EQ(machine.video.colour_of(1), (pc::Rgb{0, 0, 42}));
  // The program palette is set again first, so that ZEPCOLOR(2) has something to undo.
  ZEPCOLOR(1);
  ZEPCOLOR(2);
  pc::TextAdapter fresh;
  for (int c = 0; c < 16; ++c) EXPECT_EQ(machine.video.colour_of(c), fresh.colour_of(c)) << c;
}

TEST_F(ScreenKitTest, IdleReappliesThePaletteOnlyAfterMoreThanFiveSecondsAway) {
  // It writes the register directly, standing for a change made behind the program's back; if the
  // colour returns to the navy of ZEPCOLOR(1), the refresh has run.
  auto disturb = [this] { machine.video.set_dac(1, {9, 9, 9}); };
  ZEP_IDLE();  // the first call only sets the due time
  disturb();
  console.set_clock(rt.clock() + 500);
  ZEP_IDLE();
  EXPECT_EQ(machine.video.colour_of(1), (pc::Rgb{9, 9, 9})) << "exactly 5 s is not more than 5 s";
  // The time is measured from the clock as the previous call left it, so this is 501 hundredths
  // since that call and just over the limit.
  console.set_clock(rt.clock() + 501);
  ZEP_IDLE();
  EXPECT_EQ(machine.video.colour_of(1), (pc::Rgb{0, 0, 24}));
}

TEST_F(ScreenKitTest, IdleRefreshAfterAPauseInsideAKeyboardWait) {
  rt.set_idle(ZEP_IDLE, 0);
  // These steps run inside read_key below, so the colour is disturbed in the middle of a wait.
  console.advance(100).call([this] { machine.video.set_dac(1, {9, 9, 9}); });
  console.advance(1);
  console.call([this] {
    EXPECT_EQ(machine.video.colour_of(1), (pc::Rgb{9, 9, 9})) << "polled on: no refresh";
  });
  // No key is queued, so the wait ends when the script runs out, and the exception is the expected
  // way back to the test.
  EXPECT_THROW(rt.read_key(), console::HeadlessConsole::ScriptEnd);
  EXPECT_EQ(machine.video.colour_of(1), (pc::Rgb{9, 9, 9})) << "a long wait is no time away";
  // The program comes back to a wait after more than 5 s elsewhere.
  console.set_clock(rt.clock() + 600);
  console.call([] {});
  EXPECT_THROW(rt.read_key(), console::HeadlessConsole::ScriptEnd);
  EXPECT_EQ(machine.video.colour_of(1), (pc::Rgb{0, 0, 24}));
}

}  // namespace
