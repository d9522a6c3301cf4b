// The low-level services: checksum, keyboard buffer stuffing, the key queue and its playback by the
// idle procedure, and alias save and restore.
#include <gtest/gtest.h>

#include <array>

#include "core/globals.h"
#include "headless_fixture.h"
#include "lowlevel/lowlevel.h"
#include "program/kestrova.h"
#include "runtime/clock.h"
#include "runtime/errors.h"

namespace {

class LowLevelTest : public HeadlessFixture {
 protected:
  LowLevelTest() { reset_program(); }
  ~LowLevelTest() override { reset_program(); }
  std::vector<pc::Keystroke> buffer() {
    std::vector<pc::Keystroke> out;
    while (auto k = machine.bios.pop_key()) out.push_back(*k);
    return out;
  }
};

TEST(Checksum, KnownValuesAndSensitivity) {
  EXPECT_EQ(CKSUM(std::string_view("abc"), 3), 352);
  EXPECT_EQ(CKSUM(std::string_view("abc"), 3 + 256), 352);  // only the low 8 bits of the count
  EXPECT_EQ(CKSUM(std::string_view("abc"), 0), 0);
  EXPECT_EQ(CKSUM(std::string_view("abc"), 1), CKSUM(std::string_view("a"), 1));
  AddressRecord card;
  card.LAST = "Smith";
  card.CITY = "Springfield";
  uint16_t sum = CKSUM(card.bytes(), 169);
  EXPECT_EQ(CKSUM(card.bytes(), 169), sum);
  int unchanged = 0;
  for (std::size_t i = 0; i < sizeof(card); ++i) {
    AddressRecord other = card;
    other.bytes()[i] = static_cast<char>(other.bytes()[i] ^ 0x21);
    if (CKSUM(other.bytes(), 169) == sum) ++unchanged;
  }
  EXPECT_EQ(unchanged, 0);
}

TEST_F(LowLevelTest, PutkbdReplacesTheBufferWithItsKeystrokes) {
  machine.bios.push_key(pc::character_key('z'));
  PUTKBD("");
  EXPECT_TRUE(buffer().empty());

  PUTKBD("abcdefghijklmnopqrst");
  auto keys = buffer();
  ASSERT_EQ(keys.size(), 15u);
  EXPECT_EQ(keys.front().ch, 'a');
  EXPECT_EQ(keys.back().ch, 'o');

  PUTKBD(std::string_view("\0\x83\0", 3));
  press('q');  // typed after the click: read after it
  EXPECT_EQ(rt.read_key(), 1085);
  EXPECT_EQ(rt.read_key(), 'q');

  PUTKBD(std::string_view("A\0", 2));
  EXPECT_EQ(rt.read_key(), 'A');
  PUTKBD(std::string_view("\0\x3C\0", 3));
  EXPECT_EQ(rt.read_key(), 2050);
}

// 500 keys typed at once: the ring holds 15 of them, the console the rest, and the key reader gets
// all 500 in order. PUTKBD meanwhile finds the ring of 15 it always had: it replaces what the ring
// holds (those keys are lost, as they always were), and the keys the console still holds follow.
TEST_F(LowLevelTest, ABurstBeyondTheRingWaitsInTheConsoleAndPutkbdStillSeesFifteen) {
  std::string burst;
  for (int i = 0; i < 500; ++i) burst += static_cast<char>('a' + i % 26);
  console.text(burst);
  ASSERT_TRUE(rt.key_waiting());
  EXPECT_EQ(machine.bios.keys_waiting(), pc::BiosData::kKbdCapacity);
  // A wait that reads no key meanwhile still lasts its time.
  const int32_t before = rt.clock();
  console.pump(50);
  EXPECT_EQ(runtime::elapsed(before, rt.clock()), 50);
  std::string read;
  for (int i = 0; i < 100; ++i) read += static_cast<char>(rt.read_key());
  EXPECT_EQ(read, burst.substr(0, 100));
  const std::size_t in_ring = static_cast<std::size_t>(machine.bios.keys_waiting());
  PUTKBD("ABCDEFGHIJKLMNOPQRST");
  EXPECT_EQ(machine.bios.keys_waiting(), 15);
  std::string after;
  while (rt.key_waiting()) after += static_cast<char>(rt.read_key());
  // The keys the ring held after the first 100 were replaced by PUTKBD's first 15.
  EXPECT_EQ(after, "ABCDEFGHIJKLMNO" + burst.substr(100 + in_ring));
  EXPECT_EQ(console.beeps(), 0);
}

TEST_F(LowLevelTest, PutkbdLeavesTheScanByteOfPlainCharacters) {
  machine.bios.write8(pc::BiosData::kKbdStart + 1, 0x1E);
  PUTKBD("a");
  EXPECT_EQ(buffer(), (std::vector<pc::Keystroke>{{'a', 0x1E}}));
}

TEST_F(LowLevelTest, StuffModes) {
  struct Case {
    int16_t code, mode;
    std::vector<int16_t> queue;
  };
  const Case cases[] = {{5, 0, {1, 2, 5}}, {5, 1, {5, 1, 2}}, {5, 2, {5}}, {0, 2, {}}, {5, 3, {1, 2}}, {5, -1, {1, 2}}};
  for (const Case& c : cases) {
    reset_program();
    STUFF(1);
    STUFF(2);
    STUFF(c.code, c.mode);
    std::vector<int16_t> got;
    for (int i = 1; i <= KEY_QUEUE.count(); ++i) got.push_back(*KEY_QUEUE.get(i));
    EXPECT_EQ(got, c.queue) << c.code << " mode " << c.mode;
    EXPECT_EQ(KEYS_WAITING, static_cast<int16_t>(c.queue.size()));
  }
}

TEST_F(LowLevelTest, QueuedKeysArriveThroughTheSpareKeyAfterTheirPauses) {
  rt.set_idle(ZEP_IDLE, 0);
  STUFF(8010);
  STUFF('x');
  STUFF(-8005);
  STUFF(runtime::key::kDown);
  int32_t start = rt.clock();
  EXPECT_EQ(rt.read_key(), 'x');
  EXPECT_EQ(runtime::elapsed(start, rt.clock()), 100);
  int beeps = console.beeps();
  start = rt.clock();
  EXPECT_EQ(rt.read_key(), runtime::key::kDown);
  EXPECT_EQ(console.beeps(), beeps + 1);
  EXPECT_EQ(runtime::elapsed(start, rt.clock()), 50);
  EXPECT_EQ(KEYS_WAITING, 0);
  // With nothing left to deliver, a real Ctrl-2 is Ctrl-2 again.
  press(SPARE_KEY);
  EXPECT_EQ(rt.read_key(), SPARE_KEY);
}

TEST_F(LowLevelTest, AWaitingProgramWakesOnlyForTheIdleProceduresDuties) {
  rt.set_idle(ZEP_IDLE, 0);
  std::vector<int32_t> wakes;  // every sleep of the wait begins with showing the screen
  console.on_present([&] { wakes.push_back(rt.clock()); });
  const int32_t t = rt.clock();

  // Idle for 30 s: a call every 4.5 s keeps waiting from counting as a 5-second gap.
  console.advance(3000);
  press('k');
  EXPECT_EQ(rt.read_key(), 'k');
  EXPECT_EQ(wakes, (std::vector<int32_t>{t, t + 450, t + 900, t + 1350, t + 1800, t + 2250, t + 2700, t + 3000}));
  EXPECT_EQ(COLOR_DUE, t + 3000 + COLOR_INTERVAL) << "the idle procedure ran when the wait ended";

  // A queued key's pause: one sleep through the pause, and the key is read at its end.
  wakes.clear();
  STUFF(8030);
  STUFF('p');
  EXPECT_EQ(rt.read_key(), 'p');
  EXPECT_EQ(wakes, (std::vector<int32_t>{t + 3000}));
  EXPECT_EQ(rt.clock(), t + 3300);
}

TEST_F(LowLevelTest, QueuePauseAcrossMidnight) {
  rt.set_idle(ZEP_IDLE, 0);
  console.set_clock(runtime::kHundredthsPerDay - 40);
  STUFF(8010);
  STUFF('m');
  int32_t start = rt.clock();
  EXPECT_EQ(rt.read_key(), 'm');
  EXPECT_EQ(runtime::elapsed(start, rt.clock()), 100);
}

TEST_F(LowLevelTest, AliasSaveAndRestore) {
  std::array<char, 20> area{};
  rt.alias(2050, 280);
  SAVE_ALIAS(area);
  EXPECT_EQ(rt.error_code(), 0);
  rt.alias(2055, 279);
  SAVE_ALIAS(area);  // the area already holds a copy: error 5, the first copy stays
  EXPECT_EQ(rt.error_code(), runtime::error::kAccessDenied);
  rt.alias(2050, 2050);
  REST_ALIAS(area);
  EXPECT_EQ(rt.error_code(), 0);
  EXPECT_EQ(rt.aliases(), (std::vector<runtime::Alias>{{2050, 280}}));
  EXPECT_EQ(area[0], 0);
  EXPECT_EQ(area[1], 0);

  REST_ALIAS(area);  // nothing saved: error 5, table unchanged
  EXPECT_EQ(rt.error_code(), runtime::error::kAccessDenied);
  EXPECT_EQ(rt.aliases(), (std::vector<runtime::Alias>{{2050, 280}}));

  std::array<char, 13> small{};
  SAVE_ALIAS(small);
  EXPECT_EQ(rt.error_code(), runtime::error::kInvalidData);
  REST_ALIAS(small);
  EXPECT_EQ(rt.error_code(), runtime::error::kInvalidData);
}

}  // namespace
