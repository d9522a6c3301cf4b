// Power cuts under a run of stores: the file layer keeps every write since a file's last sync in
// memory, and at the n-th write of an add, a change, a delete and another add (as the form makes
// them), for every n, drops all of them and fails every call after. Once the connections are closed
// and the shared memory is gone, the file reopened with the plain VFS is whole and holds exactly
// the stores reported before the cut: every store is on the disk when it reports, so none of them
// is lost, and the one the cut broke is not there at all. The same for a key rebuild, which the
// cut leaves done or not done, never half done.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/address_record.h"
#include "fault_sweep.h"
#include "headless_fixture.h"
#include "runtime/errors.h"
#include "runtime/keyed_file.h"

namespace {

using namespace fault_sweep;
using runtime::KeyedFile;

constexpr int kCards = 30;

class PowerCutTest : public HeadlessFixture, public testing::WithParamInterface<Start> {
 protected:
  PowerCutTest() {
    starting = make_start_files(rt, GetParam(), kCards, true);
    vfs.emplace(true);
  }
  ~PowerCutTest() override {
    file.reset();
    vfs.reset();
    tally.record();
  }

  bool add(const char* name) {
    card = numbered_card(0);
    card.LAST = name;
    file->add();
    return rt.error_code() == 0;
  }
  bool change(int64_t number) {
    file->hold_next();
    file->get(number);
    if (rt.error_code() != 0) return false;
    card.CITY = "Shelbyville";
    file->put();
    return rt.error_code() == 0;
  }
  bool remove(int64_t number) {
    file->hold_next();
    file->get(number);
    if (rt.error_code() != 0) return false;
    file->remove();
    return rt.error_code() == 0;
  }

  std::optional<fault_vfs::FaultVfs> vfs;
  AddressRecord card;
  std::optional<KeyedFile> file;
  StartFiles starting;  // as the disk holds them
  Tally tally;
};
INSTANTIATE_TEST_SUITE_P(Starts, PowerCutTest, testing::Values(Start::kCheckpointed, Start::kLongLog), start_name);

TEST_P(PowerCutTest, APowerCutLosesNoStoreThatReportedAndLeavesNoHalfStore) {
  const std::vector<std::function<bool()>> stores = {
      [this] { return add("Newcomer"); }, [this] { return change(7); }, [this] { return remove(11); },
      [this] { return add("Latecomer"); }};
  // The file after each store of the clean run, as the disk holds it once the store has reported.
  std::vector<OnDisk> after;
  std::size_t reported = 0;
  bool clean = true;
  const Operation cut{
      [&] {
        fresh_copy(kStartFile, kAddressFile);
        file.emplace(rt, kAddressFile, address_declaration(), card.bytes());
        file->open_shared();
        ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
        if (clean) after = {on_disk(kAddressFile)};
      },
      [&](Window& window) {
        window.open();
        reported = 0;
        for (std::size_t i = 0; i < stores.size(); ++i) {
          const bool done = stores[i]();
          EXPECT_TRUE(!done || reported == i) << "store " << i << " reported after one that failed";
          if (done) ++reported;
          if (clean) after.push_back(on_disk(kAddressFile));
        }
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
          ASSERT_EQ(reported, stores.size()) << rt.error_text();
          for (std::size_t i = 1; i < after.size(); ++i)
            EXPECT_NE(card_difference(after[i - 1].cards, after[i].cards), "") << "store " << i << " not on the disk";
          EXPECT_EQ(card_difference(after.back().cards, now.cards), "");
          clean = false;
          return;
        }
        if (reported < stores.size()) ++tally.refused;
        EXPECT_EQ(card_difference(after[reported].cards, now.cards), "")
            << reported << " stores reported before the cut";
      }};
  sweep(*vfs, cut, tally, false, kEdge, {{fault_vfs::Call::kWrite, fault_vfs::Fault::kPowerCut}});
  EXPECT_GT(tally.refused, 0);
}

TEST_P(PowerCutTest, APowerCutLeavesAKeyRebuildDoneOrNotDoneAndEveryCard) {
  int code = 0;
  const Operation cut{
      [&] {
        fresh_copy(kStaleFile, kAddressFile);
        file.emplace(rt, kAddressFile, address_declaration(), card.bytes());
      },
      whole([&] {
        file->build_keys();
        code = rt.error_code();
      }),
      [&](const std::optional<std::string>& fault) {
        if (fault) {
          EXPECT_TRUE(vfs->power_is_cut());
          ASSERT_TRUE(vfs->restore_power()) << "a file is still open";
          if (code != 0) ++tally.refused;
        } else {
          EXPECT_EQ(code, 0) << rt.error_text();
        }
        OnDisk now = on_disk(kAddressFile);
        EXPECT_EQ(now.integrity, "ok");
        EXPECT_EQ(card_difference(starting.stale.cards, now.cards), "");
        tally.cards_checked += static_cast<int>(now.cards.size());
        // Reported done: the file opens without asking for a rebuild. Either way a rebuild now
        // gives a file that opens.
        file->open_shared();
        EXPECT_TRUE(code != 0 || rt.error_code() == 0) << "a rebuild reported done was lost: " << rt.error_text();
        if (rt.error_code() != 0) {
          EXPECT_EQ(rt.error_code(), runtime::error::kKeyMismatch) << rt.error_text();
          file->build_keys();
          file->open_shared();
        }
        EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
        file.reset();
      }};
  sweep(*vfs, cut, tally, false, kEdge, {{fault_vfs::Call::kWrite, fault_vfs::Fault::kPowerCut}});
  EXPECT_GT(tally.refused, 0);
}

}  // namespace
