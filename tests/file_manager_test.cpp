// The file manager at start-up: the opening line, creating a missing file, rebuilding a damaged key
// with its yellow-on-red line, the fatal "File Error: " path, and labels it leaves alone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "core/address_file.h"
#include "core/globals.h"
#include "filemgr/file_manager.h"
#include "headless_fixture.h"
#include "program/kestrova.h"
#include "runtime/errors.h"
#include "store/open_ahead.h"

namespace {

class FileManagerTest : public HeadlessFixture {
 protected:
  FileManagerTest() {
    reset_program();
    console.on_present([this] { bottom_lines.push_back({console.line(25), console.attr_at(25, 40)}); });
  }
  ~FileManagerTest() override { reset_program(); }

  void make_file(const std::vector<std::string>& names) {
    runtime::KeyedFile& file = address_file();
    file.create();
    file.close();
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    for (const std::string& n : names) {
      LAS = AddressRecord{};
      LAS.LAST = n;
      file.add();
      ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    }
    close_address_file();
  }
  // Drops every index of the file behind the program's back, as a damaged or foreign key would be.
  static void drop_indexes() {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("LAST.dat", &db), SQLITE_OK);
    std::vector<std::string> names;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    ASSERT_FALSE(names.empty());
    for (const std::string& n : names) {
      std::string sql = "DROP INDEX \"" + n + "\"";
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }
    sqlite3_close(db);
  }
  bool shown(const std::string& text, uint8_t attr) const {
    for (const auto& [line, a] : bottom_lines)
      if (line == runtime::centre(text, 80) && a == attr) return true;
    return false;
  }
  std::vector<std::string> names_in_key_order() {
    std::vector<std::string> out;
    runtime::KeyedFile& file = address_file();
    file.set_start();
    while (!file.eof()) {
      file.next();
      if (rt.error_code() != 0) break;
      out.emplace_back(LAS.LAST.trimmed());
    }
    return out;
  }

  std::vector<std::pair<std::string, uint8_t>> bottom_lines;
};

void open_files() { Q_FILMGR(0, 0); }

TEST_F(FileManagerTest, FirstStartShowsTheOpeningLineAndCreatesTheFile) {
  rt.screen().show(25, 1, "what was on the bottom line");
  rt.run(open_files);
  EXPECT_TRUE(shown("Opening File LAST         for Multi-user access", 0x3F));
  EXPECT_EQ(console.text_at(25, 1, 27), "what was on the bottom line");
  EXPECT_TRUE(address_file().is_open());
  EXPECT_TRUE(names_in_key_order().empty());
  EXPECT_EQ(rt.started().size(), 1u);
}

// A file opened ahead of its use opens at once: the opening line is written (the status line puts
// back what was under it) but never presented. Opened ahead under another declaration, the file is
// opened where it is used, and the line is shown as ever.
TEST_F(FileManagerTest, TheOpeningLineIsShownOnlyWhenTheOpenIsNotAlreadyDone) {
  const struct {
    bool same_declaration;
    bool shown;
  } cases[] = {{true, false}, {false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.same_declaration ? "same declaration" : "another declaration");
    make_file({"Alpha"});
    bottom_lines.clear();
    runtime::FileDeclaration other = address_declaration();
    other.fields.pop_back();
    store::open_ahead(address_file_path(), c.same_declaration ? address_declaration() : other);
    rt.run(open_files);
    EXPECT_EQ(shown("Opening File LAST         for Multi-user access", 0x3F), c.shown);
    EXPECT_TRUE(address_file().is_open());
    EXPECT_EQ(names_in_key_order(), std::vector<std::string>{"Alpha"});
    close_address_file();
    std::filesystem::remove("LAST.dat");
  }
}

TEST_F(FileManagerTest, DamagedKeyIsRebuiltWithTheYellowOnRedLineAndTheProgramGoesOn) {
  make_file({"Zeta", "alpha", "Mu", "alpha", "Beta"});
  drop_indexes();
  rt.run(open_files);
  EXPECT_TRUE(shown("Rebuilding Key Files For LAST", 0x4E));
  EXPECT_EQ(rt.started().size(), 1u);  // no stop
  EXPECT_EQ(names_in_key_order(), (std::vector<std::string>{"alpha", "alpha", "Beta", "Mu", "Zeta"}));
}

TEST_F(FileManagerTest, MissingFileWithoutCreateIsAFileError) {
  console.call([&] {
    EXPECT_NE(console.dump().find("Program Stop  'File Error: LAST        : FILE NOT FOUND'"), std::string::npos)
        << console.dump();
  });
  press(runtime::key::kEsc);
  rt.run([] {
    FileLabel label{"last"};
    uint8_t create = 0;
    QFM_CHECK(address_file(), label, create, 0);
  });
  EXPECT_FALSE(std::filesystem::exists("LAST.dat"));
}

TEST_F(FileManagerTest, LabelsMarkedXXAreLeftAlone) {
  rt.run([] {
    FileLabel label{"xxLAST"};
    uint8_t status = 0;
    int16_t number = 1;
    QFM_OPEN(address_file(), label, status, number, -1);
    FileLabel check{"XXcheck"};
    uint8_t create = 1;
    QFM_CHECK(address_file(), check, create, 0);
  });
  for (const auto& [line, attr] : bottom_lines) EXPECT_EQ(line, std::string(80, ' '));
  EXPECT_FALSE(std::filesystem::exists("LAST.dat"));
}

// As root, permission bits do not stop the process: the start runs in a child that has become an
// ordinary user, in a directory it may not write. Exit 0: the stop prompt named the error and the
// program ended through it; 1: it went on; 2: the child could not become an ordinary user.
TEST_F(FileManagerTest, ADirectoryWithoutWritePermissionStopsWithAccessDenied) {
  constexpr uid_t kNobody = 65534;
  chmod(".", 0555);
  pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(2);
    bool prompt_shown = false;
    console.call([&] {
      prompt_shown = console.dump().find("Program Stop  'File Error: LAST        : ACCESS DENIED'") != std::string::npos;
    });
    press(runtime::key::kEsc);
    rt.run(open_files);
    _exit(prompt_shown && !address_file().is_open() && !std::filesystem::exists("LAST.dat") ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  chmod(".", 0700);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot become an ordinary user here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
