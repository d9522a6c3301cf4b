// The exchange commands on real address files in a temporary directory: export, import and find,
// their round trips (byte for byte, on accented cards), the dry
// run, bad input that must write nothing, interrupted imports that leave whole cards only, and the
// bulk read of the keyed-file service they stand on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/address_record.h"
#include "exchange/export.h"
#include "exchange/find.h"
#include "exchange/import.h"
#include "exchange_fixture.h"
#include "pc/code_page_437.h"
#include "runtime/keyed_file.h"
#include "store/key_value.h"
#include "store/store_choice.h"

namespace {

using namespace exchange;
using namespace exchange_testing;

TEST_F(ExchangeTest, RoundTripsAreByteIdentical) { expect_round_trips(3000); }

// The cards are stored with Émile first, yet Adams must come out first, so the order has to come
// from the key and not from the order of storing. A blank field drops its vCard line altogether,
// while the CSV keeps an empty cell for it.
TEST_F(ExchangeTest, ExportWritesKeyOrderAndLeavesBlankFieldsOut) {
  AddressRecord emile, blank_phones;
  // The record holds code page 437 and the expected files are UTF-8, so this name also checks that
  // the export converts back.
  emile.LAST = pc::utf8_to_cp437("Émile");
  emile.FIRST = "Zed";
  blank_phones.LAST = "Adams";
  fill("LAST.dat", {emile, blank_phones});
  ASSERT_EQ(run_export("LAST.dat", "vcard", "out.vcf"), 0);
  EXPECT_EQ(file_bytes("out.vcf"),
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Adams\r\nN:Adams;;;;\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Zed Émile\r\nN:Émile;Zed;;;\r\nEND:VCARD\r\n");
  ASSERT_EQ(run_export("LAST.dat", "csv", "out.csv"), 0);
  // Eleven columns need ten commas in a row, however many cells are blank; otherwise the later
  // cells would shift to the wrong column.
  EXPECT_EQ(file_bytes("out.csv"), "LAST,FIRST,STREET,CITY,STATE,ZIP,PHONE1,PHONE2,FAX,SECRETARY,NOTES\r\n"
                                   "Adams,,,,,,,,,,\r\nÉmile,Zed,,,,,,,,,\r\n");
}

TEST_F(ExchangeTest, ExportFailuresAreReportedAndLeaveNoFile) {
  std::string messages;
  EXPECT_EQ(run_export("LAST.dat", "vcard", "out.vcf", &messages), 1);
  EXPECT_NE(messages.find("LAST.dat: there is no address file here"), std::string::npos) << messages;
  // Opening a missing address file for an export must not create it: a later command would then
  // find an empty file instead of reporting that there is none.
  EXPECT_FALSE(std::filesystem::exists("LAST.dat"));
  EXPECT_FALSE(std::filesystem::exists("out.vcf"));

  fill("LAST.dat", {accented_card(1)});
  EXPECT_EQ(run_export("LAST.dat", "csv", "no-such-dir/out.csv", &messages), 1);
  EXPECT_NE(messages.find("no-such-dir/out.csv: No such file or directory"), std::string::npos) << messages;

  // An earlier export stays whole when a new one cannot be written.
  write_file("keep.csv", "earlier\n");
  std::filesystem::create_directory("locked");
  write_file("locked/keep.csv", "earlier\n");
  // Mode 0500 forbids new names in the directory, though keep.csv itself could still be written.
  // The export is expected to fail here, so it has to depend on making a new file beside its
  // target and not on overwriting the old one in place.
  chmod("locked", 0500);
  // Directory modes do not hold back root, whose export would succeed, so the two checks are left
  // out for that user.
  if (access("locked/new", W_OK) != 0 && geteuid() != 0) {
    EXPECT_EQ(run_export("LAST.dat", "csv", "locked/keep.csv", &messages), 1);
    EXPECT_EQ(file_bytes("locked/keep.csv"), "earlier\n");
  }
  // Without write permission on the directory, keep.csv could not be removed from it afterwards.
  chmod("locked", 0700);
  std::vector<std::string> left;
  // The names are taken from the current directory alone, without going down into its
  // subdirectories; a leftover of the failed exports above would show by the ".part-" in its name.
  for (const auto& e : std::filesystem::directory_iterator(".")) left.push_back(e.path().filename().string());
  for (const std::string& name : left) EXPECT_EQ(name.find(".part-"), std::string::npos) << name;
}

// One file can be reached under many names, so comparing path texts is not enough. The loop tries
// relative, absolute and linked spellings of the address file and of its SQLite side files, and
// after each refusal checks that nothing on disk has changed.
TEST_F(ExchangeTest, AnExportNeverTakesThePlaceOfTheAddressFile) {
  fill("LAST.dat", {accented_card(1), accented_card(2)});
  const std::string before = file_bytes("LAST.dat");
  // The directory must exist for "sub/../LAST.dat" to resolve, since the system looks up "sub"
  // before it goes back.
  std::filesystem::create_directory("sub");
  std::filesystem::create_symlink("LAST.dat", "soft.csv");
  // LAST.dat-wal does not exist at this point, so this link dangles. It is used in the second
  // loop, where the export has to succeed.
  std::filesystem::create_symlink("LAST.dat-wal", "soft-wal.csv");
  // A hard link has no target path to follow; only the identity of the file itself shows that it
  // is LAST.dat.
  std::filesystem::create_hard_link("LAST.dat", "hard.csv");
  // Through this link "here/LAST.dat-journal" names a side file that does not exist, so it can be
  // recognised only by resolving its directory.
  std::filesystem::create_directory_symlink(".", "here");
  const std::string absolute = (std::filesystem::current_path() / "LAST.dat").string();
  for (const std::string& name : {std::string("LAST.dat"), std::string("./LAST.dat"), std::string("sub/../LAST.dat"),
                                  std::string("here/LAST.dat"), absolute, std::string("LAST.dat-wal"),
                                  std::string("LAST.dat-shm"), std::string("LAST.dat-journal"),
                                  std::string("here/LAST.dat-journal"), std::string("soft.csv"),
                                  std::string("hard.csv")}) {
    SCOPED_TRACE(name);
    std::string messages;
    EXPECT_EQ(run_export("LAST.dat", "csv", name, &messages), 1);
    // The message repeats the name as the user typed it, not the resolved path, and the whole text
    // is compared.
    EXPECT_EQ(messages, "kestrova: " + name +
                            ": is the address file LAST.dat or one of its own files; an export never writes there "
                            "(nothing written)\n");
    // Comparing inside EXPECT_TRUE keeps a failure from printing the binary contents of both
    // files.
    EXPECT_TRUE(file_bytes("LAST.dat") == before) << "the address file was written";
    EXPECT_EQ(cards_of("LAST.dat").size(), 2u);
    for (const char* side : {"LAST.dat-wal", "LAST.dat-shm", "LAST.dat-journal"})
      EXPECT_FALSE(std::filesystem::exists(side)) << side;
    // An export that renamed a finished file onto this name would replace the link with a plain
    // file, leaving LAST.dat untouched but the link lost. The hard link in the next check could be
    // split off in the same way.
    EXPECT_TRUE(std::filesystem::is_symlink("soft.csv"));
    EXPECT_TRUE(std::filesystem::equivalent("hard.csv", "LAST.dat"));
  }
  // Names that only look alike, and a link to a side file that is not there, are files like any other.
  for (const char* name : {"sub/LAST.dat", "LAST.dat.csv", "LAST.dat-wal.csv", "soft-wal.csv"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(run_export("LAST.dat", "csv", name), 0);
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the CSV header as a prefix.
    EXPECT_EQ(file_bytes(name).rfind("LAST,FIRST,", 0), 0u);
  }
}

// Servers that cannot be used (none is needed): the commands name the file by its database and
// schema, never by LAST.dat or the connection string.
TEST_F(ExchangeTest, ACommandNamesTheDatabaseAndSchemaAndNeverTheConnectionString) {
  // The destructor runs on whatever way the test is left, so the last connection string of the
  // loop does not stay in force for later tests in the same process.
  struct Database {
    ~Database() { store::set_database(""); }
  } reset;
  struct Case {
    std::string connection, message;
  };
  // The first string has an unclosed bracket and cannot be parsed, so no database name is known
  // and the message gives the schema alone. The second parses, so the database is named, and then
  // fails to connect: a host starting with a slash is a socket directory, and port 5 gives the
  // socket name ending in ".5".
  const Case cases[] = {
      {"postgresql://kestrova:s3cret-word@[::1:bad/cards",
       "schema \"LAST\": DISK READ OR WRITE ERROR: the database connection string is not valid (error 95)"},
      {"host=/no-such-directory port=5 dbname=cards password=s3cret-word",
       "database \"cards\" schema \"LAST\": DISK READ OR WRITE ERROR: connection to server on socket "
       "\"/no-such-directory/.s.PGSQL.5\" failed: No such file or directory (error 95)"},
  };
  // The input itself is good, so the import can fail only because of the database.
  write_file("in.csv", "LAST\nSmith\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    store::set_database(c.connection);
    std::string exported;
    FindRun found = run_find("smith");
    ImportRun imported = run_import("LAST.dat", {"in.csv"});
    EXPECT_EQ(run_export("LAST.dat", "csv", "out.csv", &exported), 1);
    EXPECT_EQ(found.status, 1);
    EXPECT_EQ(imported.status, 1);
    // The whole message is compared and not searched for a part, so a password or other piece of
    // the connection string anywhere in it fails the test.
    EXPECT_EQ(found.messages, "kestrova: " + c.message + "\n");
    EXPECT_EQ(imported.messages, "kestrova: " + c.message + " (nothing imported)\n");
    EXPECT_EQ(exported, "kestrova: " + c.message + "\n");
  }
}

TEST_F(ExchangeTest, ImportReportsEveryLossAndSums) {
  write_file("in.vcf",
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Wałęsa;Lech;;;\r\nTEL:+48 22 123 45 67\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Brown;Al;;;\r\nTEL:2125550100\r\nEMAIL:al@example.com\r\nEND:VCARD\r\n");
  ImportRun r = run_import("LAST.dat", {"in.vcf"});
  EXPECT_EQ(r.status, 0) << r.messages;
  EXPECT_EQ(r.report,
            "in.vcf:1: Wałęsa, Lech: LAST: \"ł\" became \"l\", \"ę\" became \"e\", kept whole beside the card: "
            "\"Wałęsa\"\n"
            "in.vcf:1: Wałęsa, Lech: TEL: not a 10-digit number, kept beside the card: \"+48 22 123 45 67\"\n"
            "in.vcf: kept beside the cards (no card field for them): EMAIL (1 card)\n"
            "2 cards added, 1 shown otherwise than their file has them: see above\n");
  std::vector<AddressRecord> cards = cards_of("LAST.dat");
  ASSERT_EQ(cards.size(), 2u);
  // Walesa comes before Brown here although its key is later, so cards_of hands the cards over in
  // the order they were added.
  EXPECT_EQ(cards[0].LAST.trimmed(), "Walesa");
  // A number that does not fit leaves the phone field blank; it is not cut down to its first ten
  // digits.
  EXPECT_EQ(cards[0].PHONE1.trimmed(), "");
  EXPECT_EQ(cards[1].PHONE1.trimmed(), "(212)-555-0100");
}

TEST_F(ExchangeTest, TheReportNeverPassesAControlCharacterOfTheInputToTheTerminal) {
  // A CSV whose cells and header carry an escape sequence, a bell and a C1 control (U+009B, CSI).
  write_file("evil.csv", "Last Name,First Name,\x1B]2;x\x07\n\"\x1B[31mRED\x07\",Bob\xC2\x9B,kept\n");
  ImportRun r = run_import("LAST.dat", {"evil.csv"});
  EXPECT_EQ(r.status, 0) << r.messages;
  for (std::size_t i = 0; i < r.report.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the comparisons below,
    // so the byte is made unsigned first.
    auto b = static_cast<unsigned char>(r.report[i]);
    EXPECT_TRUE(b == '\n' || (b >= 0x20 && b != 0x7F)) << "byte " << int(b) << " at " << i << ": " << r.report;
    // In UTF-8 the C1 controls U+0080 to U+009F are 0xC2 followed by 0x80 to 0x9F. Bob's cell
    // holds C2 9B, which must not come through, while C2 A0, a no-break space, would be allowed.
    if (b == 0xC2 && i + 1 < r.report.size()) {
      EXPECT_GE(static_cast<unsigned char>(r.report[i + 1]), 0xA0u) << "a C1 control at " << i;
    }
  }
  // The controls have to appear spelled out as visible text, not silently dropped, so the user can
  // still see what the file holds.
  EXPECT_NE(r.report.find("\\x1B[31mRED\\x07"), std::string::npos) << r.report;
  EXPECT_NE(r.report.find("\\x1B]2;x\\x07"), std::string::npos) << "the unknown column's name: " << r.report;

  write_file("evil.vcf", "BEGIN:VCARD\n\x1B[2Jnot a property\n");
  ImportRun bad = run_import("LAST.dat", {"evil.vcf"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.messages.find('\x1B'), std::string::npos) << bad.messages;
}

TEST_F(ExchangeTest, DryRunReportsTheSameAndWritesNothing) {
  write_file("in.csv", "Last Name,First Name,Home Street\r\nLongstreetnamehere,Bo,1 A St\r\nKim,Al,\r\n");
  ImportRun dry = run_import("LAST.dat", {"in.csv"}, true);
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.report,
            "in.csv:2: Longstreetnamehere, Bo: LAST: cut to 15 characters, kept whole beside the card: "
            "\"Longstreetnamehere\"\n"
            "2 cards would be added, 1 shown otherwise than their file has them: see above (dry run: nothing "
            "written)\n");
  EXPECT_FALSE(std::filesystem::exists("LAST.dat"));

  // The second half repeats the dry run against a file that is already there: neither its card
  // count nor a single byte may change.
  fill("LAST.dat", {accented_card(5)});
  std::string before = file_bytes("LAST.dat");
  EXPECT_EQ(run_import("LAST.dat", {"in.csv"}, true).status, 0);
  EXPECT_EQ(cards_of("LAST.dat").size(), 1u);
  EXPECT_EQ(file_bytes("LAST.dat"), before);
}

TEST_F(ExchangeTest, BadInputAnywhereWritesNothing) {
  fill("LAST.dat", {accented_card(7)});
  write_file("good.vcf", "BEGIN:VCARD\nN:Good;One;;;\nEND:VCARD\n");
  std::string bad = "BEGIN:VCARD\nN:Fine;Card;;;\nEND:VCARD\nBEGIN:VCARD\nN:Cut;Short;;;\n";
  write_file("bad.vcf", bad);
  write_file("empty.csv", "");
  write_file("binary.csv", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  struct Case {
    std::vector<std::string> files;
    std::string says;
  };
  // In two cases a good file comes before the bad or missing one. Its card must not be stored
  // either, so the whole list has to be read before the first write.
  const Case cases[] = {
      {{"good.vcf", "bad.vcf"}, "kestrova: bad.vcf:4: the card begun here has no END:VCARD"},
      {{"empty.csv"}, "kestrova: empty.csv: the file is empty"},
      {{"binary.csv"}, "kestrova: binary.csv:3: not a text file"},
      {{"good.vcf", "missing.vcf"}, "kestrova: missing.vcf: No such file or directory"},
  };
  for (const Case& c : cases) {
    ImportRun r = run_import("LAST.dat", c.files);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.messages.find(c.says), 0u) << r.messages;
    EXPECT_NE(r.messages.find("(nothing imported)"), std::string::npos) << r.messages;
    EXPECT_EQ(cards_of("LAST.dat").size(), 1u) << c.says;
  }
}

// The import reads contacts in batches of about a thousand and makes their cards on other
// threads: the report still follows the file, and bad input far into it stops the import after
// the losses of every card before it are reported. Every card's organisation is in another
// character set, so the threads convert at the same time.
TEST_F(ExchangeTest, TheReportOfALongImportFollowsTheFileUpToItsBadInput) {
  constexpr int kCards = 3500;
  // The first and last cards are here, and neighbours on both sides of 1024, so that losses
  // reported at the edge of a batch would show up if they were out of order or missing.
  const std::set<int> accented = {0, 1023, 1024, 2047, 3499};
  std::string cards, expected;
  int line = 1;
  for (int i = 0; i < kCards; ++i) {
    const std::string last = (accented.count(i) ? "Wałęsa" : "Brown") + std::to_string(i);
    // The phone always comes to ten digits, such as 2125551000 for card 0, so it causes no report
    // line of its own. The lone byte E9 is é in ISO-8859-1 but not valid UTF-8, so the declared
    // character set has to be used.
    cards += "BEGIN:VCARD\nN:" + last + ";Al;;;\nTEL;TYPE=work:212555" + std::to_string(1000 + i % 9000) +
             "\nORG;CHARSET=ISO-8859-1:Caf\xE9 " + std::to_string(i) + "\nEND:VCARD\n";
    if (accented.count(i))
      expected += "in.vcf:" + std::to_string(line) + ": " + last + ", Al: LAST: \"ł\" became \"l\", \"ę\" became \"e\", " +
                  "kept whole beside the card: \"" + last + "\"\n";
    line += 5;
  }
  write_file("in.vcf", cards);
  // This is a dry run so that LAST.dat is still absent when the failing import below is checked
  // for having written nothing.
  ImportRun good = run_import("LAST.dat", {"in.vcf"}, true);
  EXPECT_EQ(good.status, 0) << good.messages;
  EXPECT_EQ(good.report, expected + "in.vcf: kept beside the cards (no card field for them): ORG (3500 cards)\n"
                                    "3500 cards would be added, 5 shown otherwise than their file has them: see above "
                                    "(dry run: nothing written)\n");

  write_file("in.vcf", cards + "BEGIN:VCARD\nN:Cut;Short;;;\n");
  ImportRun bad = run_import("LAST.dat", {"in.vcf"});
  EXPECT_EQ(bad.status, 1);
  // After bad input the report has just the losses of single cards; the ORG line and the sum,
  // which belong to a finished run, are missing.
  EXPECT_EQ(bad.report, expected);
  EXPECT_EQ(bad.messages, "kestrova: in.vcf:" + std::to_string(line) +
                              ": the card begun here has no END:VCARD (is the file cut short?) (nothing imported)\n");
  EXPECT_FALSE(std::filesystem::exists("LAST.dat"));
}

TEST_F(ExchangeTest, ImportMakesAFileWhereThereIsNoneAndAddsToOneThatIsThere) {
  write_file("in.csv", "LAST,FIRST\nOne,A\nTwo,B\n");
  EXPECT_EQ(run_import("LAST.dat", {"in.csv"}).status, 0);
  // Naming the same file twice adds its cards twice, as equal cards are not merged: 2 from the
  // first import and 2 × 2 from this one make 6.
  EXPECT_EQ(run_import("LAST.dat", {"in.csv", "in.csv"}).report, "4 cards added\n");
  EXPECT_EQ(cards_of("LAST.dat").size(), 6u);
}

TEST_F(ExchangeTest, FindIgnoresCaseAndAccentsAndMatchesPhoneDigits) {
  AddressRecord a, b, c;
  a.LAST = pc::utf8_to_cp437("Émile");
  a.FIRST = "Zola";
  a.PHONE1 = "(212)-555-1234";
  a.CITY = "Paris";
  a.NOTES = "Writer";
  b.LAST = "Smith";
  b.FIRST = "John";
  b.STREET = "1 Main St";
  b.CITY = "Boston";
  b.STATE = "MA";
  b.ZIP = "02110";
  b.PHONE2 = "(617)-555-0100";
  b.FAX = "(617)-555-0199";
  b.SECRETARY = pc::utf8_to_cp437("Zoë Adams");
  c.LAST = "Adams";
  fill("LAST.dat", {a, b, c});
  struct Case {
    const char* text;
    std::vector<const char*> lasts;  // in key order
  };
  // "5551234" has to match on digits alone, as the stored phone has a hyphen in between. For "+1
  // 212 555" the leading 1 has to be dropped, since the phone's digits are 2125551234. "adams"
  // finds Smith through the secretary, and "john smith" runs across two fields.
  const Case cases[] = {
      {"emile", {"Émile"}},       {"ÉMILE", {"Émile"}},      {"5551234", {"Émile"}},
      {"555-1234", {"Émile"}},    {"+1 212 555", {"Émile"}}, {"adams", {"Adams", "Smith"}},
      {"zoe", {"Smith"}},         {"john smith", {"Smith"}}, {"0199", {"Smith"}},
      {"writer", {"Émile"}},      {"ma", {"Smith"}},
  };
  for (const Case& k : cases) {
    FindRun r = run_find(k.text);
    EXPECT_EQ(r.status, 0) << k.text;
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < r.out.size()) {
      std::size_t end = r.out.find('\n', start);
      lines.push_back(r.out.substr(start, end - start));
      start = end + 1;
    }
    // The extra line is the heading with the count. ASSERT stops here on a mismatch, because the
    // loop below indexes lines by the expected count.
    ASSERT_EQ(lines.size(), k.lasts.size() + 1) << k.text << "\n" << r.out;
    for (std::size_t i = 0; i < k.lasts.size(); ++i)
      EXPECT_NE(lines[i + 1].find(k.lasts[i]), std::string::npos) << k.text << ": " << lines[i + 1];
  }
  FindRun smith = run_find("smith");
  // PHONE1 is blank on this card, so PHONE2 takes the leading column; the fax number is labelled
  // and comes after the address.
  EXPECT_EQ(smith.out, "1 card matches \"smith\"\n"
                       "(617)-555-0100\tJohn Smith\t1 Main St, Boston MA 02110; fax (617)-555-0199; secretary Zoë Adams\n");
  FindRun none = run_find("nobody");
  // No match gives status 1, the same as a failure, but its text goes to the normal output and not
  // to the messages.
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "no card matches \"nobody\"\n");
  // Phone digits are matched only in phone fields, and only when the text looks like a number.
  EXPECT_EQ(run_find("02110").out.find("Émile"), std::string::npos);
}

TEST_F(ExchangeTest, FindOnAMissingFileFails) {
  FindRun r = run_find("x");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.messages.find("there is no address file here"), std::string::npos);
}

TEST_F(ExchangeTest, BulkReadGoesInKeyOrInRecordOrderAndStopsWhenAsked) {
  std::vector<AddressRecord> cards;
  for (int n = 0; n < 2500; ++n) {
    AddressRecord c;
    // Half the cards share one key, which tests the order among equals. The others count down,
    // Name2499 for n = 1 to Name1 for n = 2499, so key order and record order differ.
    c.LAST = n % 2 == 0 ? "Same" : "Name" + std::to_string(2500 - n);
    c.FIRST = std::to_string(n);
    cards.push_back(c);
  }
  fill("LAST.dat", cards);
  auto b = book();
  b->file.open_shared();
  std::vector<std::pair<std::string, int64_t>> seen;
  // For each call the card is in the book's buffer and its record number in pointer(); both are
  // copied out because the next card reuses them.
  b->file.read_all(runtime::KeyedFile::Order::kKey, [&] {
    seen.emplace_back(std::string(b->buffer.LAST.trimmed()), b->file.pointer());
    return true;
  });
  EXPECT_EQ(rt.error_code(), 0);
  ASSERT_EQ(seen.size(), 2500u);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    // The names are compared by their key values, the form the file sorts by, and equal keys must
    // have rising record numbers. The strict comparison also catches a card handed over twice.
    std::string ka = store::key_value(seen[i - 1].first), kb = store::key_value(seen[i].first);
    EXPECT_TRUE(ka < kb || (ka == kb && seen[i - 1].second < seen[i].second)) << i;
  }
  std::vector<int64_t> numbers;
  b->file.read_all(runtime::KeyedFile::Order::kRecordNumber, [&] {
    numbers.push_back(b->file.pointer());
    // The 1200th card is already noted when false is returned, so exactly 1200 are seen out of
    // 2500.
    return numbers.size() < 1200;
  });
  ASSERT_EQ(numbers.size(), 1200u);
  // Record numbers start at 1 and have no gaps, as no card has been removed.
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<int64_t>(i + 1));
  // Even a read stopped halfway leaves no current record behind.
  EXPECT_EQ(b->file.pointer(), 0);
  b->file.close();
}

