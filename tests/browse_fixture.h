// The address browse on the headless console over an address file made for each test: helpers to
// build the file, to read the list, the highlight, the arrows, the locator and the detail panel
// off the screen, and a second station on the same file.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/browse.h"
#include "core/address_file.h"
#include "core/address_record.h"
#include "core/globals.h"
#include "headless_fixture.h"
#include "program/kestrova.h"
#include "runtime/keyed_file.h"
#include "runtime/text.h"
#include "screens/screens.h"

class BrowseFixture : public HeadlessFixture {
 protected:
  // Screen geometry of the browse: list row i is screen row kListRow + i - 1.
  static constexpr int kListRow = 7, kListCol = 6, kArrowCol = 5, kFindRow = 5, kFindCol = 37;
  static constexpr uint8_t kHighlight = 0x71, kWindow = 0x1F;

  struct Card {
    std::string last;
    int64_t record = 0;
    std::string tag;  // the FIRST field: tells cards with equal last names apart on the panel
  };

  BrowseFixture() { reset_program(); }
  ~BrowseFixture() override {
    second_station.reset();
    screen_help = nullptr;
    reset_program();
  }

  // Creates LAST.dat with one card per name, in this order of adding; the card's FIRST is "#n" with
  // n its position in `names`.
  void make_file(const std::vector<std::string>& names) {
    runtime::KeyedFile& file = address_file();
    file.create();
    file.close();
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
      LAS = AddressRecord{};
      LAS.LAST = names[i];
      LAS.FIRST = '#' + std::to_string(i);
      file.add();
      ASSERT_EQ(rt.error_code(), 0) << names[i];
      cards.push_back({names[i], file.pointer(), std::string(LAS.FIRST.trimmed())});
    }
  }
  // Names "Name01" ... in key order.
  static std::vector<std::string> numbered(int n) {
    std::vector<std::string> names;
    for (int i = 1; i <= n; ++i) names.push_back((i < 10 ? "Name0" : "Name") + std::to_string(i));
    return names;
  }
  // The cards in key order: by last name, equal names by record number.
  std::vector<Card> in_key_order() const {
    std::vector<Card> sorted = cards;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Card& a, const Card& b) {
      return a.last != b.last ? a.last < b.last : a.record < b.record;
    });
    return sorted;
  }

  void run_browse() { rt.run(CARDLIST); }
  // Runs f once the program has come to its next wait for input, after everything scripted before.
  // The one-hundredth of virtual time holds the call back through the browse's checks for keys
  // already typed, which look at the console without waiting.
  void at_wait(std::function<void()> f) {
    console.advance(1);
    console.call(std::move(f));
  }

  // What the screen shows.
  std::string list_name(int i) const { return std::string(runtime::trim_right(console.text_at(kListRow + i - 1, kListCol + 1, 15))); }
  std::vector<std::string> list_names() const {
    std::vector<std::string> out;
    for (int i = 1; i <= 11; ++i) out.push_back(list_name(i));
    return out;
  }
  // The list row whose 17 cells carry the highlight colours; 0 when none does.
  int highlighted_row() const {
    int found = 0;
    for (int i = 1; i <= 11; ++i)
      if (console.attr_at(kListRow + i - 1, kListCol) == kHighlight) found = found == 0 ? i : -1;
    return found;
  }
  char arrow_top() const { return console.text_at(kListRow, kArrowCol, 1)[0]; }
  char arrow_bottom() const { return console.text_at(kListRow + 10, kArrowCol, 1)[0]; }
  // A detail-panel field by window row and column.
  std::string panel(int window_row, int col, int width) const {
    return std::string(runtime::trim_right(console.text_at(window_row + 1, col, width)));
  }
  std::string panel_last() const { return panel(7, 46, 15); }
  std::string panel_tag() const { return panel(8, 46, 15); }
  std::string find_text() const { return std::string(runtime::trim_right(console.text_at(kFindRow, kFindCol, 15))); }
  bool screen_shows(std::string_view text) const { return console.dump().find(text) != std::string::npos; }

  // A second station on the same LAST.dat, with its own record buffer.
  runtime::KeyedFile& station() {
    if (!second_station) {
      second_station = std::make_unique<runtime::KeyedFile>(rt, kAddressFileName, address_declaration(), other_buffer.bytes());
      second_station->open_shared();
      EXPECT_EQ(rt.error_code(), 0);
    }
    return *second_station;
  }
  AddressRecord other_buffer;

  std::vector<Card> cards;  // in the order they were added

 private:
  std::unique_ptr<runtime::KeyedFile> second_station;
};
