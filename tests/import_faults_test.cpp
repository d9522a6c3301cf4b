// The import under failing disk calls: every call of an import of two batches (its open, the
// batches, the sync of the log at the end and the close) fails in turn, once and from that call on.
// An import that fails says so with the disk error and the number of cards it added; the file is
// whole and holds every card it held before and exactly the whole batches reported, and an import
// that reports success added every card. And the import under a power cut at each of its writes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/address_record.h"
#include "exchange_fixture.h"
#include "fault_sweep.h"
#include "runtime/keyed_file.h"

namespace {

using namespace fault_sweep;
using exchange_testing::ExchangeTest;
using exchange_testing::write_file;

constexpr const char* kInput = "in.csv";
constexpr int kCards = 30;
constexpr long kImported = 1100;  // a batch of 1000 and one of 100
constexpr long kBatch = 1000;
// An import makes hundreds of calls of some kinds: the sweep takes a spread of them (all of them
// under make soak).
constexpr int kImportEdge = 6;

// The number of cards a failed import says it added: "... 1000 of 2100 cards added, each whole",
// or none when it wrote nothing; -1 when it says neither.
long cards_said_added(const std::string& messages) {
  if (messages.find("(nothing imported)") != std::string::npos) return 0;
  const std::string tail = " of " + std::to_string(kImported) + " cards added, each whole";
  auto end = messages.find(tail);
  if (end == std::string::npos) return -1;
  auto start = messages.rfind(' ', end - 1);
  return std::stol(messages.substr(start + 1, end - start - 1));
}

class ImportFaultsTest : public ExchangeTest, public testing::WithParamInterface<Start> {
 protected:
  ImportFaultsTest() {
    starting = make_start_files(rt, GetParam(), kCards, false);
    std::string csv = "LAST,NOTES\n";
    for (long n = 1; n <= kImported; ++n) csv += "Imported" + std::to_string(n) + ",a note to fill pages\n";
    write_file(kInput, csv);
  }
  ~ImportFaultsTest() override {
    vfs.reset();
    tally.record();
  }

  std::optional<fault_vfs::FaultVfs> vfs;
  StartFiles starting;  // as the disk holds them
  Tally tally;
};
INSTANTIATE_TEST_SUITE_P(Starts, ImportFaultsTest, testing::Values(Start::kCheckpointed, Start::kLongLog), start_name);

TEST_P(ImportFaultsTest, AnImportFailsCleanlyAtEveryCall) {
  vfs.emplace();
  ImportRun run{};
  OnDisk expected;
  const Operation import{
      [] { fresh_copy(kStartFile, kAddressFile); },
      whole([&] { run = run_import(kAddressFile, {kInput}); }),
      [&](const std::optional<std::string>& fault) {
        OnDisk now = on_disk(kAddressFile);
        EXPECT_EQ(now.integrity, "ok");
        EXPECT_EQ(now.holds, 0);
        tally.cards_checked += static_cast<int>(now.cards.size());
        if (!fault) {
          ASSERT_EQ(run.status, 0) << run.messages;
          EXPECT_EQ(run.report, std::to_string(kImported) + " cards added\n");
          expected = now;
          EXPECT_EQ(expected.cards.size(), starting.start.cards.size() + kImported);
          return;
        }
        if (run.status == 0) {
          EXPECT_EQ(card_difference(expected.cards, now.cards), "") << "reported added, but not in the file";
          return;
        }
        ++tally.refused;
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.messages.find("DISK READ OR WRITE ERROR") != std::string::npos ||
                    run.messages.find("DISK FULL") != std::string::npos)
            << run.messages;
        const long said = cards_said_added(run.messages);
        EXPECT_TRUE(said == kImported || (said >= 0 && said % kBatch == 0)) << run.messages;
        EXPECT_EQ(card_difference(with_first_added(starting.start, expected, said), now.cards), "") << run.messages;
      }};
  sweep(*vfs, import, tally, false, kImportEdge);
  if (!HasFailure()) sweep(*vfs, import, tally, true, kImportEdge);
  EXPECT_GT(tally.refused, 0);
}

}  // namespace

// A power cut at a write of an import that follows a card stored from the form (as an add of the
// keyed file, synced when it reports): the batches are not synced one by one (the import syncs the
// log once at its end), so a cut before that may lose batches, but only whole ones and only the
// last ones, never the card stored before, and never a card of an import that reported success.
TEST_P(ImportFaultsTest, APowerCutLosesOnlyWholeBatchesOfAnImportThatDidNotReportSuccess) {
  vfs.emplace(true);
  AddressRecord card;
  std::optional<runtime::KeyedFile> file;
  bool stored = false;
  ImportRun run{};
  OnDisk after_add, expected;
  bool clean = true;
  int unsynced_batches_lost = 0;
  const Operation cut{
      [&] {
        fresh_copy(kStartFile, kAddressFile);
        file.emplace(rt, kAddressFile, address_declaration(), card.bytes());
        file->open_shared();
        ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
      },
      [&](Window& window) {
        window.open();
        card = numbered_card(0);
        card.LAST = "Recent";
        file->add();
        stored = rt.error_code() == 0;
        if (clean) after_add = on_disk(kAddressFile);  // what the disk holds once the add has reported
        run = run_import(kAddressFile, {kInput});
        file->close();
        window.close();
      },
      [&](const std::optional<std::string>& fault) {
        file.reset();
        if (fault) {
          EXPECT_TRUE(vfs->power_is_cut());
          ASSERT_TRUE(vfs->restore_power()) << "a file is still open";
        }
        OnDisk now = on_disk(kAddressFile);
        EXPECT_EQ(now.integrity, "ok");
        tally.cards_checked += static_cast<int>(now.cards.size());
        if (!fault) {
          ASSERT_TRUE(stored) << rt.error_text();
          ASSERT_EQ(run.status, 0) << run.messages;
          EXPECT_EQ(after_add.cards.size(), starting.start.cards.size() + 1);
          expected = now;
          clean = false;
          return;
        }
        if (run.status != 0) ++tally.refused;
        if (!stored) {
          EXPECT_EQ(card_difference(starting.start.cards, now.cards), "") << "an add that failed is in the file";
          return;
        }
        // Whole batches of the import survive, as many as came before the cut.
        const long kept = static_cast<long>(now.cards.size() - after_add.cards.size());
        if (kept < cards_said_added(run.messages)) ++unsynced_batches_lost;
        EXPECT_TRUE(kept == kImported || kept % kBatch == 0) << kept << " cards of the import survived";
        EXPECT_TRUE(run.status != 0 || kept == kImported) << "the import reported success and lost cards";
        EXPECT_EQ(card_difference(with_first_added(after_add, expected, kept), now.cards), "");
      }};
  sweep(*vfs, cut, tally, false, kEdge, {{fault_vfs::Call::kWrite, fault_vfs::Fault::kPowerCut}});
  EXPECT_GT(tally.refused, 0);
  // Batches committed but not yet synced when the power went: the cut really drops what was not
  // synced.
  RecordProperty("unsynced_batches_lost", unsynced_batches_lost);
  EXPECT_GT(unsynced_batches_lost, 0);
}
