// The locks SQLite keeps on the data file survive everything else this process does with the file.
// On POSIX systems closing any descriptor of a file drops every lock the process holds on it, so a
// single look at the file outside SQLite (a header read, a sync of the log) while a connection is
// open leaves that connection holding nothing. Another process closing its own connection then
// believes it is the file's last user: it checkpoints and deletes the log and the shared memory, and
// the stations still working go on writing into a log nobody else sees, until the file is damaged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/address_record.h"
#include "exchange/export.h"
#include "exchange/find.h"
#include "exchange/import.h"
#include "headless_fixture.h"
#include "runtime/keyed_file.h"

extern char** environ;

namespace {

using runtime::KeyedFile;

// SQLite's shared lock: a read lock over its range of the database file, held by every connection in
// WAL mode for as long as the connection is open.
constexpr long long kSharedFirst = 0x40000000LL + 2;

// Whether this process holds SQLite's shared lock on the file at `path` (from /proc/locks, which
// shows every POSIX lock of the system without opening the file).
bool holds_shared_lock(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  char inode[64];
  std::snprintf(inode, sizeof inode, ":%llu", static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  const std::string me = std::to_string(getpid());
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, advisory, mode, pid, device;
    long long first = 0;
    fields >> number >> kind >> advisory >> mode >> pid >> device >> first;
    if (kind == "POSIX" && pid == me && device.ends_with(inode) && first == kSharedFirst) return true;
  }
  return false;
}

// Runs the sqlite3 shell on `path` as another program would, and returns what it printed.
std::string other_program(const std::string& path, const std::string& sql) {
  int out[2];
  if (pipe(out) != 0) return "<no pipe>";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {"sqlite3", path.c_str(), sql.c_str(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "sqlite3", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char block[256];
  for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) text.append(block, static_cast<std::size_t>(n));
  close(out[0]);
  if (rc != 0) return "<no sqlite3 shell>";
  int status = 0;
  waitpid(pid, &status, 0);
  return text;
}

class FileLocksTest : public HeadlessFixture {
 protected:
  FileLocksTest() : file(rt, "LAST.dat", address_declaration(), card.bytes()) {
    file.create();
    file.open_shared();
    EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
    add("Adams");
    EXPECT_TRUE(holds_shared_lock("LAST.dat"));
  }

  void add(const char* last) {
    card = AddressRecord{};
    card.LAST = last;
    file.add();
    EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
  }

  AddressRecord card;
  KeyedFile file;
};

TEST_F(FileLocksTest, NothingElseTheProgramDoesWithTheFileDropsTheLocksOfAnOpenConnection) {
  AddressRecord other_card;
  auto second = [&] { return std::make_unique<KeyedFile>(rt, "LAST.dat", address_declaration(), other_card.bytes()); };
  std::FILE* quiet = std::fopen("/dev/null", "w");
  std::ofstream("cards.csv") << "LAST,FIRST\r\nBaker,Bo\r\nClark,Cy\r\n";
  const std::vector<std::pair<const char*, std::function<void()>>> uses = {
      {"a second open of the file, as a station's checker makes", [&] {
         auto f = second();
         f->open_shared();
         EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
         f->close();
       }},
      {"a create where the file exists", [&] { second()->create(); }},
      {"a key rebuild on a second open", [&] {
         auto f = second();
         f->build_keys();
         EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
       }},
      {"an import, with its sync of the log at the end", [&] {
         auto f = second();
         exchange::ImportSettings s;
         s.files = {"cards.csv"};
         EXPECT_EQ(exchange::import_cards(*f, other_card, s, quiet, quiet), 0);
       }},
      {"an export", [&] {
         auto f = second();
         exchange::ExportSettings s;
         s.format = "csv";
         s.output = "out.csv";
         EXPECT_EQ(exchange::export_cards(*f, other_card, s, quiet, quiet), 0);
       }},
      {"a find, on several connections at once", [&] {
         auto f = second();
         EXPECT_EQ(exchange::find_cards(*f, other_card, "baker", quiet, quiet), 0);
       }},
  };
  for (const auto& [what, use] : uses) {
    // Each use starts from a connection that holds its lock, so a failure names the use that dropped it.
    file.close();
    file.open_shared();
    file.get(1);
    ASSERT_TRUE(holds_shared_lock("LAST.dat")) << "before " << what;
    use();
    EXPECT_TRUE(holds_shared_lock("LAST.dat")) << "after " << what;
  }
  std::fclose(quiet);
}

TEST_F(FileLocksTest, AnotherProgramEndingLeavesTheLogOfTheStationsStillWorking) {
  // A second open in this process, as every station's checker makes; then another program reads the
  // file and ends. It must see that the file is still in use and leave its log alone, so that the card
  // added afterwards reaches every later reader.
  AddressRecord other_card;
  KeyedFile reader(rt, "LAST.dat", address_declaration(), other_card.bytes());
  reader.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  ASSERT_EQ(other_program("LAST.dat", "SELECT count(*) FROM cards"), "1\n");
  EXPECT_TRUE(std::filesystem::exists("LAST.dat-wal"));
  EXPECT_TRUE(std::filesystem::exists("LAST.dat-shm"));
  add("Baker");
  EXPECT_EQ(other_program("LAST.dat", "SELECT count(*) FROM cards"), "2\n");
  EXPECT_EQ(other_program("LAST.dat", "PRAGMA integrity_check"), "ok\n");
}

}  // namespace
