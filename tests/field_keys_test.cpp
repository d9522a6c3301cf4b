// Clicks and keys turned into keys: PRESS and its scan codes, GETICONS with the word groups of both
// modes, F_KEY_TEST on function-key legends, and CKFIELDS choosing the field a click was on.
#include <optional>
#include <string>
#include <vector>

#include "lowlevel/lowlevel.h"
#include "mouse_fixture.h"
#include "runtime/field_entry.h"
#include "runtime/key_codes.h"
#include "screenkit/screenkit.h"
#include "screens/screens.h"

namespace {

using namespace runtime::key;

class FieldKeysTest : public MouseFixture {
 protected:
  std::vector<pc::Keystroke> buffer() {
    std::vector<pc::Keystroke> keys;
    while (auto k = machine.bios.pop_key()) keys.push_back(*k);
    return keys;
  }
  // Shows `text` at row 7 from column 10 (the character at `hot`, a 0-based index, in a colour of
  // its own when not negative), presses at column 10 + `at`, and runs GETICONS from CLICK_KEY.
  int icon_key(std::string_view mode, std::string_view text, int at = 0, int hot = -1) {
    rt.screen().blank({1, 1, 25, 80});
    put(7, 10, text, 0x4E);
    if (hot >= 0) put(7, 10 + hot, text.substr(static_cast<std::size_t>(hot), 1), 0x4F);
    CLEARBTNPRS();
    press_at(7, 10 + at);
    rt.set_keycode(CLICK_KEY);
    GETICONS(mode);
    return rt.keycode();
  }
};

TEST_F(FieldKeysTest, PressPutsKeysWithAScanCodeIntoTheBufferAndQueuesTheRest) {
  struct Case {
    int code;
    std::optional<uint8_t> scan;  // no value: the character with no scan code
  } cases[] = {
      {'a', std::nullopt}, {'~', std::nullopt}, {f(1), 0x3B},   {f(2), 0x3C},  {f(10), 0x44},
      {kAlt0 + 1, 0x78},   {kAlt0 + 9, 0x80},   {kAlt0, 0x81},  {alt('a'), 0x1E}, {alt('o'), 0x18},
      {alt('z'), 0x2C},    {kAltEquals, 0x83},  {kAltMinus, 0x82}, {kDel, 0x53}, {kHome, 0x47},
      {kUp, 0x48},         {kPgUp, 0x49},       {kDown, 0x50},  {kPgDn, 0x51}, {kIns, 0x52},
      {kEsc, 0x01},        {0x114, 0x0F},
  };
  for (const Case& c : cases) {
    PRESS(static_cast<int16_t>(c.code));
    std::vector<pc::Keystroke> keys = buffer();
    ASSERT_EQ(keys.size(), 1u) << c.code;
    if (c.scan) {
      EXPECT_EQ(keys[0], (pc::Keystroke{0, *c.scan})) << c.code;
    } else {
      EXPECT_EQ(keys[0].ch, c.code);
    }
    EXPECT_EQ(KEYS_WAITING, 0) << c.code;
  }
  for (int code : {kEnter, kLeft, kTab, kBackspace, kEnd, kCtrlPgUp}) {
    PRESS(static_cast<int16_t>(code));
    EXPECT_TRUE(buffer().empty()) << code;
    ASSERT_EQ(KEYS_WAITING, 1) << code;
    EXPECT_EQ(KEY_QUEUE.get(1), code);
    STUFF(0, 2);
  }
}

TEST_F(FieldKeysTest, WordsOfTheBrowse) {
  struct Case {
    std::string text;
    int at;
    int key;
  } cases[] = {
      {"Add", 0, kIns},          {"Insert", 0, kIns},        {"Change", 2, kEnter},    {"Select", 0, kEnter},
      {"Delete", 0, kDel},       {"Kill", 0, kDel},          {"Esc", 1, CANCEL_KEY},   {"Quit", 0, CANCEL_KEY},
      {"OK", 0, CANCEL_KEY},     {"Save", 0, CANCEL_KEY},    {"\xFB", 0, CANCEL_KEY},  {"Help", 0, f(1)},
      {"?", 0, f(1)},            {"Top", 0, kCtrlPgUp},      {"Last", 0, kCtrlPgDn},   {"PgUp", 0, kPgUp},
      {"PgDn", 0, kPgDn},        {"Dn", 0, kDown},           {"Up", 0, kUp},           {"Tab", 0, 7103},
      {"\x10", 0, 7103},         {"\xAE", 0, 7102},          {"Shift Tab", 0, 7102},   {"Sort", 0, alt('m')},
      {"\x11SLIDE\x10", 6, 7103}, {"\x11SLIDE\x10", 0, 7102}, {"\x11SLIDE\x10", 2, alt('m')},
      {"\x1BSORT\x1A", 5, 7103}, {"\x11PAGE\x10", 0, CLICK_KEY}, {"\x1EMOVE\x1F", 0, kKeypadMinus},
      {"\x1EMOVE\x1F", 5, kKeypadPlus}, {"\x1EMOVE\x1F", 2, CLICK_KEY}, {"\x1E", 0, kKeypadMinus},
      {"MOVE\x1F", 0, kKeypadPlus}, {"+SELECT-", 0, alt('n')}, {"+SELECT-", 7, alt('p')},
      {"+", 0, alt('n')},        {"-Select", 0, alt('p')},   {"Mark", 0, kKeypadPlus}, {"Unflag", 0, kKeypadMinus},
      {"Toggle", 0, kKeypadStar}, {"Tag all", 0, alt('t')},  {"Untag all", 0, alt('u')}, {"Swap all", 0, alt('f')},
      {"Duplicate", 0, alt('c')}, {"View", 0, kEnter},       {"City:", 0, 7103},       {"Smith", 0, CLICK_KEY},
  };
  for (const Case& c : cases) EXPECT_EQ(icon_key("T", c.text, c.at), c.key) << "\"" << c.text << "\" at " << c.at;
}

TEST_F(FieldKeysTest, WordsOfTheForm) {
  struct Case {
    std::string text;
    int at;
    uint8_t action;
    int key;
  } cases[] = {
      {"OK", 0, 2, ACCEPT_KEY},  {"Done", 0, 1, ACCEPT_KEY}, {"OK", 1, 3, kEnter},      {"Cancel", 0, 2, CANCEL_KEY},
      {"F7", 0, 2, CANCEL_KEY},  {"About", 0, 2, f(1)},      {"Print", 0, 2, ACCEPT_KEY}, {"\x1E", 0, 2, kPgUp},
      {"Previous", 0, 2, kPgUp}, {"\x1F", 0, 2, kPgDn},      {"Next", 0, 2, kPgDn},     {"Menu", 0, 2, alt('m')},
      {"\x1FPAGE\x1E", 5, 2, kPgUp}, {"\x1FPAGE\x1E", 0, 2, kPgDn}, {"\x1EMENU\x1F", 1, 2, alt('m')},
      {"Add", 0, 2, CLICK_KEY},  {"Smith", 0, 2, CLICK_KEY},
  };
  for (const Case& c : cases) {
    ACTION = c.action;
    EXPECT_EQ(icon_key("F", c.text, c.at), c.key) << "\"" << c.text << "\" at " << c.at << ", ACTION " << int(c.action);
  }
}

TEST_F(FieldKeysTest, HotKeysRedoAndTheLastButton) {
  // The label "Cancel" gives the cancel key whatever letter it shows highlighted.
  EXPECT_EQ(icon_key("F", " Cancel ", 3, 1), CANCEL_KEY);
  // A label no table knows keeps the Alt key of its highlighted letter and forgets the button.
  LAST_BUTTON = LEFT_BUTTON;
  REDO_ENTRY = 1;
  EXPECT_EQ(icon_key("T", "Xtra", 0, 0), alt('x'));
  EXPECT_EQ(LAST_BUTTON, NO_BUTTON);
  EXPECT_EQ(REDO_ENTRY, 0);
  // A single symbol is never a hot-key label (in a mode without a table, where no legend test reads
  // the label again).
  EXPECT_EQ(icon_key("X", "Q", 0, 0), CLICK_KEY);
  // Nothing changed: REDO_ENTRY and the button stay.
  LAST_BUTTON = LEFT_BUTTON;
  REDO_ENTRY = 1;
  EXPECT_EQ(icon_key("T", "Smith", 0), CLICK_KEY);
  EXPECT_EQ(REDO_ENTRY, 1);
  EXPECT_EQ(LAST_BUTTON, LEFT_BUTTON);
  // Another mode ends after the common words.
  EXPECT_EQ(icon_key("X", "Add", 0), CLICK_KEY);
  EXPECT_EQ(icon_key("X", "Esc", 0), CANCEL_KEY);
}

TEST_F(FieldKeysTest, UnknownWordsGoToTheFunctionKeyLegends) {
  EXPECT_EQ(icon_key("T", "F5", 1), CLICK_KEY);
  EXPECT_EQ(buffer(), (std::vector<pc::Keystroke>{{0, 0x3F}})) << "F5 pressed";
  EXPECT_EQ(icon_key("F", "F10", 0), CLICK_KEY);
  EXPECT_EQ(buffer(), (std::vector<pc::Keystroke>{{0, 0x44}}));
  EXPECT_EQ(icon_key("T", "F11", 0), CLICK_KEY);
  EXPECT_TRUE(buffer().empty());
  // Straight to F_KEY_TEST: a lower-case legend reads in capitals.
  put(9, 10, "f2", 0x1F);
  CLEARBTNPRS();
  press_at(9, 10);
  F_KEY_TEST();
  EXPECT_EQ(buffer(), (std::vector<pc::Keystroke>{{0, 0x3C}}));
  // F1 shows the screen's help; a key closes it.
  put(9, 10, "F1", 0x1F);
  CLEARBTNPRS();
  press_at(9, 10);
  REDO_ENTRY = 0;
  bool help_shown = false;
  console.on_present([&] { help_shown = help_shown || console.dump().find("There is no help for this screen.") != std::string::npos; });
  press(kEsc);
  F_KEY_TEST();
  EXPECT_TRUE(help_shown);
  EXPECT_EQ(REDO_ENTRY, 1);
  EXPECT_EQ(FLBTNPRSCOL(1), 0) << "the press records are cleared";
}

TEST_F(FieldKeysTest, PromptsAndFieldArrowsPickFields) {
  runtime::Screen::Window window(rt.screen(), {1, 1, 25, 80}, 0x1F);
  std::string alpha(10, 'a'), beta(10, 'b');
  using runtime::FieldKind;
  runtime::FieldEntry entry(rt, window,
                            {{FieldKind::kNormal, 5, 30, 10, 1, "", 0x1F, 0x71, {alpha.data(), alpha.size()}},
                             {FieldKind::kNormal, 6, 30, 10, 1, "", 0x1F, 0x71, {beta.data(), beta.size()}}});
  entry.display_all();
  put(5, 22, "Alpha:", 0x1F);
  put(6, 22, "Beta:", 0x1F);
  put(5, 41, "\x19", 0x1F);
  put(6, 41, "\x19", 0x1F);
  press(kEnter);
  entry.enter();
  ASSERT_EQ(entry.last_completed(), 1);
  auto click = [&](int row, int col) {
    entry.select(1);
    CLEARBTNPRS();
    press_at(row, col);
    rt.set_keycode(CLICK_KEY);
    GETICONS("F");
    return rt.keycode();
  };
  // The prompt of another field selects it; that of the field completed last asks for F5 there.
  EXPECT_EQ(click(6, 23), CLICK_KEY);
  EXPECT_EQ(entry.selected(), 2);
  EXPECT_EQ(click(5, 23), f(5));
  EXPECT_EQ(rt.screen().cursor_row(), 5);
  EXPECT_EQ(rt.screen().cursor_col(), 30);
  // The arrow right of another field selects it; that of the field completed last erases it.
  EXPECT_EQ(click(6, 41), CLICK_KEY);
  EXPECT_EQ(entry.selected(), 2);
  EXPECT_EQ(beta, std::string(10, 'b'));
  EXPECT_EQ(click(5, 41), kEnter);
  EXPECT_EQ(alpha, std::string(10, ' '));
  EXPECT_EQ(console.text_at(5, 30, 10), std::string(10, ' '));
}

class CkfieldsTest : public FieldKeysTest {
 protected:
  CkfieldsTest() : form(rt.screen(), {2, 1, 21, 80}, 0x1F) {
    // The update form's 13 fields in screen positions (window row + 1).
    form.fields = {{4, 56, 0, 1},  {8, 46, 15, 1},  {9, 46, 15, 1},  {10, 46, 25, 1}, {11, 46, 15, 1},
                   {11, 69, 2, 1}, {12, 46, 5, 1},  {13, 46, 14, 1}, {14, 46, 14, 1}, {15, 46, 14, 1},
                   {16, 46, 25, 1}, {16, 71, 0, 1}, {16, 71, 0, 1}};
  }
  // The field CKFIELDS selects for a left press at the cell; 0 when it takes none.
  int field_for(int row, int col, uint8_t button = LEFT_BUTTON) {
    form.selected_field = 0;
    REDO_ENTRY = 0;
    LAST_BUTTON = button;
    CLEARBTNPRS();
    press_at(row, col);
    CKFIELDS();
    EXPECT_EQ(REDO_ENTRY, form.selected_field != 0 ? 1 : 0) << row << "," << col;
    return form.selected_field;
  }
  runtime::Screen::Window form;
};

TEST_F(CkfieldsTest, APressSelectsTheFieldItIsOnOrTheTenColumnsRightOfIt) {
  struct Case {
    int row, col, field;
  } cases[] = {
      {8, 46, 2},  {8, 70, 2},  {8, 71, 0},   // LAS:LAST and its ten columns
      {11, 60, 5}, {11, 68, 5}, {11, 69, 6}, {11, 70, 6}, {11, 80, 6},  // City and State overlap: State
      {16, 46, 11}, {16, 70, 11}, {16, 71, 12}, {16, 80, 12},  // right of Notes: the end marker
      {4, 56, 0},   // the first field is never a candidate
      {6, 46, 0}, {17, 46, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(field_for(c.row, c.col), c.field) << c.row << "," << c.col;
  EXPECT_EQ(field_for(8, 50, RIGHT_BUTTON), 0) << "right button";
  EXPECT_EQ(field_for(8, 50, MIDDLE_BUTTON), 0) << "middle button";
}

TEST_F(CkfieldsTest, AMarkFieldIsTakenOnlyOnItsLabelAndEntersIt) {
  put(9, 46, "\xEE", 0x1F);
  rt.set_keycode(CLICK_KEY);
  EXPECT_EQ(field_for(9, 46), 0) << "the mark itself";
  EXPECT_EQ(rt.keycode(), CLICK_KEY);
  EXPECT_EQ(field_for(9, 47), 3);
  EXPECT_EQ(rt.keycode(), kEnter);
  EXPECT_EQ(field_for(9, 57), 0) << "past the label's ten columns";
}

}  // namespace
