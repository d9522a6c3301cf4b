// What the fault sweeps share: the fault kinds every call is swept with, the starting files, the
// address file as a plain SQLite connection sees it on the disk, and the sweep itself: one clean
// run counts the calls of each kind inside the operation's window, then one run per call and fault
// kind makes that call fail. Its own reads and writes of the files go through the plain unix VFS,
// so the fault layer neither counts nor fails them.
#pragma once
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/address_record.h"
#include "fault_vfs.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"

namespace fault_sweep {

using fault_vfs::Call;
using fault_vfs::Fault;

struct Kind {
  Call call;
  Fault fault;
};

// Every kind of call with an I/O error, and writes with a full disk as well.
inline std::vector<Kind> fault_kinds() {
  std::vector<Kind> kinds;
  for (Call c : fault_vfs::kCalls) kinds.push_back({c, Fault::kIoError});
  kinds.push_back({Call::kWrite, Fault::kDiskFull});
  return kinds;
}

inline std::string describe(Kind kind, int n, bool persistent) {
  return std::string(fault_vfs::fault_name(kind.fault)) + " at " + std::string(fault_vfs::call_name(kind.call)) +
         " " + std::to_string(n) + (persistent ? " and after" : "");
}

// The starting files.

// The starting file of the sweeps either has had its log checkpointed, or has a log that another
// tool filled almost to SQLite's automatic checkpoint and left behind, as a crash would: the open
// then recovers it, and the write under test runs the checkpoint.
enum class Start { kCheckpointed, kLongLog };
inline std::string start_name(const testing::TestParamInfo<Start>& info) {
  return info.param == Start::kCheckpointed ? "Checkpointed" : "LongLog";
}
inline constexpr int kLogFrames = 997;  // SQLite checkpoints at 1000

inline AddressRecord numbered_card(int n) {
  AddressRecord card;
  char name[16];
  std::snprintf(name, sizeof name, "Name%04d", n);
  card.LAST = name;
  card.FIRST = "Ann";
  card.CITY = "Springfield";
  card.NOTES = "a note that fills the page";
  return card;
}

// An address file at `path` with `count` numbered cards, made with the plain VFS.
inline void make_file(runtime::Runtime& rt, const std::string& path, int count) {
  AddressRecord card;
  runtime::KeyedFile file(rt, path, address_declaration(), card.bytes());
  file.create();
  file.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  int made = 0;
  file.add_many([&] {
    if (made == count) return false;
    card = numbered_card(++made);
    return true;
  });
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  file.close();
}

// Statements of another tool, through the plain VFS; with `keep_log` its close leaves the log as it
// is (as a crash would), else the last connection's close checkpoints it.
inline void tool_exec(const std::string& path, const char* sql, bool keep_log = false) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, keep_log ? 1 : 0, nullptr);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// Another station changes a card: the program's next transaction finds its page cache stale and
// reads what it needs afresh, so the reads of the operation are swept too.
inline void change_elsewhere(const std::string& path) {
  tool_exec(path, "PRAGMA synchronous = OFF; UPDATE cards SET CITY = 'Elsewhere' WHERE recno = 20");
}

// Another tool writes to the file (unsynced) until its log holds `frames` pages, and leaves them
// there. Each pass rewrites one card's note, one page each.
inline void grow_log(const std::string& path, int frames) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
  sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA synchronous = OFF; PRAGMA wal_autocheckpoint = 0", nullptr, nullptr, nullptr),
            SQLITE_OK);
  int in_log = 0;
  auto count_frames = [](void* out, sqlite3*, const char*, int n) {
    *static_cast<int*>(out) = n;
    return SQLITE_OK;
  };
  sqlite3_wal_hook(db, count_frames, &in_log);
  sqlite3_stmt* note = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "UPDATE cards SET NOTES = 'noted ' || ?1 WHERE recno = 1 + ?1 % 20", -1, &note,
                               nullptr),
            SQLITE_OK);
  for (int pass = 0; in_log < frames; ++pass) {
    sqlite3_bind_int(note, 1, pass);
    ASSERT_EQ(sqlite3_step(note), SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_reset(note);
  }
  sqlite3_finalize(note);
  EXPECT_EQ(in_log, frames);
  sqlite3_close(db);
}

