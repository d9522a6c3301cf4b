// The line editor of an entry field and its pictures, as tables of key sequences: overwrite and
// insert, cursor and word moves, deletion, the telephone picture, code page 437 characters, and the
// keys that are refused or complete the field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/field_editor.h"
#include "runtime/key_codes.h"
#include "runtime/picture.h"

namespace {

namespace key = runtime::key;
using Outcome = runtime::FieldEditor::Outcome;

// Drives the field editor one key code at a time and compares the text, cursor, refusals and
// changed flag it ends with. Most cases are rows of one table: a picture and a starting text build
// an editor, the keys are fed in order, and the final state is checked. Keys that end the field
// have a test of their own, since the table accepts only editing and refused outcomes. The last
// test checks the picture alone, converting between stored and editing text, which the phone cases
// rely on. Positions count from 0 and include the picture's fixed punctuation.
constexpr const char* kPhone = "p(###)-###-####p";
const std::string kEmptyPhone = "(   )-   -    ";

// Key codes of the characters of an ASCII or code page 437 string.
std::vector<int> typed(std::string_view s) {
  std::vector<int> codes;
  // The cast goes through uint8_t because char may be signed: "\x90" would otherwise become -112
  // instead of key code 144.
  for (char c : s) codes.push_back(static_cast<uint8_t>(c));
  return codes;
}
// Lets a table row join special keys and typed text, as in Ins followed by "X". The left side is
// taken by value, so it can be extended and returned.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Case {
  const char* name;
  const char* picture;  // nullptr: plain text of `width`
  // Ignored when a picture is given, which is why the phone rows pass 0.
  int width;
  // May be shorter than the field; the expected text is then padded with spaces to the full width.
  std::string start;
  // Mode the editor starts in; the Ins key in a row switches it.
  bool insert;
  std::vector<int> keys;
  std::string text;     // editing text afterwards
  // Index into the editing text, punctuation included: the last digit of the phone picture is at
  // 13, though it is only the tenth slot.
  int cursor;
  int refused;          // keys answered kRefused
  bool changed;
};

runtime::Picture picture_of(const Case& c) {
  return c.picture ? runtime::Picture::parse(c.picture) : runtime::Picture::plain(c.width);
}

TEST(FieldEditor, KeySequencesGiveTheExpectedTextCursorAndRefusals) {
  // Some rows traced. "abcd" overwriting a field of 3 gives "abd": after c the cursor has nowhere
  // to go and stays on 2, so d replaces c. Ctrl-Right in "one two  three" stops at 4, 9 and then
  // 14, just after the text. Typing 9 in insert mode before 555123456 moves the digits along the
  // slots, not the columns, giving (955)-512-3456; this fits because the last slot was blank.
  // Backspace at column 6 steps over ")-" and removes the digit at 3.
  const Case cases[] = {
      {"overwrite types over", nullptr, 8, "Smith", false, typed("Jo"), "Joith   ", 2, 0, true},
      {"insert pushes right", nullptr, 8, "Smith", true, typed("Jo"), "JoSmith ", 2, 0, true},
      {"insert into a full field is refused", nullptr, 5, "Smith", true, typed("X"), "Smith", 0, 1, false},
      {"Ins toggles to insert", nullptr, 8, "abc", false, std::vector<int>{key::kIns} + typed("X"), "Xabc    ", 1, 0, true},
      {"overwrite stays on the last position", nullptr, 3, "", false, typed("abcd"), "abd", 2, 0, true},
      {"Right and Left stop at the ends", nullptr, 4, "ab", false,
       {key::kLeft, key::kRight, key::kRight, key::kRight, key::kRight, key::kRight}, "ab  ", 3, 0, false},
      {"End goes after the text", nullptr, 8, "ab d", false, {key::kEnd}, "ab d    ", 4, 0, false},
      {"End in a full field stays on the last", nullptr, 3, "abc", false, {key::kEnd}, "abc", 2, 0, false},
      {"Home after End", nullptr, 8, "abc", false, {key::kEnd, key::kHome}, "abc     ", 0, 0, false},
      {"Ctrl-End to the field's last position, past the text", nullptr, 8, "abc", false, {key::kCtrlEnd}, "abc     ", 7, 0, false},
      {"Ctrl-Home to the field's start", nullptr, 8, "abc", false, {key::kCtrlEnd, key::kCtrlHome}, "abc     ", 0, 0, false},
      {"phone: Ctrl-End to the last slot", kPhone, 0, "(555)-1  -    ", false, {key::kCtrlEnd}, "(555)-1  -    ", 13, 0, false},
      {"Backspace closes the gap", nullptr, 6, "abcd", false, {key::kEnd, key::kBackspace, key::kBackspace}, "ab    ", 2, 0, true},
      {"Backspace at the start does nothing", nullptr, 4, "ab", false, {key::kBackspace}, "ab  ", 0, 0, false},
      {"Del closes the gap", nullptr, 6, "abcd", false, {key::kRight, key::kDel}, "acd   ", 1, 0, true},
      {"Ctrl-Right to each word start, then the end", nullptr, 16, "one two  three", false,
       {key::kCtrlRight, key::kCtrlRight, key::kCtrlRight}, "one two  three  ", 14, 0, false},
      {"Ctrl-Left to word starts", nullptr, 16, "one two  three", false,
       {key::kEnd, key::kCtrlLeft, key::kCtrlLeft, key::kCtrlLeft, key::kCtrlLeft}, "one two  three  ", 0, 0, false},
      {"code page 437 letters are typed as their codes", nullptr, 6, "", false, typed("\x90mile"), "\x90mile ", 5, 0, true},
      {"control and unknown keys are refused", nullptr, 4, "ab", false, {key::ctrl('b'), 0x7F, 0xFF, key::kPgUp}, "ab  ", 0, 4, false},
      {"phone: digits fill the slots, punctuation skipped", kPhone, 0, "", false, typed("5551234567"),
       "(555)-123-4567", 13, 0, true},
      {"phone: partly typed keeps the punctuation", kPhone, 0, "", false, typed("5551"), "(555)-1  -    ", 7, 0, true},
      {"phone: letters and punctuation refused", kPhone, 0, "", false, typed("a(-5"), "(5  )-   -    ", 2, 3, true},
      {"phone: Left skips the fixed characters", kPhone, 0, "(555)-123-4567", false,
       {key::kRight, key::kRight, key::kRight, key::kLeft}, "(555)-123-4567", 3, 0, false},
      {"phone: Backspace across the punctuation", kPhone, 0, "(555)-123-4567", false,
       {key::kHome, key::kRight, key::kRight, key::kRight, key::kBackspace}, "(551)-234-567 ", 3, 0, true},
      {"phone: insert shifts the digits along the slots", kPhone, 0, "(555)-123-456 ", true, typed("9"),
       "(955)-512-3456", 2, 0, true},
      {"phone: End after the last digit", kPhone, 0, "(555)-1  -    ", false, {key::kEnd}, "(555)-1  -    ", 7, 0, false},
      {"phone: Del closes the gap along the slots", kPhone, 0, "(555)-123-4567", false, {key::kDel},
       "(551)-234-567 ", 1, 0, true},
  };
  for (const Case& c : cases) {
    runtime::Picture p = picture_of(c);
    runtime::FieldEditor editor(p, c.start, c.insert);
    int refused = 0;
    for (int k : c.keys) {
      Outcome o = editor.key(k);
      // A row whose key completes or leaves the field fails here; such keys belong in the next
      // test. The checks do not stop the loop, so one bad row does not hide the others, and the
      // name tells which it was.
      EXPECT_TRUE(o == Outcome::kEditing || o == Outcome::kRefused) << c.name << " key " << k;
      if (o == Outcome::kRefused) ++refused;
    }
    EXPECT_EQ(editor.text(), c.text) << c.name;
    EXPECT_EQ(editor.cursor(), c.cursor) << c.name;
    EXPECT_EQ(refused, c.refused) << c.name;
    // Moving the cursor and refused keys leave this false; only an edit of the text sets it.
    EXPECT_EQ(editor.changed(), c.changed) << c.name;
  }
}

