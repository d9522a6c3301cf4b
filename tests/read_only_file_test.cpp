// A card file this station may read but not write, used by an ordinary user (the tests drop to
// nobody when they run as root, since permission bits do not stop root): a file without write
// permission and a directory without it, each alone and while a station that may write has the file
// open. Every read works, every write is refused with 92 and changes nothing, and nothing is ever
// made beside the file: its bytes and the directory's listing stay as they were.
//
// No process here keeps a connection to the file while it forks: each station, and each reader, is
// a child process that opens the file itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/address_record.h"
#include "headless_fixture.h"
#include "ordinary_user.h"
#include "runtime/errors.h"
#include "runtime/keyed_file.h"
#include "store/file_format.h"

namespace {

namespace error = runtime::error;
using runtime::KeyedFile;

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in the working directory, sorted.
std::vector<std::string> listing() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A pipe on which one process tells another to go on.
class Baton {
 public:
  Baton() {
    if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Baton() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  Baton(const Baton&) = delete;
  Baton& operator=(const Baton&) = delete;
  void pass() {
    const char c = 1;
    static_cast<void>(write(fds_[1], &c, 1));
  }
  // False when nothing came within 30 seconds (the other process failed).
  bool take() {
    pollfd p{fds_[0], POLLIN, 0};
    char c = 0;
    return poll(&p, 1, 30000) == 1 && read(fds_[0], &c, 1) == 1;
  }

 private:
  int fds_[2];
};

// A station that may write, in a process of its own: it opens the file, adds a card with the last
// name `name`, and keeps the file open until finish(), or closes it at once when `stay` is false.
class WritingStation {
 public:
  WritingStation(runtime::Runtime& rt, const char* name, bool stay = true) {
    pid_ = fork();
    if (pid_ == 0) {
      AddressRecord card;
      KeyedFile file(rt, "LAST.dat", address_declaration(), card.bytes());
      file.open_shared();
      card.LAST = name;
      if (rt.error_code() == 0) file.add();
      const bool added = rt.error_code() == 0;
      if (stay) {
        if (added) ready_.pass();
        go_.take();
      }
      file.close();
      _exit(added && rt.error_code() == 0 ? 0 : 1);
    }
    if (stay) added_ = ready_.take();
    else added_ = finish();
  }
  WritingStation(const WritingStation&) = delete;
  WritingStation& operator=(const WritingStation&) = delete;
  ~WritingStation() { finish(); }

