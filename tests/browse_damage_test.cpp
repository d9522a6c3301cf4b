// The browse over a file that fails only while browsing. A page of cards in the middle of the file is
// garbage, so the start is clean and the first screen good: paging into the damage shows the stop
// prompt with the file error instead of a list that silently stops; Enter goes on with the cards that
// can be read, Esc ends the program with the message; the file is never written.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "browse_fixture.h"
#include "program/kestrova.h"

namespace {

class BrowseDamageTest : public BrowseFixture {
 protected:
  // 2000 cards, Card0001 ... in key order, then one leaf page of the cards in the middle overwritten.
  void make_damaged_file() {
    runtime::KeyedFile& file = address_file();
    file.create();
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0);
    int made = 0;
    file.add_many([&] {
      if (made == 2000) return false;
      char name[16];
      std::snprintf(name, sizeof name, "Card%04d", ++made);
      LAS = AddressRecord{};
      LAS.LAST = name;
      LAS.NOTES = "a note that makes the cards fill many pages";
      return true;
    });
    ASSERT_EQ(rt.error_code(), 0);
    close_address_file();

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open("LAST.dat", &db), SQLITE_OK);
    std::vector<int64_t> leaves;
    int page_size = 0;
    sqlite3_stmt* st = nullptr;
    int listed = sqlite3_prepare_v2(db, "SELECT pageno FROM dbstat WHERE name = 'cards' AND pagetype = 'leaf' ORDER BY pageno",
                           -1, &st, nullptr);
    if (listed == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) leaves.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr);
    if (sqlite3_step(st) == SQLITE_ROW) page_size = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (leaves.size() < 5) GTEST_SKIP() << "this SQLite cannot list the pages of a table (no dbstat)";

    std::fstream f("LAST.dat", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp((leaves[leaves.size() / 2] - 1) * page_size);
    std::string garbage(static_cast<std::size_t>(page_size), '\x5A');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    f.close();
    before = contents();
  }
  static std::string contents() {
    std::ifstream in("LAST.dat", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  bool prompt_shown() const { return screen_shows("Program Stop") && screen_shows("DATA FILE IS DAMAGED"); }

  std::string before;
};

TEST_F(BrowseDamageTest, PagingIntoTheDamageShowsTheFileErrorAndEnterGoesOn) {
  make_damaged_file();
  if (IsSkipped()) return;
  bool first_screen_clean = false;
  int prompt_at = 0;
  at_wait([&] { first_screen_clean = list_name(1) == "Card0001" && !prompt_shown(); });
  for (int i = 1; i <= 200; ++i) {
    press(runtime::key::kPgDn);
    at_wait([&, i] {
      if (prompt_at == 0 && prompt_shown()) prompt_at = i;
    });
  }
  // Enter closes the prompt; the list is still there and still moves.
  press(runtime::key::kEnter);
  std::string after_enter;
  at_wait([&] { after_enter = console.dump(); });
  press(runtime::key::kCtrlPgUp);
  at_wait([&] { EXPECT_EQ(list_name(1), "Card0001"); });
  press(runtime::key::kEsc);
  rt.run(KESTROVA);

  EXPECT_TRUE(first_screen_clean);
  EXPECT_GT(prompt_at, 1) << "no file error shown while paging into the damage";
  EXPECT_EQ(after_enter.find("Program Stop"), std::string::npos) << after_enter;
  EXPECT_NE(after_enter.find("Card"), std::string::npos) << after_enter;
  EXPECT_TRUE(rt.fatal_message().empty()) << rt.fatal_message();
  EXPECT_EQ(contents(), before) << "the damaged file was written";
}

TEST_F(BrowseDamageTest, EscAtTheFileErrorEndsTheProgramWithTheMessage) {
  make_damaged_file();
  if (IsSkipped()) return;
  bool prompt = false;
  for (int i = 1; i <= 200; ++i) {
    press(runtime::key::kPgDn);
    at_wait([&] { prompt = prompt_shown(); });
  }
  press(runtime::key::kEsc);
  rt.run(KESTROVA);
  EXPECT_EQ(rt.fatal_message(), "File Error: LAST.dat: DATA FILE IS DAMAGED");
  EXPECT_EQ(contents(), before);
}

}  // namespace