TEST(FieldEditor, CompletingAndBackingKeysEndTheFieldWithoutChangingIt) {
  struct Ending {
    int key;
    Outcome outcome;
  };
  const Ending endings[] = {{key::kEnter, Outcome::kForward}, {key::kTab, Outcome::kForward},
                            {key::kDown, Outcome::kForward},  {key::kUp, Outcome::kBack},
                            {key::kShiftTab, Outcome::kBack}, {key::kEsc, Outcome::kBack}};
  runtime::Picture p = runtime::Picture::plain(5);
  for (const Ending& e : endings) {
    runtime::FieldEditor editor(p, "abc", false);
    // Moves off the first position, so that the ending key is pressed in mid-field; a cursor move
    // must not count as a change either.
    editor.key(key::kRight);
    EXPECT_EQ(editor.key(e.key), e.outcome) << e.key;
    EXPECT_EQ(editor.text(), "abc  ") << e.key;
    EXPECT_FALSE(editor.changed()) << e.key;
  }
}

// The unformatted value is read column by column, not digit by digit: "55512345678901" has 5, 5, 1
// at columns 1 to 3, 4, 5, 6 at 6 to 8 and 8, 9, 0, 1 at 10 to 13. The digits that fall under
// punctuation are lost, which gives (551)-456-8901.
TEST(Picture, StoredAndEditingFormsOfThePhonePicture) {
  runtime::Picture p = runtime::Picture::parse(kPhone);
  EXPECT_EQ(p.width(), 14);
  // A blank stored value still shows the punctuation while it is edited, and the next check takes
  // it back to blanks, so opening and leaving an empty phone field stores no stray brackets.
  EXPECT_EQ(p.editing_text(std::string(14, ' ')), kEmptyPhone);
  EXPECT_EQ(p.stored_text(kEmptyPhone), std::string(14, ' '));  // an empty phone field holds 14 spaces
  EXPECT_EQ(p.stored_text("(555)-1  -    "), "(555)-1  -    ");
  // A stored value that is not formatted keeps only what the slots accept.
  EXPECT_EQ(p.editing_text("55512345678901"), "(551)-456-8901");
  // Columns of the digits; 0, 4, 5 and 9 hold the fixed characters that the cursor skips.
  EXPECT_EQ(p.slots(), (std::vector<int>{1, 2, 3, 6, 7, 8, 10, 11, 12, 13}));
  runtime::Picture plain = runtime::Picture::plain(3);
  EXPECT_EQ(plain.stored_text("a  "), "a  ");
  EXPECT_EQ(plain.stored_text("   "), "   ");
  // A plain field takes characters above ASCII but not control codes, and a position past its end
  // accepts nothing: with width 3 the last valid one is 2.
  EXPECT_TRUE(plain.accepts(0, 0x82));
  EXPECT_FALSE(plain.accepts(0, 0x1B));
  EXPECT_FALSE(plain.accepts(3, 'a'));
}

}  // namespace