  bool added() const { return added_; }
  // Closes the file and ends the station; whether it ended well.
  bool finish() {
    if (pid_ <= 0) return true;
    go_.pass();
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  pid_t pid_ = -1;
  Baton ready_, go_;
  bool added_ = false;
};

// The last names of every card in key order, as `file` reads them; the error code ends the list
// when it is not the end of the file.
std::vector<std::string> names_in_key_order(runtime::Runtime& rt, KeyedFile& file, AddressRecord& card) {
  std::vector<std::string> names;
  file.set_start();
  for (file.next(); rt.error_code() == 0; file.next()) names.emplace_back(card.LAST.trimmed());
  if (rt.error_code() != error::kRecordNotAvailable) names.push_back("error " + std::to_string(rt.error_code()));
  return names;
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

class ReadOnlyFileTest : public HeadlessFixture {
 protected:
  ~ReadOnlyFileTest() override {
    // The working directory is removed with everything in it.
    chmod(".", 0700);
  }

  // LAST.dat holding cards with these last names, made by this process and closed again.
  void make_file(const std::vector<const char*>& names) {
    AddressRecord card;
    KeyedFile file(rt, "LAST.dat", address_declaration(), card.bytes());
    file.create();
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    for (const char* name : names) {
      card = AddressRecord{};
      card.LAST = name;
      file.add();
      ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    }
    file.close();
  }
};

// What is wrong with the reads and writes of the open read-only `file`, whose cards in key order
// have the last names `expected`; "" when nothing is.
std::string reads_work_and_writes_are_refused(runtime::Runtime& rt, KeyedFile& file, AddressRecord& card,
                                              const std::vector<std::string>& expected) {
  std::string wrong;
  auto check = [&](bool ok, const std::string& what) {
    if (!ok) wrong += what + " (error " + std::to_string(rt.error_code()) + " " + rt.error_text() + "); ";
  };
  check(file.read_only(), "not opened read-only");
  check(names_in_key_order(rt, file, card) == expected, "key order: " + joined(names_in_key_order(rt, file, card)));
  // The locator: the first name at or after what was typed.
  card = AddressRecord{};
  card.LAST = expected.back().substr(0, 2);
  file.set_key();
  file.next();
  check(rt.error_code() == 0 && card.LAST.trimmed() == expected.back(), "the locator");
  const int64_t last_card = file.pointer();
  int64_t all = 0, found = 0;
  file.read_all(KeyedFile::Order::kKey, [&] { return ++all > 0; });
  check(rt.error_code() == 0 && all == static_cast<int64_t>(expected.size()), "the export's read of every card");
  const std::string wanted = expected.front();
  file.search([&] { return [&](std::span<const std::string_view> fields) { return fields[0] == wanted; }; },
              [&] { return ++found > 0; });
  check(rt.error_code() == 0 && found == 1, "the find's search");

  card = AddressRecord{};
  card.LAST = "Added";
  file.add();
  check(rt.error_code() == error::kFileReadOnly && rt.error_text() == "FILE IS READ-ONLY", "an add");
  file.get(last_card);
  card.FIRST = "Changed";
  file.put();
  check(rt.error_code() == error::kFileReadOnly, "a change");
  file.get(last_card);
  file.remove();
  check(rt.error_code() == error::kFileReadOnly, "a delete");
  file.hold_next();
  file.get(last_card);
  check(rt.error_code() == error::kFileReadOnly, "a hold for the form");
  check(names_in_key_order(rt, file, card) == expected, "the cards after the refused writes");
  return wrong;
}

struct ReadOnlyCase {
  const char* name;
  mode_t file_mode, directory_mode;
  bool station_writing;  // a station that may write has the file open meanwhile
};

class ReadOnlyCases : public ReadOnlyFileTest, public testing::WithParamInterface<ReadOnlyCase> {};

TEST_P(ReadOnlyCases, EveryReadWorksEveryWriteIsRefusedAndNothingIsMadeBesideTheFile) {
  const ReadOnlyCase& c = GetParam();
  if (c.station_writing && geteuid() != 0) GTEST_SKIP() << "only root may write the file beside an ordinary reader";
  make_file({"Smith", "Adams", "Young"});
  std::vector<std::string> expected = {"Adams", "Smith", "Young"};
  std::optional<WritingStation> station;
  if (c.station_writing) {
    station.emplace(rt, "Writer");
    ASSERT_TRUE(station->added());
    expected.insert(expected.end() - 1, "Writer");
  }
  chmod("LAST.dat", c.file_mode);
  chmod(".", c.directory_mode);
  const std::vector<std::string> names_before = listing();
  const std::string bytes_before = file_bytes("LAST.dat");

  OrdinaryUser reader([&] {
    AddressRecord card;
    KeyedFile file(rt, "LAST.dat", address_declaration(), card.bytes());
    file.open_shared();
    if (rt.error_code() != 0) return "open: " + rt.error_text();
    std::string wrong = reads_work_and_writes_are_refused(rt, file, card, expected);
    if (listing() != names_before) wrong += "files made beside it while it was open: " + joined(listing()) + "; ";
    file.close();
    return wrong;
  });
  const std::string wrong = reader.result();
  if (wrong == OrdinaryUser::kCannotDropPrivileges) GTEST_SKIP() << wrong;
  EXPECT_EQ(wrong, "");
  EXPECT_EQ(listing(), names_before) << "the reader left files behind";
  EXPECT_TRUE(file_bytes("LAST.dat") == bytes_before) << "the reader changed the file";
  if (station) {
    EXPECT_TRUE(station->finish());
    EXPECT_EQ(listing(), std::vector<std::string>{"LAST.dat"}) << "the station leaves its log and shared memory";
  }
}

const ReadOnlyCase kReadOnlyCases[] = {
    {"AFileWithoutWritePermission", 0444, 0777, false},
    {"AFileWithoutWritePermissionThatAStationWrites", 0644, 0777, true},
    {"ADirectoryWithoutWritePermission", 0666, 0555, false},
    {"ADirectoryWithoutWritePermissionWhoseFileAStationWrites", 0666, 0555, true},
};
INSTANTIATE_TEST_SUITE_P(Permissions, ReadOnlyCases, testing::ValuesIn(kReadOnlyCases),
                         [](const testing::TestParamInfo<ReadOnlyCase>& c) { return std::string(c.param.name); });

// A file of an older format is brought up to this program's when opened, which takes writing; one
// of a newer format is refused as from any station. Either is left exactly as it was.
TEST_F(ReadOnlyFileTest, AFileOfAnotherFormatIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* name;
    int format;
    int code;
    std::string text;
  };
  const Case cases[] = {
      {"older", 1, error::kFileReadOnly,
       "FILE IS READ-ONLY AND OF AN OLDER FORMAT (FILE FORMAT 1, THIS PROGRAM WRITES " +
           std::to_string(store::kFileFormat) + ")"},
      {"newer", store::kFileFormat + 1, error::kFileMismatch,
       "DATA FILE MADE BY A NEWER KESTROVA (FILE FORMAT " + std::to_string(store::kFileFormat + 1) +
           ", THIS PROGRAM KNOWS " + std::to_string(store::kFileFormat) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    chmod(".", 0700);
    std::filesystem::remove("LAST.dat");
    if (c.format == 1) {
      std::filesystem::copy_file(std::string(KESTROVA_TEST_SAMPLES) + "/format1.dat", "LAST.dat");
    } else {
      make_file({"Adams"});
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open("LAST.dat", &db), SQLITE_OK);
      const std::string raise = "UPDATE file_meta SET value = " + std::to_string(c.format) + " WHERE name = 'format'";
      EXPECT_EQ(sqlite3_exec(db, raise.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    chmod("LAST.dat", 0444);
    chmod(".", 0777);
    const std::string bytes_before = file_bytes("LAST.dat");
    OrdinaryUser reader([&] {
      AddressRecord card;
      KeyedFile file(rt, "LAST.dat", address_declaration(), card.bytes());
      file.open_shared();
      if (rt.error_code() != c.code || rt.error_text() != c.text)
        return "error " + std::to_string(rt.error_code()) + " " + rt.error_text();
      return std::string(file.is_open() ? "the file is open" : "");
    });
    const std::string wrong = reader.result();
    if (wrong == OrdinaryUser::kCannotDropPrivileges) GTEST_SKIP() << wrong;
    EXPECT_EQ(wrong, "");
    EXPECT_TRUE(file_bytes("LAST.dat") == bytes_before) << "the refused file changed";
    EXPECT_EQ(listing(), std::vector<std::string>{"LAST.dat"});
  }
}

// Opened while no station had it open, the file is read as it was; a station that begins writing
// it then is seen at the next read, its cards with it.
TEST_F(ReadOnlyFileTest, AStationThatBeginsWritingMeanwhileIsSeenAtTheNextRead) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may write the file beside an ordinary reader";
  for (mode_t directory_mode : {0777, 0555}) {
    SCOPED_TRACE(directory_mode == 0777 ? "read-only file" : "read-only directory");
    chmod(".", 0700);
    std::filesystem::remove("LAST.dat");
    make_file({"Adams", "Smith"});
    chmod("LAST.dat", 0444);
    chmod(".", directory_mode);
    Baton opened, written;
    OrdinaryUser reader([&] {
      AddressRecord card;
      KeyedFile file(rt, "LAST.dat", address_declaration(), card.bytes());
      file.open_shared();
      if (rt.error_code() != 0) return "open: " + rt.error_text();
      std::string wrong;
      if (joined(names_in_key_order(rt, file, card)) != "Adams,Smith") wrong += "before the station; ";
      opened.pass();
      if (!written.take()) return std::string("the station never wrote");
      const std::string seen = joined(names_in_key_order(rt, file, card));
      if (seen != "Adams,Late,Smith") wrong += "after the station began: " + seen + "; ";
      file.close();
      return wrong;
    });
    std::optional<WritingStation> station;
    if (opened.take()) station.emplace(rt, "Late");
    if (station && station->added()) written.pass();
    const std::string wrong = reader.result();
    if (wrong == OrdinaryUser::kCannotDropPrivileges) GTEST_SKIP() << wrong;
    EXPECT_EQ(wrong, "");
    ASSERT_TRUE(station && station->finish());
    EXPECT_EQ(listing(), std::vector<std::string>{"LAST.dat"});
  }
}

// The program a test runs as the runtime's main procedure, where a keyed file's reads are batched
// until the runtime next waits, as in the full screen.
std::function<void()> g_program;

// A reader of a file that a station writes lets go of it while it waits for a key, so the station,
// leaving last, removes its log and shared memory as it would with no reader there; the reader's
// next read finds the station's cards in the file itself.
TEST_F(ReadOnlyFileTest, AStationThatLeavesWhileTheReaderWaitsTakesItsFilesBesideItAlong) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may write the file beside an ordinary reader";
  for (mode_t directory_mode : {0777, 0555}) {
    SCOPED_TRACE(directory_mode == 0777 ? "read-only file" : "read-only directory");
    chmod(".", 0700);
    for (const std::string& name : listing()) std::filesystem::remove(name);
    make_file({"Adams", "Smith"});
    WritingStation station(rt, "Writer");
    ASSERT_TRUE(station.added());
    chmod("LAST.dat", directory_mode == 0777 ? 0644 : 0666);
    chmod(".", directory_mode);
    const std::vector<std::string> with_station = {"LAST.dat", "LAST.dat-shm", "LAST.dat-wal"};
    ASSERT_EQ(listing(), with_station);
    Baton waiting, left;
    OrdinaryUser reader([&] {
      std::string wrong;
      g_program = [&] {
        AddressRecord card;
        KeyedFile file(rt, "LAST.dat", address_declaration(), card.bytes());
        file.open_shared();
        if (rt.error_code() != 0) {
          wrong = "open: " + rt.error_text();
          return;
        }
        if (!file.read_only()) wrong += "not opened read-only; ";
        if (joined(names_in_key_order(rt, file, card)) != "Adams,Smith,Writer") wrong += "with the station; ";
        rt.pause(1);
        waiting.pass();
        if (!left.take()) wrong += "the station never left; ";
        if (listing() != std::vector<std::string>{"LAST.dat"}) wrong += "beside the file after the station: " + joined(listing()) + "; ";
        const std::string seen = joined(names_in_key_order(rt, file, card));
        if (seen != "Adams,Smith,Writer") wrong += "after the station: " + seen + "; ";
        rt.pause(1);
        file.close();
      };
      rt.run([] { g_program(); });
      return wrong;
    });
    if (waiting.take() && station.finish()) left.pass();
    const std::string wrong = reader.result();
    if (wrong == OrdinaryUser::kCannotDropPrivileges) GTEST_SKIP() << wrong;
    EXPECT_EQ(wrong, "");
    EXPECT_EQ(listing(), std::vector<std::string>{"LAST.dat"});
  }
}

// A station that writes and checkpoints the file while a reader goes through all of it: the reader
// cannot know which pages it read before the change and which after, so its read fails with a
// message to read again, and the next read has the new card.
TEST_F(ReadOnlyFileTest, AWholeFileReadDuringWhichTheFileChangedFailsAndTheNextSeesTheChange) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may write the file beside an ordinary reader";
  make_file({"Adams", "Baker", "Smith"});
  chmod("LAST.dat", 0444);
  chmod(".", 0777);
  const std::string bytes_before = file_bytes("LAST.dat");
  Baton reading, written;
  OrdinaryUser reader([&] {
    AddressRecord card;
    KeyedFile file(rt, "LAST.dat", address_declaration(), card.bytes());
    file.open_shared();
    if (rt.error_code() != 0) return "open: " + rt.error_text();
    std::string wrong;
    bool first = true;
    file.read_all(KeyedFile::Order::kKey, [&] {
      if (std::exchange(first, false)) {
        reading.pass();
        if (!written.take()) wrong += "the station never wrote; ";
      }
      return true;
    });
    if (rt.error_code() != error::kDiskError || rt.error_text() != "THE FILE CHANGED WHILE IT WAS READ; READ IT AGAIN")
      wrong += "the read: error " + std::to_string(rt.error_code()) + " " + rt.error_text() + "; ";
    const std::string seen = joined(names_in_key_order(rt, file, card));
    if (seen != "Adams,Baker,Late,Smith") wrong += "the next read: " + seen + "; ";
    file.close();
    return wrong;
  });
  std::optional<WritingStation> station;
  // The station (root) closes at once, and so writes its log into the file.
  if (reading.take()) station.emplace(rt, "Late", false);
  if (station && station->added()) written.pass();
  const std::string wrong = reader.result();
  EXPECT_EQ(wrong, "");
  EXPECT_TRUE(file_bytes("LAST.dat") != bytes_before) << "the station's card did not go into the file";
  EXPECT_EQ(listing(), std::vector<std::string>{"LAST.dat"});
}

}  // namespace
