// Field entry on the headless console: one field per entry with its ending key, the default next
// field, pass-through and confirmation fields, alerted keys, the completion request and a key that
// cancels it, copies between shown text and variable, "changed by typing", the telephone picture,
// the insert cursor and code page 437 input.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "headless_fixture.h"
#include "runtime/field_entry.h"

namespace {

namespace key = runtime::key;
using runtime::FieldKind;
using runtime::FieldDefinition;

constexpr uint8_t kNormal = 0x1F, kSelected = 0x71;

class FieldEntryTest : public HeadlessFixture {
 protected:
  FieldEntryTest() : window(rt.screen(), {2, 1, 21, 80}, 0x1F) {
    name.fill(' ');
    city.fill(' ');
    phone.fill(' ');
  }

  // 1 pass-through start, 2 name (10), 3 city (6), 4 phone, 5 pass-through end, 6 confirmation.
  std::vector<FieldDefinition> definitions() {
    return {
        {FieldKind::kPassThrough, 3, 60, 0, 1, "", kNormal, kSelected, {}},
        {FieldKind::kNormal, 5, 20, 10, 1, "", kNormal, kSelected, name},
        {FieldKind::kNormal, 6, 20, 6, 1, "", kNormal, kSelected, city},
        {FieldKind::kNormal, 7, 20, 14, 1, "p(###)-###-####p", kNormal, kSelected, phone},
        {FieldKind::kPassThrough, 8, 40, 0, 1, "", kNormal, kSelected, {}},
        {FieldKind::kConfirm, 8, 40, 0, 1, "", kNormal, kSelected, {}},
    };
  }
  static void set(std::span<char> v, std::string_view s) {
    std::memset(v.data(), ' ', v.size());
    std::memcpy(v.data(), s.data(), std::min(s.size(), v.size()));
  }
  static std::string str(std::span<const char> v) { return {v.data(), v.size()}; }
  void type(std::string_view s) {
    for (char c : s) press(static_cast<uint8_t>(c));
  }