// The starting file of every run of a sweep, copied into place with its log, if it has one, and
// nothing else beside it (the shared memory is made afresh, as after a restart of the machine).
inline void fresh_copy(const std::string& from, const std::string& to) {
  for (const char* side : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(to + side);
  std::filesystem::copy_file(from, to);
  if (std::filesystem::exists(from + "-wal")) std::filesystem::copy_file(from + "-wal", to + "-wal");
}

// The file on the disk.

// The file as the disk holds it: whether it is whole, its cards by record number (every column,
// the derived key value included), and the record holds left in it.
struct OnDisk {
  std::string integrity;
  std::map<int64_t, std::string> cards;
  int64_t holds = -1;
};

inline std::vector<std::string> plain_rows(sqlite3* db, const char* sql) {
  std::vector<std::string> rows;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
    rows.push_back(std::string("<") + sqlite3_errmsg(db) + ">");
    return rows;
  }
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(s); ++i) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      row += (i > 0 ? "|" : "") + std::string(text != nullptr ? text : "<null>");
    }
    rows.push_back(row);
  }
  if (rc != SQLITE_DONE) rows.push_back(std::string("<") + sqlite3_errmsg(db) + ">");
  sqlite3_finalize(s);
  return rows;
}

// Read through the plain unix VFS, so the fault layer neither sees nor counts it. It may run while
// the program has the file open (it is one more reader); a log left behind is recovered as any
// tool would, and when it is the last connection its close checkpoints the log.
inline OnDisk on_disk(const std::string& path) {
  OnDisk d;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, "unix") != SQLITE_OK) {
    d.integrity = std::string("cannot open: ") + sqlite3_errmsg(db);
    sqlite3_close(db);
    return d;
  }
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  for (const std::string& line : plain_rows(db, "PRAGMA integrity_check"))
    d.integrity += (d.integrity.empty() ? "" : "; ") + line;
  for (const std::string& row : plain_rows(db, "SELECT recno, * FROM cards ORDER BY recno")) {
    if (row.starts_with('<')) d.integrity += "; reading the cards: " + row;
    else d.cards[std::stoll(row.substr(0, row.find('|')))] = row;
  }
  std::vector<std::string> holds = plain_rows(db, "SELECT count(*) FROM holds");
  d.holds = holds.size() == 1 && !holds[0].starts_with('<') ? std::stoll(holds[0]) : -1;
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return d;
}

// The files of a sweep: the starting file, the file the program uses, and (for the key
// rebuilds) the starting file without its key index.
inline constexpr const char* kStartFile = "start.dat";
inline constexpr const char* kStaleFile = "stale.dat";
inline constexpr const char* kAddressFile = "LAST.dat";

// The starting file with `cards` numbered cards, with a long log for kLongLog, and with `stale`
// the stale file beside it; returns them as the disk holds them (read from copies: the last
// connection to a file checkpoints its log).
struct StartFiles {
  OnDisk start, stale;
};
inline StartFiles make_start_files(runtime::Runtime& rt, Start kind, int cards, bool stale) {
  StartFiles files;
  make_file(rt, kStartFile, cards);
  const bool long_log = kind == Start::kLongLog;
  if (stale) {
    fresh_copy(kStartFile, kStaleFile);
    tool_exec(kStaleFile, "DROP INDEX cards_by_LAST_KEY", long_log);
    if (long_log) grow_log(kStaleFile, kLogFrames);
    fresh_copy(kStaleFile, "scratch.dat");
    files.stale = on_disk("scratch.dat");
  }
  if (long_log) grow_log(kStartFile, kLogFrames);
  fresh_copy(kStartFile, "scratch.dat");
  files.start = on_disk("scratch.dat");
  return files;
}

// How the cards of `found` differ from those `wanted`: empty when they are the same, else the
// first few cards that differ, each with both versions.
inline std::string card_difference(const std::map<int64_t, std::string>& wanted,
                                   const std::map<int64_t, std::string>& found) {
  std::string out;
  int shown = 0;
  auto note = [&](int64_t number, const std::string& w, const std::string& f) {
    if (++shown <= 4) out += "card " + std::to_string(number) + ": wanted [" + w + "], found [" + f + "]; ";
  };
  for (const auto& [number, row] : wanted) {
    auto it = found.find(number);
    if (it == found.end()) note(number, row, "none");
    else if (it->second != row) note(number, row, it->second);
  }
  for (const auto& [number, row] : found)
    if (!wanted.contains(number)) note(number, "none", row);
  if (shown > 4) out += std::to_string(shown - 4) + " more";
  return out;
}

// The cards of `start` and the first `count` (by record number) of the cards `all_added` holds
// beyond them.
inline std::map<int64_t, std::string> with_first_added(const OnDisk& start, const OnDisk& all_added, long count) {
  std::map<int64_t, std::string> cards = start.cards;
  for (const auto& [number, row] : all_added.cards)
    if (!start.cards.contains(number) && count-- > 0) cards[number] = row;
  return cards;
}

// The sweep.

