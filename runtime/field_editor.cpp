// The line editor of an entry field. Positions are those of the picture's editable slots, so the
// same rules serve a plain text field and a formatted one: moving, inserting and deleting walk the
// slots and skip the fixed characters between them.
#include "runtime/field_editor.h"

#include <algorithm>

#include "runtime/key_codes.h"

namespace runtime {

// The picture is held by reference, so it must outlive the editor. Without editable slots the
// cursor rests at 0, and key() returns before anything uses it as a slot.
FieldEditor::FieldEditor(const Picture& picture, std::string_view text, bool insert)
    : picture_(picture), text_(picture.editing_text(text)), insert_(insert) {
  cursor_ = slot_count() > 0 ? slot(0) : 0;
}

int FieldEditor::slot_count() const { return static_cast<int>(picture_.slots().size()); }
int FieldEditor::slot(int index) const { return picture_.slots()[static_cast<std::size_t>(index)]; }

// The binary search relies on the slots being in ascending order, and on the cursor standing on
// one of them: with slots 0, 1, 3, 4 and the cursor at 3 the index is 2.
int FieldEditor::slot_index() const {
  const auto& s = picture_.slots();
  return static_cast<int>(std::lower_bound(s.begin(), s.end(), cursor_) - s.begin());
}

// Needs at least one slot. With slots 0, 1, 3, 4 and text "12/34", removing index 1 gives "13/4 ":
// the slash stays and the last slot turns blank.
void FieldEditor::remove_at(int index) {
  for (int i = index; i + 1 < slot_count(); ++i) text_[static_cast<std::size_t>(slot(i))] = text_[static_cast<std::size_t>(slot(i + 1))];
  text_[static_cast<std::size_t>(slot(slot_count() - 1))] = ' ';
  changed_ = true;
}

void FieldEditor::type(char ch) {
  int i = slot_index();
  if (insert_) {
    // Runs from the last slot down so that each character is copied on before it is overwritten.
    // The last slot's character is dropped, which is why key() lets an insert through only when
    // that slot is blank.
    for (int j = slot_count() - 1; j > i; --j) text_[static_cast<std::size_t>(slot(j))] = text_[static_cast<std::size_t>(slot(j - 1))];
  }
  text_[static_cast<std::size_t>(cursor_)] = ch;
  changed_ = true;
  if (i + 1 < slot_count()) cursor_ = slot(i + 1);
}

void FieldEditor::move_to_end() {
  int last_filled = -1;
  for (int i = 0; i < slot_count(); ++i)
    if (!blank_at(slot(i))) last_filled = i;
  // An empty field leaves last_filled at -1 and gives the first slot; a full one would give a slot
  // past the end, so the last is taken.
  cursor_ = slot(std::min(last_filled + 1, slot_count() - 1));
}

// Blanks are skipped first, then the word before them, so the cursor lands on a word's first
// character: in "AB CD" it goes from C to A.
void FieldEditor::word_left() {
  int i = slot_index();
  while (i > 0 && blank_at(slot(i - 1))) --i;
  while (i > 0 && !blank_at(slot(i - 1))) --i;
  cursor_ = slot(i);
}

void FieldEditor::word_right() {
  int i = slot_index();
  while (i < slot_count() && !blank_at(slot(i))) ++i;
  while (i < slot_count() && blank_at(slot(i))) ++i;
  if (i >= slot_count()) return move_to_end();
  cursor_ = slot(i);
}

FieldEditor::Outcome FieldEditor::key(int code) {
  switch (code) {
    case key::kEnter:
    case key::kTab:
    case key::kDown:
      return Outcome::kForward;
    case key::kUp:
    case key::kShiftTab:
    case key::kEsc:
      return Outcome::kBack;
    case key::kIns:
      insert_ = !insert_;
      return Outcome::kEditing;
    default:
      break;
  }
  // The completing keys and Ins are handled above because they need no slot; everything below may
  // count on at least one.
  if (slot_count() == 0) return Outcome::kRefused;
  int i = slot_index();
  switch (code) {
    case key::kLeft:
      if (i > 0) cursor_ = slot(i - 1);
      return Outcome::kEditing;
    case key::kRight:
      if (i + 1 < slot_count()) cursor_ = slot(i + 1);
      return Outcome::kEditing;
    case key::kHome:
    case key::kCtrlHome:
      cursor_ = slot(0);
      return Outcome::kEditing;
    case key::kEnd:
      move_to_end();
      return Outcome::kEditing;
    case key::kCtrlEnd:
      // The field's own end, however short its text: its last position.
      cursor_ = slot(slot_count() - 1);
      return Outcome::kEditing;
    case key::kCtrlLeft:
      word_left();
      return Outcome::kEditing;
    case key::kCtrlRight:
      word_right();
      return Outcome::kEditing;
    case key::kBackspace:
      if (i == 0) return Outcome::kEditing;
      cursor_ = slot(i - 1);
      remove_at(i - 1);
      return Outcome::kEditing;
    case key::kDel:
      remove_at(i);
      return Outcome::kEditing;
    default:
      break;
  }
  // Only 0x20 to 0xFE without 0x7F count as characters, so the cast below loses no bits.
  if (code < 0x20 || code > 0xFE || code == 0x7F) return Outcome::kRefused;
  auto ch = static_cast<uint8_t>(code);
  if (!picture_.accepts(cursor_, ch)) return Outcome::kRefused;
  // Inserting into a full field would push its last character out: refused instead.
  if (insert_ && !blank_at(slot(slot_count() - 1))) return Outcome::kRefused;
  type(static_cast<char>(ch));
  return Outcome::kEditing;
}

}  // namespace runtime
