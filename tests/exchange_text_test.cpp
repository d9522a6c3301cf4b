// The pure parts of the exchange: text into and out of code page 437 with its reported changes,
// telephone numbers into the card's picture, CSV column names, and the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "exchange/card_text.h"
#include "exchange/csv_columns.h"
#include "exchange/phone_number.h"

namespace {

using namespace exchange;

// Each row pairs an input with the exact bytes and the exact list of reported changes, in the
// order the characters stand in the text. The later tables follow the same pattern: loop over the
// rows, call one function, and stream the row's input so that a failure names it. The tests share
// no state, so they run in any order.
TEST(CardText, KeepsWhatCodePage437HoldsAndNamesEveryOtherChange) {
  struct Case {
    std::string in, cp437;
    // Compared as a whole vector, so a missing, extra or reordered report fails. "Łukasz Wałęsa"
    // must yield three entries, for Ł, ł and ę, in that order.
    std::vector<std::string> changes;
  };
  // Three outcomes leave the change list empty: a character the code page holds, one that is
  // dropped because it shows nothing, and one with no close letter, which becomes "?". The pair
  // \r\n counts as one line break, giving one space and one report rather than two.
  const Case cases[] = {
      {"Smith", "Smith", {}},
      {"Émile Müller", "\x90mile M\x81ller", {}},
      {"Łukasz Wałęsa", "Lukasz Walesa", {"\"Ł\" became \"L\"", "\"ł\" became \"l\"", "\"ę\" became \"e\""}},
      {"“Bob” – Jr…", "\"Bob\" - Jr...", {"\"“\" became \"\"\"", "\"”\" became \"\"\"", "\"–\" became \"-\"",
                                           "\"…\" became \"...\""}},
      {"one\r\ntwo\tthree", "one two three", {"line break became a space", "tab became a space"}},
      {"a\xE2\x80\x8B" "b", "ab", {}},                     // a zero-width space carries no text
      {"\xE2\x98\xBA \xE2\x99\xAA", "\x01 \x0D", {}},       // glyphs of the screen keep their codes
      {"日本", "??", {}},  // counted, not named one by one
  };
  for (const Case& c : cases) {
    CardText t = to_card_text(c.in);
    EXPECT_EQ(t.cp437, c.cp437) << c.in;
    EXPECT_EQ(t.changes, c.changes) << c.in;
  }
  // The count is of characters, not bytes: the two ideographs take three bytes each in UTF-8 and
  // still give 2, and the plain letters of Tokyo add nothing.
  EXPECT_EQ(to_card_text("日本 Tokyo").lacking, 2);
  EXPECT_EQ(to_card_text("Łukasz").lacking, 0) << "a close letter is a change, not a lack";
}

// Goes from card byte to UTF-8 and back, so the two conversions are held to be inverses. Byte
// 0x01, for example, must leave as the glyph ☺ and return as 0x01.
TEST(CardText, OutOfACardEveryByteIsItsGlyphSoNoControlCodeLeaves) {
  // Starts at 1, so the NUL byte is not covered. An int counter is needed because an unsigned char
  // could never reach 256 and the loop would not end.
  for (int b = 1; b < 256; ++b) {
    std::string utf8 = from_card_text(std::string(1, static_cast<char>(b)));
    // The cast matters where char is signed: the bytes of a multi-byte sequence are 0x80 and
    // above, would be negative, and would wrongly count as below 0x20.
    for (char ch : utf8) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << b;
    // The space is exempt from the byte-for-byte return, but the check below still requires that
    // converting it reports no change.
    if (b != 0x20) {
      EXPECT_EQ(to_card_text(utf8).cp437, std::string(1, static_cast<char>(b))) << b;
    }
    EXPECT_TRUE(to_card_text(utf8).changes.empty()) << b;
  }
}

TEST(CardText, ValidUtf8RefusesMalformedSequences) {
  EXPECT_TRUE(valid_utf8("plain"));
  EXPECT_TRUE(valid_utf8("Z\xC3\xB6\xF0\x9F\x98\x80"));
  // In order: a lead byte with nothing after it, an overlong NUL, an overlong three-byte form, a
  // surrogate, a value above U+10FFFF, a continuation byte with no lead, a lead followed by an
  // ordinary character, and a byte that UTF-8 never uses.
  for (const char* bad : {"\xC3", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80", "a\xC3(",
                          "\xFF"})
    EXPECT_FALSE(valid_utf8(bad)) << bad;
}

TEST(CardText, AnOutsideTextIsPrintedWithEveryControlAndFormatCharacterEscaped) {
  struct Case {
    std::string in, shown;
  };
  const Case cases[] = {
      {"Émile Wałęsa ☺ → 日本", "Émile Wałęsa ☺ → 日本"},
      {"a\nb\r\tc", "a\\nb\\r\\tc"},
      {"\x1B[31mred\x07\x7F", "\\x1B[31mred\\x07\\x7F"},
      {"\xC2\x9B" "2J \xC2\x85", "\\x9B2J \\x85"},                   // C1 controls: CSI, next line
      {"\xFF\xE2\x80", "\\xFF\\xE2\\x80"},                          // not UTF-8
      {"abc\xE2\x80\xAEgpj.exe", "abc\\u202Egpj.exe"},               // right-to-left override
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D"},  // embeddings
      {"\xE2\x81\xA6x\xE2\x81\xA7y\xE2\x81\xA8z\xE2\x81\xA9", "\\u2066x\\u2067y\\u2068z\\u2069"},  // isolates
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", "\\u200E\\u200F\\u061C"},  // direction marks
      {"a\xE2\x80\x8B" "b\xE2\x80\x8C" "c\xE2\x80\x8D" "d\xE2\x81\xA0" "e", "a\\u200Bb\\u200Cc\\u200Dd\\u2060e"},
      {"\xEF\xBB\xBFx\xC2\xAD", "\\uFEFFx\\u00AD"},                 // byte order mark, soft hyphen
      {"\xE2\x80\xA8\xE2\x80\xA9", "\\u2028\\u2029"},              // line and paragraph separators
      {"\xD8\x80\xDC\x8F\xEF\xBF\xB9", "\\u0600\\u070F\\uFFF9"},  // other format characters
      {"\xF3\xA0\x80\x81\xF3\xA0\x81\xBF\xF0\x9D\x85\xB3", "\\U000E0001\\U000E007F\\U0001D173"},
      // Their neighbours are ordinary characters: hair space, narrow no-break space, U+2065, U+FFFC.
      {"\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\xA5\xEF\xBF\xBC", "\xE2\x80\x8A\xE2\x80\xAF\xE2\x81\xA5\xEF\xBF\xBC"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.in), c.shown) << c.in;
}

TEST(CardText, Latin1AndWindows1252BecomeUtf8) {
  EXPECT_EQ(latin1_to_utf8("Ren\xE9", false), "René");
  // The flag selects Windows-1252, which differs from Latin-1 in 0x80 to 0x9F: there 0x93 and 0x94
  // are curly quotes and 0x80 is the euro sign, where Latin-1 has control codes.
  EXPECT_EQ(latin1_to_utf8("\x93hi\x94 \x80", true), "“hi” €");
}

TEST(PhoneNumber, TenDigitsInAnyPunctuationFitThePicture) {
  struct Case {
    const char* written;
    const char* picture;  // nullptr: does not fit
    bool cut;
  };
  // Eleven digits fit only because the leading 1 is dropped as the country code. An extension is
  // left out and reported through the cut flag, but surplus digits without an extension mark, as
  // in 212-555-1234-99, refuse the whole number instead of shortening it.
  const Case cases[] = {
      {"(212) 555-1234", "(212)-555-1234", false},
      {"212.555.1234", "(212)-555-1234", false},
      {"+1 212 555 1234", "(212)-555-1234", false},
      {"1-212-555-1234", "(212)-555-1234", false},
      {"tel:+1-212-555-1234", "(212)-555-1234", false},
      {"tel:+1-212-555-1234;ext=22", "(212)-555-1234", true},
      {"212-555-1234 x 56", "(212)-555-1234", true},
      {"(212)-555-1234", "(212)-555-1234", false},
      {"(   )-555-1234", "(   )-555-1234", false},  // the card's own form, partly blank
      {"555-1234", nullptr, false},
      {"+44 20 7946 0958", nullptr, false},
      {"212-555-1234-99", nullptr, false},
      {"call me", nullptr, false},
  };
  for (const Case& c : cases) {
    std::optional<StoredPhone> p = phone_for_card(c.written);
    if (c.picture == nullptr) {
      EXPECT_FALSE(p.has_value()) << c.written;
      // Moves on before the checks below, which would read a value that a refused number does not
      // have.
      continue;
    }
    // An assertion that ends the test, not an expectation, because the next lines dereference the
    // optional.
    ASSERT_TRUE(p.has_value()) << c.written;
    EXPECT_EQ(p->picture, c.picture) << c.written;
    EXPECT_EQ(p->cut, c.cut) << c.written;
  }
  EXPECT_EQ(phone_uri("(212)-555-1234"), "tel:+1-212-555-1234");
  // With the area code blank there is no full number to dial, so the result is empty rather than a
  // partial URI.
  EXPECT_EQ(phone_uri("(   )-555-1234"), "");
}

TEST(CsvColumns, CommonExportColumnsFindTheirPlace) {
  struct Case {
    const char* name;
    ColumnRole role;
    const char* group;
  };
  // The group ties together columns that describe one thing: "Phone 1 - Value" and "Phone 1 -
  // Type" both give "phone 1", in lower case. Fax columns and "Mobile Phone" get no group, even
  // when a word such as Business stands in front.
  const Case cases[] = {
      {"LAST", ColumnRole::kLast, ""},
      {"Family Name", ColumnRole::kLast, ""},
      {"Given Name", ColumnRole::kFirst, ""},
      {"first name", ColumnRole::kFirst, ""},
      {"Additional Name", ColumnRole::kMiddle, ""},
      {"Display Name", ColumnRole::kFullName, ""},
      {"ZIP", ColumnRole::kPostalCode, ""},
      {"Home Street", ColumnRole::kStreet, "home"},
      {"Business Postal Code", ColumnRole::kPostalCode, "business"},
      {"Home ZipCode", ColumnRole::kPostalCode, "home"},
      {"Work Address 2", ColumnRole::kStreetMore, "work"},
      {"Address 1 - City", ColumnRole::kCity, "address 1"},
      {"Address 2 - Region", ColumnRole::kRegion, "address 2"},
      {"Address 1 - Formatted", ColumnRole::kRestated, "address 1"},
      {"Phone 1 - Value", ColumnRole::kPhone, "phone 1"},
      {"Phone 1 - Type", ColumnRole::kPhoneType, "phone 1"},
      {"Business Fax", ColumnRole::kFax, ""},
      {"Fax Number", ColumnRole::kFax, ""},
      {"Mobile Phone", ColumnRole::kPhone, ""},
      {"Pager Number", ColumnRole::kPhone, ""},
      {"Assistant's Name", ColumnRole::kSecretary, ""},
      {"Notes", ColumnRole::kNotes, ""},
      {"E-mail Address", ColumnRole::kKept, ""},
      {"E-mail 1 - Value", ColumnRole::kKept, "e-mail 1"},
      {"E-mail 1 - Type", ColumnRole::kEmailType, "e-mail 1"},
      {"Website 1 - Type", ColumnRole::kUnknown, ""},
      {"Company", ColumnRole::kKept, ""},
      {"Relation 1 - Value", ColumnRole::kRelation, "relation 1"},
      {"Priority", ColumnRole::kUnknown, ""},
  };
  for (const Case& c : cases) {
    Column col = column_of(c.name);
    EXPECT_EQ(col.role, c.role) << c.name;
    // The group of an unrecognized column is left unspecified, so the empty strings in those rows
    // are not checked.
    if (c.role != ColumnRole::kUnknown) {
      EXPECT_EQ(col.group, c.group) << c.name;
    }
  }
}

// Takes the words by value because it puts the program name in front, as argv[0]. Unlike the argv
// of main, the array has no null pointer after its last word, so the parser must stop at the
// count. The array is gone on return, while the words are literals that outlive it.
CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "kestrova");
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(CommandLine, CommandsAndTheirWords) {
  using C = CommandLine::Command;
  EXPECT_EQ(parse({}).command, C::kScreen);
  EXPECT_EQ(parse({"--help"}).command, C::kHelp);
  // Help wins over the command, even though import without a file would otherwise be a usage
  // error.
  EXPECT_EQ(parse({"import", "--help"}).command, C::kHelp);
  EXPECT_EQ(parse({"--version"}).command, C::kVersion);

  CommandLine e = parse({"export", "csv", "out.csv"});
  EXPECT_EQ(e.command, C::kExport);
  EXPECT_EQ(e.format, "csv");
  EXPECT_EQ(e.output, "out.csv");
  EXPECT_EQ(parse({"export", "vcard"}).output, "");

  // Options are accepted after a file name. A lone "-" is an ordinary word, while "--" is dropped
  // and ends the options, so "--odd.csv" after it is taken as a file.
  CommandLine i = parse({"import", "a.vcf", "--dry-run", "-", "--", "--odd.csv"});
  EXPECT_EQ(i.command, C::kImport);
  EXPECT_TRUE(i.dry_run);
  EXPECT_EQ(i.files, (std::vector<std::string>{"a.vcf", "-", "--odd.csv"}));
  EXPECT_FALSE(parse({"import", "a.vcf"}).dry_run);

  CommandLine f = parse({"find", "John", "Smith"});
  EXPECT_EQ(f.command, C::kFind);
  // The separate words are joined with one space.
  EXPECT_EQ(f.text, "John Smith");
  CommandLine m = parse({"find", "--format", "mutt", "ada"});
  EXPECT_EQ(m.format, "mutt");
  EXPECT_EQ(m.text, "ada");
  // The same option asks for the program's version when it stands alone, but after export vcard it
  // takes a value and sets the format version.
  CommandLine v3 = parse({"export", "vcard", "--version=3.0", "out.vcf"});
  EXPECT_EQ(v3.command, C::kExport);
  EXPECT_EQ(v3.version, "3.0");
  EXPECT_EQ(v3.output, "out.vcf");
  EXPECT_EQ(parse({"export", "csv", "--as", "outlook"}).columns, "outlook");
  CommandLine cs = parse({"import", "--charset", "SHIFT_JIS", "--dry-run", "a.vcf"});
  EXPECT_EQ(cs.charset, "SHIFT_JIS");
  EXPECT_TRUE(cs.dry_run);
  EXPECT_EQ(cs.files, (std::vector<std::string>{"a.vcf"}));
  EXPECT_EQ(parse({"find", "--", "-555"}).text, "-555");
}

TEST(CommandLine, TheFileOptionNamesTheAddressFileOfTheScreenAndEveryCommand) {
  using C = CommandLine::Command;
  EXPECT_FALSE(parse({"find", "x"}).file.has_value());
  struct Case {
    std::vector<const char*> args;
    C command;
  };
  const Case cases[] = {
      {{"-f", "cards.dat"}, C::kScreen},
      {{"--file", "cards.dat", "find", "x"}, C::kFind},
      {{"--file=cards.dat", "export", "csv"}, C::kExport},
      {{"-f", "cards.dat", "--database", "postgresql://server/db", "import", "a.vcf"}, C::kImport},
      {{"-f", "cards.dat", "--screenshot", "s.png"}, C::kScreenshot},
  };
  for (const Case& c : cases) {
    CommandLine line = parse(c.args);
    // The label is the row's second word, so every row needs at least two words; a shorter one
    // would read past the end of its vector.
    EXPECT_EQ(line.command, c.command) << c.args[1];
    EXPECT_EQ(line.file.value_or("<none>"), "cards.dat") << c.args[1];
  }
  // The file given to a command's own words is one of its words, not the address file.
  EXPECT_FALSE(parse({"export", "csv", "cards.dat"}).file.has_value());
  EXPECT_EQ(parse({"-f"}).command, C::kUsageError);
  EXPECT_EQ(parse({"find", "-f", "x.dat", "y"}).command, C::kUsageError) << "options go before the command";
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    const char* says;
  };
  // Blank text counts as none, so find with two spaces fails like find with no words. An option
  // known to one command is still unknown to another, as --dry-run is to find.
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--version=2"}, "takes no value"},
      {{"export"}, "needs a format"},
      {{"export", "ldif"}, "unknown export format 'ldif'"},
      {{"export", "csv", "a", "b"}, "at most a FILE"},
      {{"import"}, "at least one FILE"},
      {{"find"}, "needs a TEXT"},
      {{"find", "  "}, "needs a TEXT"},
      {{"find", "--dry-run", "x"}, "unknown option '--dry-run' for find"},
      {{"lookup", "x"}, "unknown command 'lookup'"},
      {{"export", "vcard", "--version", "2.1"}, "unknown vCard version '2.1' (4.0 or 3.0)"},
      {{"export", "csv", "--version=3.0"}, "--version is for export vcard"},
      {{"export", "csv", "--as", "ldif"}, "unknown CSV columns 'ldif' (google or outlook)"},
      {{"export", "vcard", "--as=google"}, "--as is for export csv"},
      {{"export", "vcard", "--version"}, "option '--version' needs a value"},
      {{"import", "--charset=", "a.csv"}, "needs a character set"},
      {{"import", "--dry-run=yes", "a.csv"}, "option '--dry-run' takes no value"},
      {{"find", "--format", "ldif", "x"}, "unknown find format 'ldif' (mutt)"},
      {{"find", "--charset", "KOI8-R", "x"}, "unknown option '--charset' for find"},
  };
  for (const Case& c : cases) {
    CommandLine line = parse(c.args);
    EXPECT_EQ(line.command, CommandLine::Command::kUsageError) << c.says;
    // Looks for a fragment, so the rest of the message may be reworded freely; on failure the full
    // message is printed.
    EXPECT_NE(line.error.find(c.says), std::string::npos) << line.error;
  }
  const std::string help = help_text();
  // These strings must appear in the help text letter for letter, so changing an option's spelling
  // or its usage line there means changing this list too.
  for (const char* word : {"export vcard [--version 3.0]", "export csv [--as google|outlook]",
                           "import [--dry-run] [--charset NAME]", "find [--format mutt] TEXT", "--help", "--version",
                           "-f, --file FILE", "KESTROVA_FILE"})
    EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace
