// The program's version and the format of its data files, as the built program tells them: --version
// names both, and a data file of a newer format than this program knows is refused with a message
// saying so, and left exactly as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/command_line.h"
#include "headless_fixture.h"
#include "store/file_format.h"

namespace {

struct ProgramRun {
  int status = -1;
  std::string out;  // standard output and standard error
};

// The built program with `arguments` (shell words), in the working directory.
ProgramRun run(const std::string& arguments) {
  ProgramRun r;
  std::FILE* p = popen((std::string(KESTROVA_PROGRAM) + " " + arguments + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) r.out.append(buffer, n);
  const int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class VersionTest : public ::testing::Test, protected WorkingDirectory {};

TEST_F(VersionTest, VersionNamesTheProgramAndTheDataFileFormatItWrites) {
  const ProgramRun r = run("--version");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("kestrova ") + exchange::kProgramVersion + " (data file format " +
                       std::to_string(store::kFileFormat) + ")\n");
}

TEST_F(VersionTest, AFileOfANewerFormatIsRefusedWithAMessageSayingSoAndLeftAsItWas) {
  std::ofstream("card.csv") << "LAST,FIRST\r\nSmith,Ann\r\n";
  ASSERT_EQ(run("import card.csv").status, 0);
  const int newer = store::kFileFormat + 1;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open("LAST.dat", &db), SQLITE_OK);
  const std::string raise = "UPDATE file_meta SET value = " + std::to_string(newer) + " WHERE name = 'format'";
  EXPECT_EQ(sqlite3_exec(db, raise.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_changes(db), 1);
  sqlite3_close(db);
  const std::string before = file_bytes("LAST.dat");
  const std::string refusal = "kestrova: LAST.dat: DATA FILE MADE BY A NEWER KESTROVA (FILE FORMAT " +
                              std::to_string(newer) + ", THIS PROGRAM KNOWS " + std::to_string(store::kFileFormat) +
                              ") (error 47)";
  for (const char* command : {"find smith", "export csv", "import card.csv"}) {
    const ProgramRun r = run(command);
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_NE(r.out.find(refusal), std::string::npos) << command << ": " << r.out;
  }
  EXPECT_TRUE(file_bytes("LAST.dat") == before) << "the refused file changed";
  for (const char* side : {"LAST.dat-wal", "LAST.dat-shm"}) EXPECT_FALSE(std::filesystem::exists(side)) << side;
}

}  // namespace
