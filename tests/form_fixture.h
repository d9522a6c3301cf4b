// The update form on the headless console, reached through the browse as a user reaches it: helpers
// to type into the form, to read its title bar and the field the cursor is in, and to read every
// card of the data file through a second station.
#pragma once
#include <string>
#include <vector>

#include "browse_fixture.h"
#include "core/globals.h"
#include "lowlevel/lowlevel.h"

class FormFixture : public BrowseFixture {
 protected:
  // Window rows of the form's data fields, by field number 2-11 (screen row = window row + 1).
  static constexpr int kFieldRow[12] = {0, 0, 7, 8, 9, 10, 10, 11, 12, 13, 14, 15};

  FormFixture() {
    // The aliases start-up sets: F2 is Ctrl-Enter, F7 the cancel key, F9 and F10 Ctrl-Home and Ctrl-End.
    rt.alias(runtime::key::f(2), ACCEPT_KEY);
    rt.alias(runtime::key::f(7), CANCEL_KEY);
    rt.alias(runtime::key::f(9), runtime::key::kCtrlHome);
    rt.alias(runtime::key::f(10), runtime::key::kCtrlEnd);
  }

  void type(std::string_view cp437) {
    for (char c : cp437) console.key({static_cast<uint8_t>(c), 0});
  }
  void keys(std::initializer_list<int> codes) {
    for (int c : codes) press(c);
  }

  std::string status() const { return std::string(runtime::trim(console.text_at(4, 26, 30))); }
  // The screen row whose data field shows the selected colours, 0 when none does.
  int selected_row() const {
    for (int row = 8; row <= 16; ++row)
      for (int col : {46, 69})
        if (console.attr_at(row, col) == 0x71) return row;
    return 0;
  }
  bool form_open() const { return console.text_at(20, 28, 9) == "   Ok    "; }

  // Every card of the file in key order, read by another station.
  std::vector<AddressRecord> file_cards() {
    std::vector<AddressRecord> out;
    runtime::KeyedFile& file = station();
    file.set_start();
    for (file.next(); rt.error_code() == 0; file.next()) out.push_back(other_buffer);
    return out;
  }
  std::vector<std::string> file_names() {
    std::vector<std::string> out;
    for (const AddressRecord& c : file_cards()) out.emplace_back(c.LAST.trimmed());
    return out;
  }
  AddressRecord card_number(int64_t record) {
    station().get(record);
    EXPECT_EQ(rt.error_code(), 0) << record;
    return other_buffer;
  }
};
