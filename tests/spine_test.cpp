// The program's start-up and its ways out, run whole on the headless console.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/globals.h"
#include "headless_fixture.h"
#include "program/kestrova.h"
#include "runtime/errors.h"
#include "screens/screens.h"

namespace {

using runtime::Procedure;
using runtime::key::f;

// Runs the program, or one of its start-up and alert routines, against scripted input and judges
// it by what the runtime recorded: the return code, the procedures started in order, the fatal
// message. Keys and console.call checks are queued before rt.run and take effect during it in that
// order, so a check sees the screen as it stands between the keys around it. The program's globals
// outlive a test, hence reset_program on both sides of each one.
class SpineTest : public HeadlessFixture {
 protected:
  SpineTest() { reset_program(); }
  ~SpineTest() override { reset_program(); }
  // Binary mode keeps line ends as stored, so a comparison is byte for byte; a file that cannot be
  // opened reads as empty.
  std::string read_file(const char* name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(SpineTest, NormalEndRunsProgexitAlone) {
  press(runtime::key::kEsc);
  EXPECT_EQ(rt.run(KESTROVA), runtime::error::kNormalEnd);
  EXPECT_EQ(rt.started(), (std::vector<Procedure>{KESTROVA, PROGEXIT}));
  EXPECT_EQ(BREAK_STOP, 0);
  // The end slot is empty again once the run is over.
  EXPECT_EQ(rt.end_procedure(), nullptr);
  EXPECT_TRUE(std::filesystem::exists("LAST.dat"));
}

TEST_F(SpineTest, CtrlBreakStopRunsCkbreakThenProgexit) {
  // The break is already pending when the run starts, so this Esc answers its prompt instead of
  // leaving the browse.
  console.ctrl_break();
  press(runtime::key::kEsc);
  EXPECT_EQ(rt.run(KESTROVA), runtime::error::kUserStop);
  EXPECT_EQ(rt.started(), (std::vector<Procedure>{KESTROVA, CKBREAK, PROGEXIT}));
  EXPECT_EQ(BREAK_STOP, 1);
}

TEST_F(SpineTest, CtrlBreakAnsweredWithEnterContinuesTheBrowse) {
  console.ctrl_break();
  press(runtime::key::kEnter);
  console.call([&] { EXPECT_EQ(console.text_at(3, 28, 8), "Kestrova"); });
  press(f(7));  // F7 is the cancel key: it leaves the browse
  EXPECT_EQ(rt.run(KESTROVA), runtime::error::kNormalEnd);
  EXPECT_EQ(BREAK_STOP, 0);
}

TEST_F(SpineTest, StartUpCentresTheMessagesAndSetsAliasesAndHoldWait) {
  rt.run(INIT_ZEP);
  // Each message fills 30 columns; an odd spare space goes to the left, so 19 characters get 6
  // before and 5 after.
  EXPECT_EQ(MSG_CHANGED.view(), "  Changed by another station  ");
  EXPECT_EQ(MSG_ADDING.view(), "      Adding a new record     ");
  EXPECT_EQ(MSG_NO_ACTION.view(), runtime::centre("No action specified", 30));
  EXPECT_EQ(rt.hold_wait(), 60);
  press(f(2));
  press(f(7));
  press(f(9));
  press(f(10));
  // F1 has no alias here and must come through unchanged.
  press(f(1));
  EXPECT_EQ(rt.read_key(), 280);
  EXPECT_EQ(rt.read_key(), 279);
  EXPECT_EQ(rt.read_key(), 283);
  EXPECT_EQ(rt.read_key(), 287);
  EXPECT_EQ(rt.read_key(), f(1));
  EXPECT_EQ(rt.aliased(274), 257);
  EXPECT_EQ(rt.aliased(290), 255);
}

TEST_F(SpineTest, MonochromeAdapterShowsBlueAsGreen) {
  // Bits 4 and 5 both set in the BIOS equipment word mean a monochrome adapter.
  machine.bios.set_equipment(0x0030);
  console.call([&] {
    // Only the background digit changes, 1 (blue) to 2 (green); the foreground F stays.
    EXPECT_EQ(console.attr_at(2, 1), 0x2F);  // the browse window's 0x1F on a monochrome screen
  });
  press(runtime::key::kEsc);
  rt.run(KESTROVA);
}

TEST_F(SpineTest, ColourAdapterKeepsTheColours) {
  console.call([&] { EXPECT_EQ(console.attr_at(2, 1), 0x1F); });
  press(runtime::key::kEsc);
  rt.run(KESTROVA);
}

TEST_F(SpineTest, FileErrorStopsThroughWarnfsAndLeavesAForeignFileUntouched) {
  const std::string text = "Dear diary, this is not an address file.\n";
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // run.
  std::ofstream("LAST.dat") << text;
  console.call([&] {
    std::string screen = console.dump();
    EXPECT_NE(screen.find("Program Stop  'File Error: LAST        : "), std::string::npos) << screen;
  });
  press(runtime::key::kEsc);
  rt.run(KESTROVA);
  EXPECT_EQ(rt.started(), (std::vector<Procedure>{KESTROVA, CKBREAK, PROGEXIT}));
  EXPECT_EQ(read_file("LAST.dat"), text);
  EXPECT_NE(rt.fatal_message().find("File Error: LAST        : "), std::string::npos);
}

TEST_F(SpineTest, WarnfsAnsweredWithEnterRestartsWithProgexitAndTheSlotStillRuns) {
  std::ofstream("LAST.dat") << "not a database";
  press(runtime::key::kEnter);
  rt.run(KESTROVA);
  // The first PROGEXIT is the restart; CKBREAK and the second one come from the end slot.
  EXPECT_EQ(rt.started(), (std::vector<Procedure>{KESTROVA, PROGEXIT, CKBREAK, PROGEXIT}));
  EXPECT_NE(rt.fatal_message().find("File Error: LAST        : "), std::string::npos);
}

void warn_from_browse_level() {
  runtime::rt().on_end(PROGEXIT);
  WARNFS("disk on fire");
}

TEST_F(SpineTest, WarnfsNeverReturnsToItsCaller) {
  for (int answer : {int(runtime::key::kEsc), int(runtime::key::kEnter)}) {
    press(answer);
    runtime::Runtime& r = rt;
    r.run(warn_from_browse_level);
  }
  // The list spans both runs: Esc gives one PROGEXIT, Enter gives the restart's and then the
  // slot's.
  EXPECT_EQ(rt.started(), (std::vector<Procedure>{warn_from_browse_level, PROGEXIT, warn_from_browse_level,
                                                  PROGEXIT, PROGEXIT}));
}

TEST_F(SpineTest, StandardAlertsFollowTheFlagAndTheFieldHeight) {
  runtime::Screen::Window w(rt.screen(), {2, 1, 21, 80}, 0x1F);
  w.fields = {{7, 46, 15, 1}, {8, 46, 25, 3}};
  // Neither field has 7 rows, so a call that wrongly updates this shows.
  FIELD_ROWS = 7;
  STDALERTS(0);
  EXPECT_FALSE(rt.alerted(256));
  EXPECT_FALSE(rt.alerted(262));
  EXPECT_EQ(FIELD_ROWS, 7);
  for (int code : {263, 270, 277, 279, 280, 282, 284, 288, 290, 577, 1085, 2049, 9999}) EXPECT_TRUE(rt.alerted(code)) << code;
  for (int code : {264, 269, 271, 276, 283, 285, 286, 287, 289, 604, 10000}) EXPECT_FALSE(rt.alerted(code)) << code;
  w.selected_field = 2;
  STDALERTS(1);
  EXPECT_TRUE(rt.alerted(256));
  EXPECT_FALSE(rt.alerted(262));
  // Taken from the last number of the selected field, counted from 1: field 2 gives 3, field 1
  // gives 1. Code 262 is alerted only for the one-row field.
  EXPECT_EQ(FIELD_ROWS, 3);
  w.selected_field = 1;
  STDALERTS(1);
  EXPECT_TRUE(rt.alerted(262));
  EXPECT_EQ(FIELD_ROWS, 1);
}

}  // namespace