// What a sweep did, for the test's record (ctest's XML output, --gtest_output).
// `refused` counts the faulted runs in which the operation reported its failure (in the others
// SQLite got over the fault, or it came after the operation had reported success).
struct Tally {
  int runs = 0, injected = 0, refused = 0, cards_checked = 0;
  void record() const {
    ::testing::Test::RecordProperty("runs", runs);
    ::testing::Test::RecordProperty("faults_injected", injected);
    ::testing::Test::RecordProperty("reported_failures", refused);
    ::testing::Test::RecordProperty("cards_checked", cards_checked);
  }
};

// The stretch of one run in which calls are counted and the armed fault may strike: the operation
// opens it just before the step under test and closes it once the program has reported.
class Window {
 public:
  Window(fault_vfs::FaultVfs& vfs, std::optional<Kind> kind, int n, bool persistent)
      : vfs_(vfs), kind_(kind), n_(n), persistent_(persistent) {}
  void open() {
    if (kind_) vfs_.arm(kind_->call, n_, kind_->fault, persistent_);
    else vfs_.reset();
    opened_ = true;
  }
  void close() {
    if (!opened_ || closed_) return;
    counts_ = vfs_.counts();
    injected_ = vfs_.injected();
    vfs_.disarm();
    closed_ = true;
  }
  bool closed() const { return closed_; }
  const fault_vfs::Counts& counts() const { return counts_; }
  int injected() const { return injected_; }

 private:
  fault_vfs::FaultVfs& vfs_;
  std::optional<Kind> kind_;
  int n_;
  bool persistent_;
  bool opened_ = false, closed_ = false;
  fault_vfs::Counts counts_;
  int injected_ = 0;
};

// One operation under the sweep. `prepare` puts the starting file in place (uncounted); `act` runs
// the operation, opening and closing the window around the step under test; `finish` hears which
// fault was armed (none in the clean run), cures what it left, closes and checks.
struct Operation {
  std::function<void()> prepare;
  std::function<void(Window&)> act;
  std::function<void(const std::optional<std::string>& fault)> finish;
};

// An `act` whose window is the whole of `step`.
inline std::function<void(Window&)> whole(std::function<void()> step) {
  return [step = std::move(step)](Window& window) {
    window.open();
    step();
    window.close();
  };
}

// The n a sweep takes of a window of `count` calls of a kind: every one, when there are few; of
// many (the recovery of a long log reads it a frame at a time, an import writes hundreds of pages)
// the first and last `edge` and `edge` more spread evenly between, unless KESTROVA_FULL_SWEEPS is
// set (make soak), which takes every one.
inline constexpr int kEdge = 24;
inline std::vector<int> sweep_points(int count, int edge) {
  const char* full = std::getenv("KESTROVA_FULL_SWEEPS");
  std::vector<int> ns;
  if (count <= 3 * edge || (full != nullptr && *full != '\0' && *full != '0')) {
    for (int n = 1; n <= count; ++n) ns.push_back(n);
    return ns;
  }
  for (int n = 1; n <= edge; ++n) ns.push_back(n);
  for (int i = 1; i <= edge; ++i) ns.push_back(edge + i * (count - 2 * edge) / (edge + 1));
  for (int n = count - edge + 1; n <= count; ++n) ns.push_back(n);
  return ns;
}

// The clean run counts the calls of `op`'s window (recorded as the test's properties); then, for
// every kind and every n of sweep_points, a run in which the n-th call of the kind fails (with
// `persistent`, every later call of the kind in the window too). Stops at the first run that
// fails a check. Returns the clean run's counts.
inline fault_vfs::Counts sweep(fault_vfs::FaultVfs& vfs, const Operation& op, Tally& tally, bool persistent = false,
                               int edge = kEdge, const std::vector<Kind>& kinds = fault_kinds()) {
  op.prepare();
  Window clean(vfs, std::nullopt, 0, false);
  op.act(clean);
  EXPECT_TRUE(clean.closed()) << "the operation never closed its window";
  op.finish(std::nullopt);
  ++tally.runs;
  for (Call c : fault_vfs::kCalls)
    ::testing::Test::RecordProperty(std::string(fault_vfs::call_name(c)) + "_calls", clean.counts()[c]);
  for (Kind kind : kinds) {
    for (int n : sweep_points(clean.counts()[kind.call], edge)) {
      const std::string what = describe(kind, n, persistent);
      SCOPED_TRACE(what);
      op.prepare();
      Window window(vfs, kind, n, persistent);
      op.act(window);
      window.close();
      EXPECT_GE(window.injected(), 1) << "the call was never made: the runs differ";
      tally.injected += window.injected();
      ++tally.runs;
      op.finish(what);
      if (::testing::Test::HasFailure()) return clean.counts();
    }
  }
  return clean.counts();
}

}  // namespace fault_sweep
