// The runtime's key reader, aliases, idle procedure, end-procedure chain, Ctrl-Break box and clock.
#include <gtest/gtest.h>

#include <vector>

#include "headless_fixture.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/text.h"

namespace {

using runtime::key::f;
namespace key = runtime::key;

// The table checks one direction, from BIOS character and scan code to the runtime's number; the
// next test checks the way back.
TEST(KeyCodes, KeystrokesTranslateToTheRuntimeNumbering) {
  struct Case {
    pc::Keystroke keystroke;
    int code;
  };
  // Modified keys sit at fixed offsets: Ctrl-Q is 512 + 81 = 593, Alt-A is 1024 + 65 = 1089, and
  // F12 is 2048 + 12 = 2060. Letters count as capitals, so 'q' and 'A' both work as arguments. The
  // scan code matters where characters coincide: '+' from the keypad and '+' from the main keys
  // give different codes, while one Enter scan code with 0Dh or 0Ah gives Enter or Ctrl-Enter.
  const Case cases[] = {
      {pc::character_key('a'), 'a'},        {pc::character_key('~'), '~'},
      {{0x82, 0}, 0x82},                    {{0x1B, pc::scan::kEsc}, key::kEsc},
      {{0x0D, pc::scan::kEnter}, key::kEnter}, {{0x0A, pc::scan::kEnter}, key::kCtrlEnter},
      {{0x08, pc::scan::kBackspace}, key::kBackspace}, {{0x09, pc::scan::kTab}, key::kTab},
      {pc::extended(pc::scan::kTab), key::kShiftTab}, {{'*', pc::scan::kKeypadStar}, key::kKeypadStar},
      {{'+', pc::scan::kKeypadPlus}, key::kKeypadPlus}, {pc::character_key('+'), '+'},
      {pc::extended(pc::scan::kDown), key::kDown}, {pc::extended(pc::scan::kCtrlPgUp), 284},
      {pc::extended(pc::scan::kCtrlPgDn), 288}, {pc::extended(pc::scan::kCtrlHome), 283},
      {pc::ctrl_letter('q'), 593},          {pc::ctrl_letter('A'), 577},
      {pc::extended(pc::scan::kCtrl2), 562}, {pc::alt_letter('a'), 1089},
      {pc::alt_letter('z'), 1114},          {pc::alt_digit(0), 1072},
      {pc::alt_digit(9), 1081},             {pc::extended(pc::scan::kAltEquals), 1085},
      {pc::function_key(1), 2049},          {pc::function_key(12), 2060},
      {pc::function_key(1, 1), 3585},       {pc::function_key(12, 2), 2572},
      {pc::function_key(11, 3), 3083},      {{0, 0}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(runtime::key_code_of(c.keystroke), c.code) << int(c.keystroke.ch) << "/" << int(c.keystroke.scan);
}

// The round trip starts from the code because two keystrokes may share one code but a code must
// come back unchanged. A new key code belongs in this list as well as in the table above.
TEST(KeyCodes, EveryCodeAKeyProducesHasAKeystroke) {
  std::vector<int> codes;
  // 127 is left out of the character range, so nothing is claimed here about a keystroke for it.
  for (int c = 32; c <= 254; ++c)
    if (c != 0x7F) codes.push_back(c);
  for (int c = 256; c <= 272; ++c) codes.push_back(c);
  for (int c : {276, 280, 281, 282, 283, 284, 285, 286, 287, 288, 562, 1069, 1085}) codes.push_back(c);
  for (int c = 577; c <= 602; ++c) codes.push_back(c);
  for (int c = 1072; c <= 1081; ++c) codes.push_back(c);
  for (int c = 1089; c <= 1114; ++c) codes.push_back(c);
  // Four groups of twelve function keys, one for each shift state: 2049 to 2060, 2561 to 2572,
  // 3073 to 3084 and 3585 to 3596.
  for (int base : {2049, 2561, 3073, 3585})
    for (int n = 0; n < 12; ++n) codes.push_back(base + n);
  for (int code : codes) {
    auto k = runtime::keystroke_of(code);
    // This has to be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(k.has_value()) << code;
    EXPECT_EQ(runtime::key_code_of(*k), code);
  }
}

TEST(Text, CentringPutsTheOddSpaceOnTheLeft) {
  struct Case {
    std::string in;
    int width;
    std::string out;
  };
  // The text is trimmed before it is centred and cut on the right when too long. "Adding a new
  // record" has 19 characters, so width 30 leaves 11 spaces: 6 go left and 5 right. "  padded  "
  // shrinks to 6 characters and gets one space on either side of it in width 8.
  const Case cases[] = {
      {"Changed by another station", 30, "  Changed by another station  "},
      {"Adding a new record", 30, "      Adding a new record     "},
      {"  padded  ", 8, " padded "},
      {"ab", 5, "  ab "},
      {"too long text", 4, "too "},
      {"", 3, "   "},
      {"Opening File LAST         for Multi-user access", 80,
       "                 Opening File LAST         for Multi-user access                "},
  };
  for (const Case& c : cases) EXPECT_EQ(runtime::centre(c.in, c.width), c.out) << c.in;
  // Upper-casing follows code page 437 beyond ASCII: 84h is a small a with diaeresis and 8Eh its
  // capital.
  EXPECT_EQ(runtime::upper("last\x84x"), "LAST\x8EX");
}

TEST(Text, WrappingBreaksAtSpacesAndKeepsTheSpacingInsideALine) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string in;
    int width;
    Lines out;
  };
  // "fits on one line" has exactly 16 characters, so width 16 keeps it whole and width 15 moves
  // the last word down. Empty text still gives one empty line, whereas width 0 gives no lines, so
  // a caller can't count on a first line there.
  const Case cases[] = {
      {"fits on one line", 16, {"fits on one line"}},
      {"fits on one line", 15, {"fits on one", "line"}},
      {"a  b   c", 4, {"a  b", "c"}},           // the spaces at the break go, those inside stay
      {"ab cd", 2, {"ab", "cd"}},               // a space just after the line's end is a break
      {"abcdefghij xy", 4, {"abcd", "efgh", "ij", "xy"}},  // a word longer than a line is cut
      {"  lead and trail  ", 20, {"lead and trail"}},
      {"", 10, {""}},
      {"x", 0, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(runtime::wrap(c.in, c.width), c.out) << c.in << " / " << c.width;
}

TEST(Text, AsShownTurnsEveryCodeIntoItsGlyphSoNoControlCharacterRemains) {
  struct Case {
    std::string in, out;
  };
  // The string with the NUL is built with an explicit length of 6, as a plain literal would end at
  // the NUL. That NUL comes out as a space.
  const Case cases[] = {
      {"File Error: LAST", "File Error: LAST"},
      {"\x1B]2;x\x07\x1B[2J", "\xE2\x86\x90]2;x\xE2\x80\xA2\xE2\x86\x90[2J"},  // ESC as an arrow, BEL as a bullet
      {std::string("a\0b\n\r\x7F", 6), "a b\xE2\x97\x99\xE2\x99\xAA\xE2\x8C\x82"},
      {"\x82mile \x9B", "\xC3\xA9mile \xC2\xA2"},  // é and ¢: code page 437 letters, not C1 controls
  };
  for (const Case& c : cases) EXPECT_EQ(runtime::as_shown(c.in), c.out) << c.in;
  std::string every;
  for (int i = 0; i < 256; ++i) every += static_cast<char>(i);
  // The bytes are taken as unsigned so that the UTF-8 bytes from 80h up pass the comparison; as
  // signed values they would be negative and fail it.
  for (unsigned char b : runtime::as_shown(every)) EXPECT_TRUE(b >= 0x20 && b != 0x7F) << int(b);
}

// Times are hundredths of a second since midnight, and a day has 8,640,000. From 8639990 to 10 is
// therefore 10 before midnight plus 10 after it, 20 in all. The deadline set at 8639950 for 100
// falls at 50 on the next day: 8639999 and 49 are before it, and at 40 there are 10 left.
TEST(Clock, ElapsedAndDeadlinesAcrossMidnight) {
  EXPECT_EQ(runtime::elapsed(8639990, 10), 20);
  EXPECT_EQ(runtime::elapsed(100, 150), 50);
  runtime::Deadline d(8639950, 100);
  EXPECT_FALSE(d.passed(8639999));
  EXPECT_FALSE(d.passed(49));
  EXPECT_EQ(d.remaining(40), 10);
  EXPECT_TRUE(d.passed(50));
}

using RuntimeTest = HeadlessFixture;

TEST_F(RuntimeTest, KeyReaderAppliesAliasesAndSelfAliasRemovesThem) {
  rt.alias(f(2), 280);
  rt.alias(f(7), 279);
  rt.alias(f(1), f(1));  // nothing to remove: stays absent
  press(f(2));
  press(f(7));
  press('x');
  EXPECT_EQ(rt.read_key(), 280);
  EXPECT_EQ(rt.read_key(), 279);
  // keycode() holds the code after translation, not the F7 that was pressed.
  EXPECT_EQ(rt.keycode(), 279);
  EXPECT_EQ(rt.read_key(), 'x');
  rt.alias(f(2), f(2));
  // The whole table is compared, so this also shows that aliasing F1 to itself left no entry
  // behind.
  EXPECT_EQ(rt.aliases(), (std::vector<runtime::Alias>{{f(7), 279}}));
}

// An idle procedure that records when it ran, asking to run again within g_idle_asks (0: not asking).
std::vector<int32_t> g_idle_times;
int g_idle_asks = 0;
// It talks to the tests through the two globals, which outlive a single test, so a test that
// installs it must first clear g_idle_times and set g_idle_asks.
void timed_idle() {
  runtime::Runtime& r = runtime::rt();
  g_idle_times.push_back(r.clock());
  if (g_idle_asks > 0) r.idle_due_within(g_idle_asks);
}

TEST_F(RuntimeTest, IdleRunsWhenTheWaitStartsWakesOrTheTimeItAskedForComes) {
  using Times = std::vector<int32_t>;
  // The expected times below are offsets from this reading. The script moves the clock, which is
  // why exact times can be compared.
  const int32_t t = rt.clock();
  rt.set_idle(timed_idle, 0);

  g_idle_times.clear();
  g_idle_asks = 15;
  console.advance(50);
  press('a');
  EXPECT_EQ(rt.read_key(), 'a');
  EXPECT_EQ(g_idle_times, (Times{t, t + 15, t + 30, t + 45, t + 50}));  // the last when the script's time ran out

  // Asking nothing, it runs when the wait starts and when something wakes the wait, which sleeps
  // in between: one sleep through the 40 hundredths, one until the key.
  g_idle_times.clear();
  g_idle_asks = 0;
  int presents = console.presents();
  console.advance(40);
  press('b');
  EXPECT_EQ(rt.read_key(), 'b');
  EXPECT_EQ(g_idle_times, (Times{t + 50, t + 90}));
  // Presents are counted as a measure of sleeps; a wait that polled would show many more than two.
  EXPECT_EQ(console.presents() - presents, 2);

  // Within a timed key wait the wait's own end wakes it as well.
  g_idle_times.clear();
  g_idle_asks = 30;
  EXPECT_FALSE(rt.wait_for_key(40));
  // The wait begins at t + 90 and ends at t + 130. The idle procedure runs at the start and 30
  // later; its next turn, t + 150, lies beyond the end, and the end itself brings no extra run.
  EXPECT_EQ(g_idle_times, (Times{t + 90, t + 120}));
  EXPECT_EQ(rt.clock(), t + 130);
}

TEST_F(RuntimeTest, IdleWithAnIntervalRunsAtItsInterval) {
  g_idle_times.clear();
  g_idle_asks = 5;  // an interval idle procedure is not run sooner for asking
  const int32_t t = rt.clock();
  // The interval is given in seconds, while the clock counts hundredths, so 1 means a run every
  // 100. In 350 hundredths that gives runs at 0, 100, 200 and 300, and the key arriving at 350
  // adds none.
  rt.set_idle(timed_idle, 1);
  console.advance(350);
  press('b');
  rt.read_key();
  EXPECT_EQ(g_idle_times, (std::vector<int32_t>{t, t + 100, t + 200, t + 300}));
}

TEST_F(RuntimeTest, WaitingForInputSleepsTheTimeWithoutTheIdleProcedure) {
  g_idle_times.clear();
  g_idle_asks = 0;
  rt.set_idle(timed_idle, 0);
  int32_t start = rt.clock();
  rt.wait_for_input(20);
  EXPECT_EQ(runtime::elapsed(start, rt.clock()), 20);
  press('w');
  rt.wait_for_input(20);
  // The start is still the one from before the first wait, so a total of 20 means that the second
  // wait took no time.
  EXPECT_EQ(runtime::elapsed(start, rt.clock()), 20) << "input ends the wait at once";
  EXPECT_TRUE(machine.bios.key_waiting()) << "and stays in the keyboard buffer";
  EXPECT_TRUE(g_idle_times.empty());
}

void reading_idle() { runtime::rt().read_key(); }
// The outer wait is what runs the idle procedure, whose own read_key is then the forbidden nested
// one.
void main_waiting_for_a_key() { runtime::rt().read_key(); }

TEST_F(RuntimeTest, AnIdleProcedureThatWaitsForAKeyStopsTheProgramWithError62) {
  rt.set_idle(reading_idle, 0);
  // The error comes back as the result of run(), with the message kept separately; no exception
  // reaches the caller.
  EXPECT_EQ(rt.run(main_waiting_for_a_key), runtime::error::kAskInIdle);
  EXPECT_EQ(rt.fatal_message(), "ASK/ACCEPT IN IDLE PROCEDURE");
}

// Procedures append their own number, so the trace shows the order in which they ran: 1 for the
// main procedure, 2 and 3 for the end procedures and 9 for the restarted one.
std::vector<int> g_trace;
void second_end() { g_trace.push_back(3); }
// It registers its successor while it is itself running as the end procedure, so the runtime must
// look at the slot again after it returns.
void first_end() {
  g_trace.push_back(2);
  runtime::rt().on_end(second_end);
}
void main_registering_end() {
  g_trace.push_back(1);
  runtime::rt().on_end(first_end);
}
// The end procedure is registered before the loop, since the loop has no exit of its own and just
// the Ctrl-Break box can stop it.
void main_stopped_by_break() {
  runtime::rt().on_end(first_end);
  g_trace.push_back(1);
  for (;;) runtime::rt().read_key();
}
void restarted() { g_trace.push_back(9); }
// The end procedure is registered before the restart to show that the slot survives it: the
// restarted procedure runs first, then the end chain, giving 1, 9, 2, 3.
void main_restarting() {
  runtime::rt().on_end(first_end);
  g_trace.push_back(1);
  runtime::rt().restart(restarted);
}

TEST_F(RuntimeTest, EndProceduresChainAsFreshMainProcedures) {
  g_trace.clear();
  EXPECT_EQ(rt.run(main_registering_end), runtime::error::kNormalEnd);
  EXPECT_EQ(g_trace, (std::vector<int>{1, 2, 3}));
  // Once the chain has run out the slot is empty, so a later run does not inherit an end
  // procedure.
  EXPECT_EQ(rt.end_procedure(), nullptr);
}

TEST_F(RuntimeTest, RestartAbandonsTheProcedureAndTheSlotStillRunsAfterIt) {
  g_trace.clear();
  rt.run(main_restarting);
  EXPECT_EQ(g_trace, (std::vector<int>{1, 9, 2, 3}));
}

TEST_F(RuntimeTest, CtrlBreakBoxEndsOnEscCancelAndCtrlQ) {
  rt.alias(f(7), 279);  // no key produces 279 itself
  // Each turn queues the break, a look at the screen and the answer before run() starts, because
  // run() does not return until the script has answered the box. F7 counts as Cancel here through
  // its alias, so aliases apply inside the box too.
  for (int answer : {int(key::kEsc), f(7), key::ctrl('q')}) {
    g_trace.clear();
    console.ctrl_break();
    console.call([&] { EXPECT_NE(console.dump().find("Press Esc to quit program, Enter to continue"), std::string::npos); });
    press(answer);
    EXPECT_EQ(rt.run(main_stopped_by_break), runtime::error::kUserStop) << answer;
    // A stop by the user still runs the end procedures, just as a normal end does.
    EXPECT_EQ(g_trace, (std::vector<int>{1, 2, 3})) << answer;
  }
}

TEST_F(RuntimeTest, CtrlBreakBoxResumesOnEnterAnd280AndRestoresTheScreen) {
  rt.screen().show(12, 10, "under the box");
  // 280 has a keystroke of its own, as the round-trip list above shows, so unlike 279 it can be
  // pressed without an alias.
  for (int answer : {int(key::kEnter), 280}) {
    console.ctrl_break();
    press(answer);
    press('k');
    // The read_key that the box interrupted goes on waiting: the answer is used up by the box and
    // 'k' is the first key the caller sees.
    EXPECT_EQ(rt.read_key(), 'k') << answer;
    EXPECT_EQ(console.text_at(12, 10, 13), "under the box");
  }
}

TEST_F(RuntimeTest, StopPromptShowsTheTextInQuotes) {
  // The check is queued before stop() is called, as the box is gone again by the time stop()
  // returns.
  console.call([&] {
    std::string screen = console.dump();
    EXPECT_NE(screen.find("Program Stop  'File Error: LAST        : ACCESS DENIED'"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Press Esc to quit program, Enter to continue"), std::string::npos);
  });
  press(key::kEnter);
  rt.stop("File Error: LAST        : ACCESS DENIED");  // Enter returns
  EXPECT_TRUE(console.script_done());
}

TEST_F(RuntimeTest, ALongStopTextIsWrappedSoTheWholeReasonIsOnTheScreen) {
  const std::string text = "File Error: LAST        : FILE LOCKED TOO LONG BY ANOTHER STATION";
  std::vector<std::string> inside;
  console.call([&] {
    // The box's inner lines, between its side borders.
    for (int row = 1; row <= 25; ++row) {
      // Cells come back as code page 437 bytes, where BAh is the double vertical line that forms
      // the box's sides. A row without two of them, such as the frame's top and bottom, is
      // skipped.
      std::string cells = console.text_at(row, 1, 80);
      std::size_t left = cells.find('\xBA'), right = cells.rfind('\xBA');
      if (left != std::string::npos && right > left)
        inside.emplace_back(runtime::trim(std::string_view(cells).substr(left + 1, right - left - 1)));
    }
  });
  press(key::kEnter);
  rt.stop(text);
  // The count is asserted first because the lines below index the vector.
  ASSERT_EQ(inside.size(), 3u) << console.dump();
  // With the opening words and both quotes the text is 81 characters, one more than the screen is
  // wide even without borders. The break falls before the last word, leaving 72 on the first line.
  EXPECT_EQ(inside[0], "Program Stop  'File Error: LAST        : FILE LOCKED TOO LONG BY ANOTHER");
  EXPECT_EQ(inside[1], "STATION'");
  EXPECT_EQ(inside[2], "Press Esc to quit program, Enter to continue");
}

TEST_F(RuntimeTest, AStopTextLongerThanTheScreenFillsTheBoxAndKeepsTheChoice) {
  std::string text;
  // This makes 2290 characters, more than the 2000 cells of an 80 by 25 screen, so part of the
  // text cannot be shown. The choice line must still get its row.
  for (int i = 0; i < 300; ++i) text += "word" + std::to_string(i) + " ";
  console.call([&] {
    // C9h is the top left corner of a double frame, and BCh below is the bottom right one.
    EXPECT_NE(console.text_at(1, 1, 80).find('\xC9'), std::string::npos) << "top frame on row 1";
    EXPECT_NE(console.line(24).find("Press Esc to quit program, Enter to continue"), std::string::npos) << console.dump();
    EXPECT_NE(console.text_at(25, 1, 80).find('\xBC'), std::string::npos) << "bottom frame on row 25";
  });
  press(key::kEsc);
  // stop() is called outside run() here, so the exception that ends the program reaches the test
  // directly.
  EXPECT_THROW(rt.stop(text), runtime::ProgramEnd);
  EXPECT_EQ(rt.fatal_message(), text) << "the whole text is kept for the report after exit";
}

TEST_F(RuntimeTest, PauseAndKeyWaitAcrossMidnightLastAsLongAsAsked) {
  // Starting 30 before midnight, a pause of 100 ends at 70 on the new day. A plain comparison of
  // clock values would go wrong when the count falls back to 0.
  console.set_clock(runtime::kHundredthsPerDay - 30);
  int32_t start = rt.clock();
  rt.pause(100);
  EXPECT_EQ(runtime::elapsed(start, rt.clock()), 100);
  EXPECT_EQ(rt.clock(), 70);

  console.set_clock(runtime::kHundredthsPerDay - 20);
  start = rt.clock();
  EXPECT_FALSE(rt.wait_for_key(50));
  EXPECT_EQ(runtime::elapsed(start, rt.clock()), 50);

  console.advance(10);
  press('q');
  start = rt.clock();
  EXPECT_TRUE(rt.wait_for_key(50));
  // A key ends the wait early: 10 of the 50 have passed when it arrives.
  EXPECT_EQ(runtime::elapsed(start, rt.clock()), 10);
}

TEST_F(RuntimeTest, AlertedKeysTableKeepsSixteenRanges) {
  // Twenty single keys are alerted, and each takes one range. 1000 to 1015 fill the table and 1016
  // to 1019 are dropped without an error.
  for (int i = 0; i < 20; ++i) rt.alert(1000 + i);
  EXPECT_TRUE(rt.alerted(1015));
  EXPECT_FALSE(rt.alerted(1016));
  rt.clear_alerts();
  EXPECT_FALSE(rt.alerted(1000));
}

}  // namespace