// Whether the cards of an interrupted import are the first ones of the input, each whole: card n
// was written with every field naming n.
void expect_whole_cards(const std::vector<AddressRecord>& cards) {
  // The index doubles as the card's number in the input, so a missing or misplaced card fails as
  // well as a torn one. An empty list passes, so the caller has to check the count itself.
  for (std::size_t i = 0; i < cards.size(); ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(cards[i].LAST.trimmed(), "L" + n);
    EXPECT_EQ(cards[i].FIRST.trimmed(), "F" + n);
    EXPECT_EQ(cards[i].NOTES.trimmed(), "N" + n);
  }
}

TEST_F(ExchangeTest, AnInterruptedImportLeavesWholeCardsOnly) {
  std::string csv = "LAST,FIRST,NOTES\n";
  for (int n = 0; n < 200000; ++n) {
    const std::string number = std::to_string(n);
    csv.append("L").append(number).append(",F").append(number).append(",N").append(number).append("\n");
  }
  write_file("many.csv", csv);
  // SIGKILL cannot be caught, so only what is already committed survives; SIGINT can be handled,
  // so the import gets to end in order.
  for (int sig : {SIGKILL, SIGINT}) {
    SCOPED_TRACE(sig);
    std::filesystem::remove_all("stop");
    std::filesystem::create_directory("stop");
    pid_t pid = fork();
    if (pid == 0) {
      std::FILE* sink = std::fopen("/dev/null", "w");
      AddressRecord buffer;
      runtime::KeyedFile file(rt, "stop/LAST.dat", address_declaration(), buffer.bytes());
      ImportSettings s;
      s.files = {"many.csv"};
      // _exit skips the exit handlers and the buffered output the child inherited from the test
      // process, which would otherwise run and be written a second time. The import's status
      // becomes the exit code read below.
      _exit(import_cards(file, buffer, s, sink, sink));
    }
    // Wait until some batches are in, then stop the import in the middle.
    // (The first pass reads the whole input before the first write; a slow build takes its time.)
    for (int tries = 0; tries < 60000; ++tries) {
      sqlite3* db = nullptr;
      int64_t count = 0;
      // Opening read-only keeps this poll from creating the file before the child does. Until the
      // file and its table exist, the count stays 0 and the loop goes round again.
      if (sqlite3_open_v2("stop/LAST.dat", &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM cards", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
          count = sqlite3_column_int64(st, 0);
        // The statement has to be finalized before the close, which refuses while one is open.
        // Both calls accept a null pointer, and a failed open can still leave a handle to close.
        sqlite3_finalize(st);
      }
      sqlite3_close(db);
      // Another connection sees committed cards only, so at 3000 several batches are on disk for
      // good. With a pause of 1 ms, 60000 tries allow at least a minute.
      if (count >= 3000) break;
      usleep(1000);
    }
    kill(pid, sig);
    int status = 0;
    // The child must be gone before the file is read, or it could still be adding cards during the
    // checks.
    waitpid(pid, &status, 0);
    if (sig == SIGKILL) EXPECT_TRUE(WIFSIGNALED(status));
    else EXPECT_EQ(WEXITSTATUS(status), 130);
    std::vector<AddressRecord> cards = cards_of("stop/LAST.dat");
    EXPECT_GE(cards.size(), 3000u);
    EXPECT_LT(cards.size(), 200000u) << "the import was not stopped in the middle";
    // Killed, the import loses the batch it was writing; interrupted, it ends after the card in hand.
    if (sig == SIGKILL) {
      // Cards are committed a thousand at a time, so a count such as 4350 would mean that part of
      // a batch had been kept. This does not hold for SIGINT, which may end between two full
      // batches.
      EXPECT_EQ(cards.size() % 1000, 0u) << "a batch was cut";
    }
    expect_whole_cards(cards);
  }
}

}  // namespace