  runtime::Screen::Window window;
  std::array<char, 10> name;
  std::array<char, 6> city;
  std::array<char, 14> phone;
};

TEST_F(FieldEntryTest, EachEntryCompletesOneFieldWithItsKeyAndMovesToTheNext) {
  set(name, "Smith");
  runtime::FieldEntry entry(rt, window, definitions());
  EXPECT_EQ(entry.count(), 6);
  EXPECT_EQ(window.entry, &entry);
  EXPECT_EQ(window.fields[1].row, 5);
  EXPECT_EQ(window.fields[3].width, 14);
  entry.display_all();
  EXPECT_EQ(console.text_at(5, 20, 10), "Smith     ");
  EXPECT_EQ(console.attr_at(5, 20), kNormal);

  rt.set_keycode(key::kIns);  // the key the screen was opened with
  auto r = entry.enter();
  EXPECT_EQ(r.field, 1);
  EXPECT_EQ(r.key, key::kIns);  // pass-through: no key read, the code as it was
  EXPECT_EQ(entry.selected(), 2);

  bool selected_colour = false;
  console.advance(1).call([&] { selected_colour = console.attr_at(5, 20) == kSelected; });
  type("Jo");
  press(key::kTab);
  r = entry.enter();
  EXPECT_TRUE(selected_colour);
  EXPECT_EQ(entry.current(), 2);
  EXPECT_EQ(r.field, 2);
  EXPECT_EQ(r.key, key::kTab);
  EXPECT_TRUE(entry.changed());
  EXPECT_EQ(entry.last_completed(), 2);
  EXPECT_EQ(entry.shown(2), "Joith     ");
  EXPECT_EQ(str(name), "Smith     ");  // the variable takes the text only when asked
  EXPECT_EQ(console.attr_at(5, 20), kNormal);
  entry.copy_back(2);
  EXPECT_EQ(str(name), "Joith     ");
  EXPECT_EQ(entry.selected(), 3);

  for (int k : {int(key::kEnter), int(key::kDown)}) {
    entry.select(3);
    press(k);
    r = entry.enter();
    EXPECT_EQ(r.field, 3);
    EXPECT_EQ(r.key, k);
    EXPECT_FALSE(entry.changed());
    EXPECT_EQ(entry.selected(), 4);
  }
}

TEST_F(FieldEntryTest, BackingKeysSelectThePreviousFieldAndTheEndsBoundTheSelection) {
  runtime::FieldEntry entry(rt, window, definitions());
  for (int k : {int(key::kUp), int(key::kShiftTab), int(key::kEsc)}) {
    entry.select(3);
    press(k);
    auto r = entry.enter();
    EXPECT_EQ(r.field, 3);
    EXPECT_EQ(r.key, k);
    EXPECT_EQ(entry.selected(), 2) << k;
  }
  entry.select(0);
  EXPECT_EQ(entry.selected(), 1);
  entry.select(99);
  EXPECT_EQ(entry.selected(), 6);
  entry.select(2);
  press(key::kUp);
  entry.enter();
  EXPECT_EQ(entry.selected(), 1);
  entry.select_relative(3);  // relative to field 2, the one completed last
  EXPECT_EQ(entry.selected(), 5);
}

TEST_F(FieldEntryTest, TheConfirmationFieldWaitsForOneKeyAndShowsNothing) {
  runtime::FieldEntry entry(rt, window, definitions());
  std::string before = console.dump();
  entry.select(6);
  press('x');
  auto r = entry.enter();
  EXPECT_EQ(r.field, 6);
  EXPECT_EQ(r.key, 'x');
  EXPECT_EQ(console.dump(), before);
  EXPECT_EQ(entry.selected(), 6);  // the last field stays selected
}

TEST_F(FieldEntryTest, AnAlertedKeyEndsEntryAtOnceAndKeepsTheTyping) {
  runtime::FieldEntry entry(rt, window, definitions());
  rt.alert(key::kPgDn);
  rt.alert(key::kUp);
  entry.select(3);
  type("Rome");
  press(key::kPgDn);
  auto r = entry.enter();
  EXPECT_EQ(r.field, 3);
  EXPECT_EQ(r.key, key::kPgDn);
  EXPECT_EQ(entry.shown(3), "Rome  ");
  EXPECT_TRUE(entry.changed());
  EXPECT_EQ(entry.selected(), 4);
  entry.select(3);
  press(key::kUp);  // alerted: it ends entry like any alerted key, the default stays "next"
  r = entry.enter();
  EXPECT_EQ(r.key, key::kUp);
  EXPECT_EQ(entry.selected(), 4);
}

TEST_F(FieldEntryTest, ACompletionRequestCompletesWithoutReadingAKeyUnlessOneIsWaiting) {
  set(city, "Oslo");
  runtime::FieldEntry entry(rt, window, definitions());
  entry.display_all();
  entry.select(3);
  rt.set_keycode(key::kEnter);
  entry.request_completion();
  auto r = entry.enter();
  EXPECT_EQ(r.field, 3);
  EXPECT_EQ(r.key, 0);
  EXPECT_EQ(rt.keycode(), 0);
  EXPECT_EQ(entry.selected(), 4);
  // Pass-through fields too complete with key code 0 under the request.
  entry.select(5);
  rt.set_keycode(key::kEnter);
  entry.request_completion();
  EXPECT_EQ(entry.enter().key, 0);
  // The request is for one entry only.
  entry.select(3);
  press(key::kEnter);
  EXPECT_EQ(entry.enter().key, key::kEnter);
  // A key already waiting cancels it: the field is entered and the key handled as typed.
  entry.select(3);
  type("x");
  press(key::kEnter);
  entry.request_completion();
  r = entry.enter();
  EXPECT_EQ(r.key, key::kEnter);
  EXPECT_EQ(entry.shown(3), "xslo  ");
  EXPECT_TRUE(console.script_done());
}

TEST_F(FieldEntryTest, RedisplayPutsTheVariableBackOverTheTyping) {
  set(city, "Oslo");
  runtime::FieldEntry entry(rt, window, definitions());
  entry.display_all();
  entry.select(3);
  type("Bern");
  press(key::kEsc);
  entry.enter();
  EXPECT_TRUE(entry.changed());
  EXPECT_EQ(console.text_at(6, 20, 6), "Bern  ");
  entry.display(3);
  EXPECT_EQ(console.text_at(6, 20, 6), "Oslo  ");
  EXPECT_EQ(entry.shown(3), "Oslo  ");
  EXPECT_EQ(str(city), "Oslo  ");
}

TEST_F(FieldEntryTest, AnEmptyPhoneFieldHolds14SpacesAndShowsItsPunctuationOnlyWhileEntered) {
  runtime::FieldEntry entry(rt, window, definitions());
  entry.display_all();
  EXPECT_EQ(console.text_at(7, 20, 14), std::string(14, ' '));
  std::string while_entered;
  entry.select(4);
  console.advance(1).call([&] { while_entered = console.text_at(7, 20, 14); });
  press(key::kEnter);
  entry.enter();
  entry.copy_back(4);
  EXPECT_EQ(while_entered, "(   )-   -    ");
  EXPECT_EQ(str(phone), std::string(14, ' '));
  EXPECT_EQ(console.text_at(7, 20, 14), std::string(14, ' '));

  entry.select(4);
  type("5551x2");
  press(key::kEnter);
  int beeps = console.beeps();
  entry.enter();
  entry.copy_back(4);
  EXPECT_EQ(console.beeps() - beeps, 1);  // the x: a digit position takes digits only
  EXPECT_EQ(str(phone), "(555)-12 -    ");
  EXPECT_EQ(console.text_at(7, 20, 14), "(555)-12 -    ");
}

TEST_F(FieldEntryTest, ARefusedKeyBeepsAndChangesNothing) {
  runtime::FieldEntry entry(rt, window, definitions());
  entry.select(4);
  int beeps = console.beeps();
  type("a");
  press(key::kEnter);
  entry.enter();
  EXPECT_EQ(console.beeps() - beeps, 1);
  EXPECT_FALSE(entry.changed());
  EXPECT_EQ(entry.shown(4), std::string(14, ' '));
}

TEST_F(FieldEntryTest, InsTogglesTheModeForTheNextFieldsAndTheCursorShapeShowsIt) {
  set(name, "Smith");
  set(city, "Oslo");
  runtime::FieldEntry entry(rt, window, definitions());
  entry.display_all();
  std::vector<int> shapes;
  auto shape = [&] { shapes.push_back(machine.video.cursor_start()); };
  entry.select(2);
  console.advance(1).call(shape);
  press(key::kIns);
  console.advance(1).call(shape);
  type("Jo");
  press(key::kEnter);
  entry.enter();
  EXPECT_EQ(entry.shown(2), "JoSmith   ");
  EXPECT_TRUE(entry.insert_mode());
  console.advance(1).call(shape);
  type("N");
  press(key::kEnter);
  entry.enter();
  EXPECT_EQ(entry.shown(3), "NOslo ");
  ASSERT_EQ(shapes.size(), 3u);
  EXPECT_GE(shapes[0], 4);  // overwrite: a line at the bottom of the cell
  EXPECT_LT(shapes[1], 4);  // insert: a block
  EXPECT_LT(shapes[2], 4);
  EXPECT_FALSE(machine.video.cursor_visible());  // hidden again between entries
}

TEST_F(FieldEntryTest, CodePage437KeystrokesAreStoredAsTheirCodes) {
  runtime::FieldEntry entry(rt, window, definitions());
  entry.select(2);
  // "Émile Zoë" as the console delivers it: code page 437 characters with scan code 0.
  for (uint8_t c : std::string_view("\x90mile Zo\x89")) console.key({c, 0});
  press(key::kEnter);
  entry.enter();
  entry.copy_back(2);
  EXPECT_EQ(str(name), "\x90mile Zo\x89 ");
}

}  // namespace
