// The whole program started on an address file that is not what it should be: a symbolic link
// (broken, or to a real file), a file cut short, an empty file, a file another process holds locked,
// a database connection string that is not valid.
// Each bad case stops with the stop prompt naming the file error, ends with that message, and leaves
// the file (and whatever a link points to) exactly as it was, with no side file beside it.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/address_file.h"
#include "core/globals.h"
#include "headless_fixture.h"
#include "program/kestrova.h"
#include "store/store_choice.h"

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class FileFaultsTest : public HeadlessFixture {
 public:
  FileFaultsTest() { reset_program(); }
  ~FileFaultsTest() override {
    close_address_file();
    reset_program();
  }

  // An address file at `path` with `n` cards named Card0001 ...
  void make_file(const std::string& path, int n) {
    AddressRecord card;
    runtime::KeyedFile file(rt, path, address_declaration(), card.bytes());
    file.create();
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    int made = 0;
    file.add_many([&] {
      if (made == n) return false;
      char name[16];
      std::snprintf(name, sizeof name, "Card%04d", ++made);
      card = AddressRecord{};
      card.LAST = name;
      card.NOTES = "a note long enough to fill the pages of the file";
      return true;
    });
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    file.close();
  }

  // Runs the program; at its first wait the screen is kept, then Esc answers the stop prompt or
  // leaves the browse.
  void run_program() {
    console.call([this] { first_screen = console.dump(); });
    press(runtime::key::kEsc);
    rt.run(KESTROVA);
  }

  std::string first_screen;
};

struct BadFile {
  const char* name;
  void (*prepare)(FileFaultsTest&);
  const char* message;  // how the program's message begins
};
void PrintTo(const BadFile& b, std::ostream* os) { *os << b.name; }

class BadFileTest : public FileFaultsTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, StopsWithItsFileErrorAndIsLeftAsItWas) {
  GetParam().prepare(*this);
  bool is_link = std::filesystem::is_symlink("LAST.dat");
  std::string before = is_link ? std::string() : contents("LAST.dat");
  run_program();
  EXPECT_NE(first_screen.find("Program Stop  'File Error: LAST"), std::string::npos) << first_screen;
  EXPECT_EQ(rt.fatal_message().rfind(GetParam().message, 0), 0u) << rt.fatal_message();
  if (is_link) {
    EXPECT_TRUE(std::filesystem::is_symlink("LAST.dat"));
    EXPECT_FALSE(std::filesystem::exists("nowhere.dat")) << "a file was made through the broken link";
  } else {
    EXPECT_EQ(contents("LAST.dat"), before) << "the file was changed";
  }
  for (const char* side : {"LAST.dat-wal", "LAST.dat-shm", "LAST.dat-journal"})
    EXPECT_FALSE(std::filesystem::exists(side)) << side << " was left beside the refused file";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadFileTest,
    ::testing::Values(
        BadFile{"BrokenLink", [](FileFaultsTest&) { ASSERT_EQ(symlink("nowhere.dat", "LAST.dat"), 0); },
                "File Error: LAST        : BROKEN LINK TO nowhere.dat"},
        BadFile{"CutShortInTheMiddle",
                [](FileFaultsTest& fixture) {
                  fixture.make_file("LAST.dat", 400);
                  std::filesystem::resize_file("LAST.dat", std::filesystem::file_size("LAST.dat") / 2);
                },
                "File Error: LAST        : DATA FILE IS DAMAGED"},
        BadFile{"CutShortInsideItsFirstPage",
                [](FileFaultsTest& fixture) {
                  fixture.make_file("LAST.dat", 10);
                  std::filesystem::resize_file("LAST.dat", 100);
                },
                "File Error: LAST        : "},
        BadFile{"Empty", [](FileFaultsTest&) { std::ofstream("LAST.dat").flush(); },
                "File Error: LAST        : NOT A DATA FILE"}),
    [](const ::testing::TestParamInfo<BadFile>& param) { return std::string(param.param.name); });

TEST_F(FileFaultsTest, AConnectionStringThatIsNotValidStopsTheStartWithoutShowingIt) {
  store::set_database("postgresql://kestrova:s3cret-word@[::1:bad/cards");
  run_program();
  store::set_database("");
  EXPECT_NE(first_screen.find("Program Stop  'File Error: LAST"), std::string::npos) << first_screen;
  EXPECT_EQ(first_screen.find("s3cret"), std::string::npos) << first_screen;
  EXPECT_EQ(rt.fatal_message(),
            "File Error: LAST        : DISK READ OR WRITE ERROR: the database connection string is not valid");
  EXPECT_FALSE(std::filesystem::exists("LAST.dat"));
}

TEST_F(FileFaultsTest, ALinkToAnAddressFileIsFollowedAndStaysALink) {
  make_file("cards.dat", 3);
  ASSERT_EQ(symlink("cards.dat", "LAST.dat"), 0);
  run_program();
  EXPECT_NE(first_screen.find("Card0001"), std::string::npos) << first_screen;
  EXPECT_TRUE(rt.fatal_message().empty()) << rt.fatal_message();
  EXPECT_TRUE(std::filesystem::is_symlink("LAST.dat"));
}

// Another process holds the whole file locked (an SQLite shell with locking_mode = EXCLUSIVE and an
// open exclusive transaction): the start waits for it a while, then stops with a message saying so.
TEST_F(FileFaultsTest, AFileLockedByAnotherProcessStopsWithLockedTooLong) {
  make_file("LAST.dat", 5);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open("LAST.dat", &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM cards",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::string before = contents("LAST.dat");
  run_program();
  EXPECT_NE(first_screen.find("Program Stop  'File Error: LAST"), std::string::npos) << first_screen;
  EXPECT_EQ(rt.fatal_message(), "File Error: LAST        : FILE LOCKED TOO LONG BY ANOTHER STATION");
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(contents("LAST.dat"), before);
}

}  // namespace
