// Field entry over a window's numbered fields: one field per call, the editor in it, the alerted
// keys around it, the completion request and the copies between shown text and variables.
#include "runtime/field_entry.h"

#include <algorithm>
#include <cassert>

#include "runtime/field_editor.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"

namespace runtime {

FieldEntry::FieldEntry(Runtime& rt, Screen::Window& window, const std::vector<FieldDefinition>& fields)
    : rt_(rt), window_(window) {
  window_.fields.clear();
  for (const FieldDefinition& def : fields) {
    Field f{def, def.picture.empty() ? Picture::plain(def.width) : Picture::parse(def.picture), {}};
    // Fields of the other kinds get an empty picture whatever their definition says, so their
    // width becomes 0.
    if (def.kind != FieldKind::kNormal) f.picture = Picture::plain(0);
    f.def.width = f.picture.width();
    f.shown.assign(static_cast<std::size_t>(f.def.width), ' ');
    // Kept in step with fields_: geometry(n) and field(n) both take index n - 1.
    window_.fields.push_back({f.def.row, f.def.col, f.def.width, f.def.height});
    fields_.push_back(std::move(f));
  }
  window_.selected_field = fields_.empty() ? 0 : 1;
  window_.entry = this;
}

FieldEntry::~FieldEntry() {
  // Another entry may have taken over the window since; its registration must stay.
  if (window_.entry == this) window_.entry = nullptr;
}

// The upper limit is at least 1 because clamp requires it not to lie below the lower one. With no
// fields the result is still 1, a number no field has.
int FieldEntry::bounded(int n) const { return std::clamp(n, 1, std::max(count(), 1)); }

void FieldEntry::select(int n) { window_.selected_field = bounded(n); }
void FieldEntry::select_relative(int offset) { select(last_completed_ + offset); }

const FieldPos& FieldEntry::geometry(int n) const { return window_.fields.at(static_cast<std::size_t>(n - 1)); }
const std::string& FieldEntry::shown(int n) const { return field(n).shown; }

void FieldEntry::draw(const Field& f, std::string_view text, bool selected) {
  if (f.def.kind != FieldKind::kNormal) return;
  rt_.screen().show(f.def.row, f.def.col, text, selected ? f.def.selected_attr : f.def.normal_attr);
}

// Copies no more than the shorter of text and variable; bytes of a longer variable beyond the text
// keep their values.
void FieldEntry::copy_back(int n) {
  Field& f = field(n);
  if (f.def.variable.empty()) return;
  std::string text = f.picture.stored_text(f.shown);
  std::size_t size = std::min(text.size(), f.def.variable.size());
  std::copy_n(text.begin(), size, f.def.variable.begin());
}

void FieldEntry::display(int n) {
  Field& f = field(n);
  if (f.def.kind != FieldKind::kNormal) return;
  std::string_view value(f.def.variable.data(), f.def.variable.size());
  // The value goes through the same two conversions as typed text, so a redisplayed field looks
  // like one just entered.
  f.shown = f.picture.stored_text(f.picture.editing_text(value));
  draw(f, f.shown, false);
}

void FieldEntry::display_all() {
  for (int n = 1; n <= count(); ++n) display(n);
}

void FieldEntry::erase(int n) {
  Field& f = field(n);
  if (f.def.kind != FieldKind::kNormal) return;
  std::fill(f.def.variable.begin(), f.def.variable.end(), ' ');
  display(n);
}

// The editor works on its own copy of the text, which reaches f.shown when the loop ends, by an
// alerted key too. The variable is not touched here; that takes copy_back().
int FieldEntry::edit(Field& f) {
  Screen& screen = rt_.screen();
  FieldEditor editor(f.picture, f.shown, insert_);
  int code = 0;
  for (;;) {
    draw(f, editor.text(), true);
    screen.set_cursor(f.def.row, f.def.col + editor.cursor());
    if (editor.insert_mode()) screen.show_block_cursor(); else screen.show_cursor();
    code = rt_.read_key();
    // Tested before the editor sees the key, so an alerted Enter, Esc or Ins ends entry without
    // its editing effect.
    if (rt_.alerted(code)) break;
    FieldEditor::Outcome outcome = editor.key(code);
    if (outcome == FieldEditor::Outcome::kRefused) rt_.beep();
    if (outcome == FieldEditor::Outcome::kForward || outcome == FieldEditor::Outcome::kBack) break;
  }
  // The editor lasts for one entry only; keeping its mode here lets the next field start in it.
  insert_ = editor.insert_mode();
  changed_ = editor.changed();
  f.shown = f.picture.stored_text(editor.text());
  draw(f, f.shown, false);
  screen.hide_cursor();
  return code;
}

FieldEntry::Result FieldEntry::enter() {
  assert(count() > 0);
  int n = bounded(window_.selected_field);
  current_ = n;
  Field& f = field(n);
  bool complete_now = completion_requested_ && !rt_.key_waiting();
  // Cleared whether it was honoured or cancelled by a waiting key, so one request never reaches a
  // second field.
  completion_requested_ = false;
  changed_ = false;
  int code = 0;
  if (complete_now) {
    rt_.set_keycode(0);
  } else if (f.def.kind == FieldKind::kPassThrough) {
    code = rt_.keycode();
  } else if (f.def.kind == FieldKind::kConfirm) {
    rt_.screen().hide_cursor();
    code = rt_.read_key();
  } else {
    code = edit(f);
  }
  last_completed_ = n;
  // An alerted key moves the selection forward even if it is Up or Esc. With three fields, Up in
  // field 1 asks for 0 and stays on 1, and Enter in field 3 asks for 4 and stays on 3.
  bool backwards = !rt_.alerted(code) && f.def.kind == FieldKind::kNormal &&
                   (code == key::kUp || code == key::kShiftTab || code == key::kEsc);
  select(backwards ? n - 1 : n + 1);
  return {n, code};
}

}  // namespace runtime
