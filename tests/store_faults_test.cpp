// The keyed-file service under failing disk calls: every read, write, sync, truncate, lock,
// shared-memory lock and map of an add, a change, a delete, a key rebuild and an open fails in turn
// (a full disk for the writes too), once, and from that call on until the fault is cured. Each run
// must report the failure as a disk error, leave the file whole with every committed card as it was
// and the new card wholly there or not at all, as reported; the same operation then goes through
// once the fault is gone, without a second copy.
//
// Each sweep runs on both starting files of fault_sweep.h (a checkpointed log; a long log left to
// recover and checkpoint). Before each write another station changes a card, so the write reads
// the pages it needs afresh instead of from its page cache.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "core/address_record.h"
#include "fault_sweep.h"
#include "headless_fixture.h"
#include "runtime/errors.h"
#include "runtime/keyed_file.h"
#include "store/open_ahead.h"

namespace {

using namespace fault_sweep;
using runtime::KeyedFile;
namespace error = runtime::error;

constexpr int kCards = 400;
constexpr int64_t kChanged = 7, kDeleted = 11;  // record numbers of cards of the starting file

bool a_disk_failure(int code) { return code == error::kDiskError || code == error::kDiskFull; }

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class StoreFaultsTest : public HeadlessFixture, public testing::WithParamInterface<Start> {
 protected:
  StoreFaultsTest() {
    starting = make_start_files(rt, GetParam(), kCards, true);
    vfs.emplace();
  }
  ~StoreFaultsTest() override {
    file.reset();
    vfs.reset();
    tally.record();
  }

  void new_file_object() {
    file.reset();
    file = std::make_unique<KeyedFile>(rt, kAddressFile, address_declaration(), card.bytes());
  }

  // The starting file, opened, and changed by another station since.
  void open_fresh_copy() {
    fresh_copy(kStartFile, kAddressFile);
    new_file_object();
    file->open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    change_elsewhere(kAddressFile);
    before = on_disk(kAddressFile);
  }

  // Closes the file and checks it on the disk: whole, no hold left, the cards `expected` holds.
  void close_and_check(const OnDisk& expected) {
    file->close();
    EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
    file.reset();
    OnDisk after = on_disk(kAddressFile);
    EXPECT_EQ(after.integrity, "ok");
    EXPECT_EQ(card_difference(expected.cards, after.cards), "");
    EXPECT_EQ(after.holds, 0);
    tally.cards_checked += static_cast<int>(after.cards.size());
  }

  // On the starting file with the long log, the clean run's write ran the automatic checkpoint,
  // which put pages into the database file itself.
  void expect_checkpoint_ran() {
    EXPECT_TRUE(GetParam() != Start::kLongLog || bytes_of(kAddressFile) != bytes_of(kStartFile)) << "no checkpoint ran";
  }

  // A write operation under the sweep: `write` runs it and says whether it reported success. The
  // clean run's file is what every run must end with; a faulted run must show either that or the
  // starting file on the disk right after the failure, as reported, and then end with it too.
  Operation write_operation(const std::function<bool()>& write) {
    auto expected = std::make_shared<OnDisk>();
    auto reported = std::make_shared<bool>(false);
    auto code = std::make_shared<int>(0);
    return Operation{
        [this] { open_fresh_copy(); },
        whole([=, this] {
          *reported = write();
          *code = rt.error_code();
        }),
        [=, this](const std::optional<std::string>& fault) {
          OnDisk now = on_disk(kAddressFile);
          EXPECT_EQ(now.integrity, "ok");
          tally.cards_checked += static_cast<int>(now.cards.size());
          if (!fault) {
            ASSERT_TRUE(*reported) << rt.error_text();
            *expected = now;
            EXPECT_NE(card_difference(before.cards, now.cards), "") << "the clean run changed nothing";
            expect_checkpoint_ran();
          } else if (*reported) {
            EXPECT_EQ(card_difference(expected->cards, now.cards), "") << "reported done, but not in the file";
          } else {
            ++tally.refused;
            EXPECT_TRUE(a_disk_failure(*code)) << "reported as " << *code << " " << rt.error_text();
            EXPECT_EQ(card_difference(before.cards, now.cards), "") << "reported not done, but the file holds it";
            EXPECT_TRUE(write()) << "the same write once the fault is gone: " << rt.error_text();
          }
          close_and_check(*expected);
        }};
  }

  Operation open_operation(bool ahead);

  // The sweep of one operation, with faults of one call and from that call on; some of them must
  // have made it fail, or the sweep missed the operation.
  void sweep_both_ways(const Operation& op) {
    sweep(*vfs, op, tally);
    if (!HasFailure()) sweep(*vfs, op, tally, true);
    EXPECT_GT(tally.refused, 0);
  }

  std::optional<fault_vfs::FaultVfs> vfs;
  AddressRecord card;
  std::unique_ptr<KeyedFile> file;
  StartFiles starting;  // as the disk holds them
  OnDisk before;                    // the file before the operation under test
  Tally tally;
};
INSTANTIATE_TEST_SUITE_P(Starts, StoreFaultsTest, testing::Values(Start::kCheckpointed, Start::kLongLog), start_name);

TEST_P(StoreFaultsTest, AnAddFailsCleanlyAtEveryCall) {
  sweep_both_ways(write_operation([this] {
    card = numbered_card(999);
    card.LAST = "Newcomer";
    file->add();
    return rt.error_code() == 0;
  }));
}

// A change and a delete as the form makes them: the card is held and read again, then written.
TEST_P(StoreFaultsTest, AChangeFailsCleanlyAtEveryCall) {
  sweep_both_ways(write_operation([this] {
    file->hold_next();
    file->get(kChanged);
    if (rt.error_code() != 0) return false;
    card.CITY = "Shelbyville";
    card.LAST = "Renamed";
    file->put();
    return rt.error_code() == 0;
  }));
}

TEST_P(StoreFaultsTest, ADeleteFailsCleanlyAtEveryCall) {
  sweep_both_ways(write_operation([this] {
    file->hold_next();
    file->get(kDeleted);
    if (rt.error_code() != 0) return false;
    file->remove();
    return rt.error_code() == 0;
  }));
}

// The rebuild of a file whose key index is gone: a failed one leaves every card as it was, and a
// rebuild afterwards gives a file that opens without asking for another.
TEST_P(StoreFaultsTest, AKeyRebuildFailsCleanlyAtEveryCall) {
  auto code = std::make_shared<int>(0);
  sweep_both_ways(Operation{
      [this] {
        fresh_copy(kStaleFile, kAddressFile);
        before = starting.stale;
        new_file_object();
      },
      whole([this, code] {
        file->build_keys();
        *code = rt.error_code();
      }),
      [this, code](const std::optional<std::string>& fault) {
        OnDisk now = on_disk(kAddressFile);
        EXPECT_EQ(now.integrity, "ok");
        EXPECT_EQ(card_difference(before.cards, now.cards), "");
        EXPECT_TRUE(fault || *code == 0) << "the clean run failed: " << rt.error_text();
        if (*code != 0) {
          ++tally.refused;
          EXPECT_TRUE(a_disk_failure(*code)) << "reported as " << *code << " " << rt.error_text();
          file->build_keys();
          EXPECT_EQ(rt.error_code(), 0) << "the rebuild once the fault is gone: " << rt.error_text();
        }
        file->open_shared();
        EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
        close_and_check(before);
      }});
}

// An open: a failure is a disk error (never a verdict on the file: not "rebuild the key", "does
// not match", "damaged" or "not a data file"), and an open afterwards reads every card. With
// `ahead`, the program's open ahead on a helper thread comes first, as at its start: an open ahead
// that failed is dropped and the file is opened again where it is used.
Operation StoreFaultsTest::open_operation(bool ahead) {
  auto code = std::make_shared<int>(0);
  return Operation{
      [this] {
        fresh_copy(kStartFile, kAddressFile);
        before = starting.start;
        new_file_object();
      },
      whole([this, code, ahead] {
        if (ahead) store::open_ahead(kAddressFile, address_declaration());
        file->open_shared();
        *code = rt.error_code();
      }),
      [this, code](const std::optional<std::string>& fault) {
        EXPECT_TRUE(fault || *code == 0) << "the clean run failed: " << rt.error_text();
        if (*code != 0) {
          ++tally.refused;
          EXPECT_TRUE(a_disk_failure(*code)) << "reported as " << *code << " " << rt.error_text();
          EXPECT_FALSE(file->is_open());
          file->open_shared();
          ASSERT_EQ(rt.error_code(), 0) << "the open once the fault is gone: " << rt.error_text();
        }
        std::size_t read = 0;
        file->read_all(KeyedFile::Order::kKey, [&] {
          ++read;
          return true;
        });
        EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
        EXPECT_EQ(read, before.cards.size());
        close_and_check(before);
      }};
}

TEST_P(StoreFaultsTest, AnOpenFailsCleanlyAtEveryCall) { sweep_both_ways(open_operation(false)); }

TEST_P(StoreFaultsTest, AnOpenAheadFailsCleanlyAtEveryCall) { sweep_both_ways(open_operation(true)); }

// The one failure SQLite reports after the commit has reached the log: the log's index in shared
// memory must grow by a page (every 4096 frames) once the frames are written and synced, and that
// map fails. SQLite reports the commit failed and the index does not show it, so the card is
// reported not stored and no reader sees it; storing it again writes over those frames, so the
// retry stores it once. (Only a crash before any further write would let a recovery of the log
// bring the first copy back.)
class IndexGrowthTest : public HeadlessFixture {};

TEST_F(IndexGrowthTest, ACommitWhoseLogIndexCannotGrowIsReportedNotStoredAndTheRetryStoresItOnce) {
  constexpr int kFirstIndexPage = 4062;  // frames the first page of the index holds
  make_file(rt, kAddressFile, kCards);
  grow_log(kAddressFile, kFirstIndexPage);
  fault_vfs::FaultVfs vfs;
  AddressRecord card;
  KeyedFile file(rt, kAddressFile, address_declaration(), card.bytes());
  file.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  const OnDisk before = on_disk(kAddressFile);
  card = numbered_card(0);
  card.LAST = "Latecomer";
  const std::string log = std::string(kAddressFile) + "-wal";
  const auto log_size = std::filesystem::file_size(log);
  vfs.arm(fault_vfs::Call::kShmMap, 1, fault_vfs::Fault::kIoError);
  file.add();
  EXPECT_EQ(rt.error_code(), error::kDiskError) << rt.error_text();
  EXPECT_EQ(vfs.injected(), 1);
  EXPECT_GT(std::filesystem::file_size(log), log_size) << "the frames never reached the log";
  EXPECT_GE(vfs.counts()[fault_vfs::Call::kSync], 1) << "the log was not synced before the map";
  vfs.disarm();
  EXPECT_EQ(card_difference(before.cards, on_disk(kAddressFile).cards), "") << "reported not stored, yet seen";
  file.add();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  file.close();
  OnDisk after = on_disk(kAddressFile);
  EXPECT_EQ(after.integrity, "ok");
  EXPECT_EQ(after.cards.size(), before.cards.size() + 1);
}

}  // namespace
