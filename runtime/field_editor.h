// The line editor inside one entry field: typing in overwrite or insert mode, cursor moves by
// character, word and end (Home and Ctrl-Home to the field's start, End to just after its text,
// Ctrl-End to its last position), Backspace and Del, and the keys that complete the field. It works on the
// field's text under its picture, so fixed characters are never typed over and the cursor only
// stops on editable positions. A key that would lose a character (insert into a full field) or that
// the position does not accept is refused and changes nothing. Pure: no screen, no key reading.
#pragma once
#include <string>
#include <string_view>

#include "runtime/picture.h"

namespace runtime {

class FieldEditor {
 public:
  enum class Outcome {
    kEditing,   // the key was handled (or did nothing); entry goes on in the field
    kRefused,   // the key is not accepted here: nothing changed, the caller beeps
    kForward,   // Enter, Tab or Down: the field is complete, entry moves on
    kBack,      // Up, Shift-Tab or Esc: the field is complete, entry moves back
  };

  // `text` is the field's editing text (Picture::editing_text); the cursor starts on the first
  // editable position.
  FieldEditor(const Picture& picture, std::string_view text, bool insert);

  Outcome key(int code);

  const std::string& text() const { return text_; }
  int cursor() const { return cursor_; }
  bool insert_mode() const { return insert_; }
  // Whether typing changed the text since the editor was made.
  bool changed() const { return changed_; }

 private:
  int slot_index() const;              // index of the cursor's position among the editable ones
  int slot(int index) const;
  int slot_count() const;
  void type(char ch);
  void remove_at(int index);           // deletes the character at slots()[index], closing the gap
  void move_to_end();
  void word_left();
  void word_right();
  bool blank_at(int pos) const { return text_[static_cast<std::size_t>(pos)] == ' '; }

  const Picture& picture_;
  std::string text_;
  int cursor_ = 0;
  bool insert_;
  bool changed_ = false;
};

}  // namespace runtime
