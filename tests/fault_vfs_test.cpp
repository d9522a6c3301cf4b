// The fault-injecting file layer itself, under a plain SQLite connection: it is the default while it
// lives, counts the calls it passes on, fails the armed call with the result of its kind, and in
// power-cut mode shows unsynced writes to every connection but keeps only synced ones through a cut.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>

#include "fault_sweep.h"
#include "fault_vfs.h"
#include "headless_fixture.h"

namespace {

using fault_vfs::Call;
using fault_vfs::Fault;
using fault_vfs::FaultVfs;

// Exercises the fault layer through ordinary SQLite statements on one small database, t.db in the
// current directory. A connection opened with no VFS name goes through whichever VFS is the
// default at that moment, so one made while a FaultVfs lives is counted and can be failed, while
// one naming "unix" goes round the layer. The tests build the table, create the layer, open a
// connection, arm a fault and compare SQLite's result codes and the layer's counters. Scope sets
// the order: connections are declared after the layer, so they close before it is unregistered.
class Connection {
 public:
  explicit Connection(const char* vfs = nullptr) {
    EXPECT_EQ(sqlite3_open_v2("t.db", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs), SQLITE_OK);
    // Without extended codes a failed read would come back as plain SQLITE_IOERR (10) instead of
    // SQLITE_IOERR_READ (266), and the kinds of I/O error could not be told apart.
    sqlite3_extended_result_codes(db_, 1);
  }
  ~Connection() { sqlite3_close(db_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  int exec(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  // First row of the result only; a query without rows gives an empty string, which then fails the
  // caller's comparison.
  std::string text(const std::string& sql) {
    std::vector<std::string> rows = fault_sweep::plain_rows(db_, sql.c_str());
    return rows.empty() ? "" : rows[0];
  }

 private:
  sqlite3* db_ = nullptr;
};

class FaultVfsTest : public ::testing::Test, protected WorkingDirectory {
 protected:
  // WAL mode is recorded in the database file, so later connections use it too, and with it the
  // shared-memory calls that the tests count and fail. The connection closes on return, leaving no
  // file open.
  void make_table() {
    Connection c;
    ASSERT_EQ(c.exec("PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES ('first')"), SQLITE_OK);
  }
};

TEST_F(FaultVfsTest, IsTheDefaultWhileItLivesAndCountsWhatItPassesOn) {
  sqlite3_vfs* before = sqlite3_vfs_find(nullptr);
  {
    FaultVfs vfs;
    EXPECT_STREQ(sqlite3_vfs_find(nullptr)->zName, "fault");
    make_table();
    fault_vfs::Counts counts = vfs.counts();
    EXPECT_GT(counts[Call::kWrite], 0);
    EXPECT_GT(counts[Call::kSync], 0);
    EXPECT_GT(counts[Call::kShmLock], 0);
    EXPECT_GT(counts[Call::kShmMap], 0);
    // Clears the counts of make_table(), so that a total of zero further down can only mean that
    // the plain connection made no call through the layer.
    vfs.reset();
    Connection plain("unix");
    EXPECT_EQ(plain.text("SELECT x FROM t"), "first");
    EXPECT_EQ(vfs.counts().total(), 0) << "a connection over the plain VFS went through the layer";
    EXPECT_EQ(vfs.open_files(), 0);
  }
  EXPECT_EQ(sqlite3_vfs_find(nullptr), before);
}

struct Failing {
  Call call;
  Fault fault;
  const char* sql;  // a statement that needs the call
  int result;       // SQLite's extended result
};
// GoogleTest finds this by its name and argument type and uses it to describe the parameter;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const Failing& f, std::ostream* os) {
  *os << fault_vfs::fault_name(f.fault) << " at " << fault_vfs::call_name(f.call);
}

class FaultVfsFailsTest : public FaultVfsTest, public ::testing::WithParamInterface<Failing> {};

TEST_P(FaultVfsFailsTest, TheArmedCallFailsWithTheResultOfItsKindOnceAndThenGoesThrough) {
  const Failing& f = GetParam();
  make_table();
  FaultVfs vfs;
  Connection c;
  // Armed only once the connection is open, with n = 1: the first call of this kind that the
  // statement makes is the one that fails.
  vfs.arm(f.call, 1, f.fault);
  EXPECT_EQ(c.exec(f.sql), f.result);
  EXPECT_EQ(vfs.injected(), 1);
  EXPECT_EQ(c.exec(f.sql), SQLITE_OK) << "a fault of one call struck twice";
  EXPECT_EQ(vfs.injected(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FaultVfsFailsTest,
    ::testing::Values(Failing{Call::kRead, Fault::kIoError, "SELECT * FROM t", SQLITE_IOERR_READ},
                      Failing{Call::kWrite, Fault::kIoError, "INSERT INTO t VALUES (1)", SQLITE_IOERR_WRITE},
                      Failing{Call::kWrite, Fault::kDiskFull, "INSERT INTO t VALUES (1)", SQLITE_FULL},
                      Failing{Call::kSync, Fault::kIoError, "INSERT INTO t VALUES (1)", SQLITE_IOERR_FSYNC},
                      Failing{Call::kTruncate, Fault::kIoError, "PRAGMA wal_checkpoint(TRUNCATE)",
                              SQLITE_IOERR_TRUNCATE},
                      Failing{Call::kShmLock, Fault::kIoError, "SELECT * FROM t", SQLITE_IOERR_SHMLOCK},
                      Failing{Call::kLock, Fault::kIoError, "SELECT * FROM t", SQLITE_IOERR_LOCK},
                      Failing{Call::kShmMap, Fault::kIoError, "SELECT * FROM t", SQLITE_IOERR_SHMMAP}),
    [](const ::testing::TestParamInfo<Failing>& param) {
      std::string name = std::string(fault_vfs::call_name(param.param.call)) +
                         (param.param.fault == Fault::kDiskFull ? "Full" : "IoError");
      // GoogleTest refuses a dash in a parameterized test's name. The suffix above keeps the two
      // write rows apart, as names must also be unique.
      std::erase(name, '-');
      return name;
    });

TEST_F(FaultVfsTest, APersistentFaultStrikesEveryCallOfItsKindUntilDisarmed) {
  make_table();
  FaultVfs vfs;
  Connection c;
  vfs.arm(Call::kWrite, 1, Fault::kDiskFull, true);
  EXPECT_EQ(c.exec("INSERT INTO t VALUES (1)"), SQLITE_FULL);
  EXPECT_EQ(c.exec("INSERT INTO t VALUES (1)"), SQLITE_FULL);
  vfs.disarm();
  EXPECT_EQ(c.exec("INSERT INTO t VALUES (1)"), SQLITE_OK);
  // One failed write for each of the two refused inserts; disarm() leaves this count as it was.
  EXPECT_EQ(vfs.injected(), 2);
}

// Unsynced writes are seen by every connection through the layer, but not on the disk; a cut drops
// them, fails everything after it, and leaves the synced state, whole, after the shared memory is
// removed.
TEST_F(FaultVfsTest, APowerCutKeepsWhatWasSyncedAndNothingElse) {
  // Runs before the layer exists, so the row 'first' is in the real files and not among the writes
  // the layer holds in memory.
  make_table();
  FaultVfs vfs(true);
  {
    Connection writer, reader;
    ASSERT_EQ(writer.exec("INSERT INTO t VALUES ('synced')"), SQLITE_OK);
    // With synchronous off the commit asks for no sync, so this row stays in the layer's memory,
    // where the cut will drop it.
    ASSERT_EQ(writer.exec("PRAGMA synchronous = OFF; INSERT INTO t VALUES ('unsynced')"), SQLITE_OK);
    EXPECT_EQ(reader.text("SELECT group_concat(x) FROM t"), "first,synced,unsynced");
    vfs.arm(Call::kWrite, 1, Fault::kPowerCut);
    EXPECT_EQ(writer.exec("INSERT INTO t VALUES ('cut')"), SQLITE_IOERR_WRITE);
    EXPECT_TRUE(vfs.power_is_cut());
    EXPECT_NE(reader.exec("SELECT * FROM t"), SQLITE_OK) << "a call after the cut went through";
    EXPECT_FALSE(vfs.restore_power()) << "the power came back with connections open";
  }
  EXPECT_TRUE(vfs.restore_power());
  EXPECT_FALSE(std::filesystem::exists("t.db-shm"));
  // Opened over "unix" to read what is really on the disk. With the shared-memory file gone,
  // SQLite rebuilds its WAL index from the log that survived.
  Connection plain("unix");
  EXPECT_EQ(plain.text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(plain.text("SELECT group_concat(x) FROM t"), "first,synced");
}

}  // namespace
