// Field entry on an open screen: the numbered fields of a window (position, width, height, picture,
// normal and selected colours, and the variable each copies from and to) and the entry that runs
// from the selected field until that one field completes, reporting the field and the key code
// that ended it. Keys in the runtime's alerted-key table end entry at once; every other key goes to
// the field's line editor. A pass-through field (no width, no variable) completes at once without
// reading a key and leaves the key code as it was; a confirmation field waits for one key and shows
// nothing. Field entry knows nothing of what the fields mean to the program.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/picture.h"
#include "runtime/screen.h"

namespace runtime {

class Runtime;

enum class FieldKind { kNormal, kPassThrough, kConfirm };

struct FieldDefinition {
  FieldKind kind = FieldKind::kNormal;
  int row = 1, col = 1;        // screen position
  int width = 0, height = 1;   // a formatted picture sets the width itself
  std::string_view picture;    // "" for plain text of `width` characters
  uint8_t normal_attr = 0x07, selected_attr = 0x70;
  std::span<char> variable;    // the bytes the field shows and takes back; empty for none
};

class FieldEntry {
 public:
  // Takes the window's fields (Window::fields gets their geometry) and makes this the window's
  // field entry; the window's selected field is the one entry starts in.
  FieldEntry(Runtime& rt, Screen::Window& window, const std::vector<FieldDefinition>& fields);
  ~FieldEntry();
  FieldEntry(const FieldEntry&) = delete;
  FieldEntry& operator=(const FieldEntry&) = delete;

  struct Result {
    int field = 0;
    int key = 0;
  };
  // Enters the selected field until it completes. Afterwards the following field is selected, or
  // the preceding one when the field was left backwards (Up, Shift-Tab, Esc not alerted); the
  // first and the last field bound the selection.
  Result enter();

  // Selection: by number, or relative to the field completed last.
  void select(int n);
  void select_relative(int offset);
  int selected() const { return window_.selected_field; }
  // The next enter() completes its field as if Enter were typed, without reading a key, with key
  // code 0; a keystroke already waiting cancels the request and the field is entered as usual.
  // A completion pass requests it again for each field.
  void request_completion() { completion_requested_ = true; }

  // The field's shown text into its variable, and the variable into the shown text (redisplay).
  void copy_back(int n);
  void display(int n);
  void display_all();
  // Blanks the field's variable and shows it so.
  void erase(int n);
  // The text the field shows now (its editing text while it is being entered).
  const std::string& shown(int n) const;

  // Whether typing changed the text of the field completed last, in its last entry.
  bool changed() const { return changed_; }
  int current() const { return current_; }
  int last_completed() const { return last_completed_; }
  int count() const { return static_cast<int>(fields_.size()); }
  const FieldPos& geometry(int n) const;
  // Overwrite or insert; Ins toggles it, and the cursor shape shows it (a block while inserting).
  bool insert_mode() const { return insert_; }

 private:
  struct Field {
    FieldDefinition def;
    Picture picture;
    std::string shown;
  };
  Field& field(int n) { return fields_[static_cast<std::size_t>(n - 1)]; }
  const Field& field(int n) const { return fields_[static_cast<std::size_t>(n - 1)]; }
  int bounded(int n) const;
  void draw(const Field& f, std::string_view text, bool selected);
  int edit(Field& f);

  Runtime& rt_;
  Screen::Window& window_;
  std::vector<Field> fields_;
  int current_ = 0, last_completed_ = 0;
  bool changed_ = false;
  bool completion_requested_ = false;
  bool insert_ = false;
};

}  // namespace runtime
