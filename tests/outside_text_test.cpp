// Texts from outside (file names, the command line, values of an imported file) reach the terminal
// only through the one escaping of outside text: no control character, no byte that is not UTF-8,
// and no format character (bidirectional overrides and isolates, zero-width characters) is printed
// as itself, in the import's report and errors, the export's and the look-up's messages, and the
// program's own command-line errors.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exchange_fixture.h"

namespace {

using namespace exchange_testing;

// The bytes and characters that must never reach the terminal as themselves.
void expect_nothing_raw(const std::string& printed) {
  for (const char* raw : {"\x1B", "\x07", "\xC2\x9B", "\xE2\x80\xAE", "\xE2\x80\x8B", "\xE2\x81\xA6"})
    EXPECT_EQ(printed.find(raw), std::string::npos) << printed;
}

TEST_F(ExchangeTest, TheImportReportEscapesFileNamesAndValues) {
  const std::string name = "evil\x1B]0;owned\x07\xE2\x80\xAE.vcf";
  write_file(name, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Wa\xC5\x82\xE2\x80\xAE" "esa;A\xE2\x80\x8Bl;;;\r\n"
                   "EMAIL:a@example.com\r\nEND:VCARD\r\n");
  ImportRun r = run_import("LAST.dat", {name});
  EXPECT_EQ(r.status, 0) << r.messages;
  const std::string shown = "evil\\x1B]0;owned\\x07\\u202E.vcf";
  EXPECT_EQ(r.report,
            shown + ":1: Wał\\u202Eesa, A\\u200Bl: LAST: \"ł\" became \"l\", 1 character that code page 437 lacks "
                    "became \"?\", kept whole beside the card: \"Wał\\u202Eesa\"\n" +
                shown + ": kept beside the cards (no card field for them): EMAIL (1 card)\n"
                "1 card added, 1 shown otherwise than their file has them: see above\n");
  expect_nothing_raw(r.report);
}

TEST_F(ExchangeTest, MessagesEscapeTheNamesAndTextsTheyQuote) {
  write_file("bad\xE2\x80\xAE.vcf", "BEGIN:VCARD\nN:Cut;Short;;;\n");
  ImportRun missing = run_import("LAST.dat", {"gone\x1B[2J\xE2\x81\xA6.vcf"});
  ImportRun bad = run_import("LAST.dat", {"bad\xE2\x80\xAE.vcf"});
  fill("LAST.dat", {accented_card(1)});
  std::string exported;
  const int export_status = run_export("LAST.dat", "csv", "no-such-dir/\x1B[2J.csv", &exported);
  FindRun found = run_find("\xE2\x80\xAEhtims\xC2\x9B");
  struct Case {
    int status, expected_status;
    std::string printed, expected;
  };
  const Case cases[] = {
      {missing.status, 1, missing.messages,
       "kestrova: gone\\x1B[2J\\u2066.vcf: No such file or directory (nothing imported)\n"},
      {bad.status, 1, bad.messages,
       "kestrova: bad\\u202E.vcf:1: the card begun here has no END:VCARD (is the file cut short?) "
       "(nothing imported)\n"},
      {export_status, 1, exported, "kestrova: no-such-dir/\\x1B[2J.csv: No such file or directory\n"},
      {found.status, 1, found.out, "no card matches \"\\u202Ehtims\\x9B\"\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.status, c.expected_status) << c.expected;
    EXPECT_EQ(c.printed, c.expected);
    expect_nothing_raw(c.printed);
  }
}

// The built program with `args` in the directory `place`: its exit status and standard error.
std::pair<int, std::string> run_program(const std::string& place, const std::vector<std::string>& args) {
  std::filesystem::create_directories(place);
  const std::string messages = place + "/messages";
  std::vector<char*> argv{const_cast<char*>("kestrova")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int err = open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int nothing = open("/dev/null", O_RDWR);
    if (err < 0 || nothing < 0 || chdir(place.c_str()) != 0) _exit(127);
    dup2(nothing, 0);
    dup2(nothing, 1);
    dup2(err, 2);
    execv(KESTROVA_PROGRAM, argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, file_bytes(messages)};
}

TEST_F(ExchangeTest, TheProgramEscapesTheCommandLineItQuotes) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string messages;
  };
  const std::string usage = "\nTry 'kestrova --help'.\n";
  const Case cases[] = {
      {{"\x1B[31mred"}, 2, "kestrova: unknown command '\\x1B[31mred'" + usage},
      {{"--\xE2\x80\xAEx"}, 2, "kestrova: unknown option '--\\u202Ex'" + usage},
      {{"import", "--\xC2\x9B"}, 2, "kestrova: unknown option '--\\x9B' for import" + usage},
      {{"export", "\xE2\x81\xA6vcard"}, 2, "kestrova: unknown export format '\\u2066vcard' (vcard or csv)" + usage},
      {{"import", "gone\x1B.vcf"}, 1, "kestrova: gone\\x1B.vcf: No such file or directory (nothing imported)\n"},
      {{"--screenshot", "no-such-dir/\x1B[2J.png"}, 1,
       "kestrova: cannot write no-such-dir/\\x1B[2J.png: No such file or directory\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto [status, messages] = run_program("run-" + std::to_string(++n), c.args);
    EXPECT_EQ(status, c.status) << c.messages;
    EXPECT_EQ(messages, c.messages);
    expect_nothing_raw(messages);
  }
}

}  // namespace
