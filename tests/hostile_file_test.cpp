// The whole program on data files that other tools have edited into shapes it cannot use as they
// are: record numbers anywhere in the 64-bit range, a key value that is not text, a cards table
// rebuilt without its record number key. The program either shows and opens exactly the right card
// or refuses the file with a clear file error and leaves it as it was; it never shows a wrong card.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <limits>
#include <string>
#include <vector>

#include "browse_fixture.h"
#include "program/kestrova.h"
#include "sqlite_tool.h"

namespace {

using namespace runtime::key;

const std::string kFileErrorPrefix = "File Error: LAST        : ";

// The data file as any other program sees it: its bytes and the names in its directory.
struct Snapshot {
  std::string bytes;
  std::vector<std::string> names;
  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot() {
  Snapshot s;
  std::ifstream in(kAddressFileName, std::ios::binary);
  s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  for (const auto& entry : std::filesystem::directory_iterator("."))
    s.names.push_back(entry.path().filename().string());
  std::sort(s.names.begin(), s.names.end());
  return s;
}

class HostileFile : public BrowseFixture {
 protected:
  // The program from its start; `script` has queued the keys and checks, ending with Esc.
  void run_program() { rt.run(KESTROVA); }
  // The record number the browse read for the highlighted row: the card the form would open.
  int64_t card_read() { return address_file().pointer(); }
};

// --- record numbers ------------------------------------------------------------------------------

struct NumberCase {
  const char* name;
  int64_t number;
  bool handled;  // false: the file is refused on open
};

void PrintTo(const NumberCase& c, std::ostream* out) { *out << c.name << " (" << c.number << ")"; }

class RecordNumbers : public HostileFile, public ::testing::WithParamInterface<NumberCase> {};

// Thirteen cards Name01 .. Name13; another tool gives Name11, the card on the last row of the first
// page, the number of the case. Down to it, and on past it, which reads the card after (Name11,
// its number) and scrolls.
TEST_P(RecordNumbers, TheBrowseShowsAndOpensTheRightCardOrTheFileIsRefused) {
  const NumberCase& c = GetParam();
  make_file(numbered(13));
  address_file().close();
  tool_sql(kAddressFileName, "UPDATE cards SET recno = ?1 WHERE recno = 11", {c.number});
  const Snapshot before = snapshot();

  if (!c.handled) {
    console.call([&] { EXPECT_TRUE(screen_shows(kFileErrorPrefix + "RECORD NUMBER OUT OF RANGE")); });
    press(kEsc);
    run_program();
    EXPECT_EQ(rt.fatal_message(), kFileErrorPrefix + "RECORD NUMBER OUT OF RANGE");
    EXPECT_EQ(snapshot(), before) << "the refused file is left exactly as it was";
    return;
  }

  for (int row = 1; row <= 11; ++row) {
    if (row > 1) press(kDown);
    at_wait([this, row, &c] {
      EXPECT_EQ(highlighted_row(), row);
      const std::string name = (row < 10 ? "Name0" : "Name") + std::to_string(row);
      EXPECT_EQ(panel_last(), name);
      EXPECT_EQ(card_read(), row == 11 ? c.number : row);
    });
  }
  for (int next = 12; next <= 13; ++next) {
    press(kDown);
    at_wait([this, next] {
      EXPECT_EQ(highlighted_row(), 11);
      EXPECT_EQ(list_name(11), "Name" + std::to_string(next));
      EXPECT_EQ(list_name(1), "Name0" + std::to_string(next - 10));
      EXPECT_EQ(panel_last(), "Name" + std::to_string(next));
      EXPECT_EQ(card_read(), next);
    });
  }
  press(kDown);  // nothing after Name13: the page stays
  at_wait([this] {
    EXPECT_EQ(list_name(11), "Name13");
    EXPECT_EQ(card_read(), 13);
  });
  // Back up the list onto the renumbered card, now on row 9.
  for (int up = 0; up < 4; ++up) press(kUp);
  at_wait([this] {
    EXPECT_EQ(highlighted_row(), 7);
    EXPECT_EQ(panel_last(), "Name09");
  });
  press(kDown);
  press(kDown);
  at_wait([this, &c] {
    EXPECT_EQ(panel_last(), "Name11");
    EXPECT_EQ(panel_tag(), "#10");
    EXPECT_EQ(card_read(), c.number);
  });
  press(kEsc);
  run_program();
  EXPECT_EQ(rt.fatal_message(), "");

  // The number after the highest is still a good one.
  runtime::KeyedFile& file = address_file();
  if (!file.is_open()) file.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  LAS = AddressRecord{};
  LAS.LAST = "Newcomer";
  file.add();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  const int64_t added = file.pointer();
  EXPECT_EQ(added, std::max<int64_t>(c.number, 13) + 1);
  file.get(added);
  EXPECT_EQ(rt.error_code(), 0);
  EXPECT_EQ(LAS.LAST.trimmed(), "Newcomer");
}

INSTANTIATE_TEST_SUITE_P(
    AcrossTheRange, RecordNumbers,
    ::testing::Values(NumberCase{"zero", 0, false}, NumberCase{"minus_five", -5, false},
                      NumberCase{"two_to_the_31_minus_1", std::numeric_limits<int32_t>::max(), true},
                      NumberCase{"two_to_the_31", int64_t{1} << 31, true},
                      NumberCase{"two_to_the_32_plus_1", (int64_t{1} << 32) + 1, true},
                      NumberCase{"two_to_the_63_minus_1", std::numeric_limits<int64_t>::max(), false}),
    [](const ::testing::TestParamInfo<NumberCase>& p) { return std::string(p.param.name); });

// --- hostile schema ------------------------------------------------------------------------------

// Another tool rebuilt the cards table with a key column of no type, and stored a number as one
// card's key value (and cleared the note of the change): a number sorts before every text, so
// reading on from that card would skip every name before "42". The check finds it, the key is
// rebuilt, and every card is listed in its place.
TEST_F(HostileFile, AKeyValueThatIsANumberIsFoundAndRebuiltAndHidesNoCard) {
  make_file(numbered(30));
  address_file().close();
  tool_script(kAddressFileName,
              "PRAGMA writable_schema = ON;"
              "UPDATE sqlite_schema SET sql = replace(sql, '\"LAST_KEY\" TEXT NOT NULL', '\"LAST_KEY\" NOT NULL') "
              "WHERE name = 'cards';"
              "PRAGMA writable_schema = OFF;");
  tool_script(kAddressFileName,
              "UPDATE cards SET LAST = '42', LAST_KEY = 42 WHERE recno = 15; DELETE FROM key_check;");
  ASSERT_EQ(tool_text(kAddressFileName, "SELECT typeof(LAST_KEY) FROM cards WHERE recno = ?1", 15), "integer");

  at_wait([this] {
    std::vector<std::string> first = {"42"};
    for (int i = 1; i <= 10; ++i) first.push_back((i < 10 ? "Name0" : "Name") + std::to_string(i));
    EXPECT_EQ(list_names(), first);
  });
  press(kCtrlPgDn);
  at_wait([this] {
    std::vector<std::string> last;
    for (int i = 20; i <= 30; ++i)
      if (i != 15) last.push_back("Name" + std::to_string(i));
    EXPECT_EQ(list_names(), last);
  });
  press(kEsc);
  run_program();
  EXPECT_EQ(rt.fatal_message(), "");
  EXPECT_EQ(tool_text(kAddressFileName, "SELECT typeof(LAST_KEY) FROM cards WHERE recno = ?1", 15), "text");
}

// Another tool copied the cards table without its record number key and gave two cards the same
// number: the browse would show one of them twice and hide the other. The file is refused.
TEST_F(HostileFile, ACardsTableWithoutItsRecordNumberKeyIsRefusedAndLeftAsItWas) {
  make_file({"Adams", "Baker", "Clark"});
  address_file().close();
  const std::string keep =
      tool_text(kAddressFileName,
                "SELECT group_concat(sql, ';') FROM sqlite_schema WHERE tbl_name = 'cards' AND type IN "
                "('index', 'trigger') AND ?1 = ?1",
                0);
  tool_script(kAddressFileName, "CREATE TABLE copy AS SELECT * FROM cards; DROP TABLE cards; "
                                 "ALTER TABLE copy RENAME TO cards; " + keep + "; "
                                 "UPDATE cards SET recno = 2 WHERE recno = 3;");
  const Snapshot before = snapshot();
  console.call([&] { EXPECT_TRUE(screen_shows(kFileErrorPrefix + "DATA FILE DOES NOT MATCH PROGRAM")); });
  press(kEsc);
  run_program();
  EXPECT_EQ(rt.fatal_message(), kFileErrorPrefix + "DATA FILE DOES NOT MATCH PROGRAM");
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
