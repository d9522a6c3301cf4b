// Minimal stand-in for the update form until the form is built: it opens a small window saying so
// (on an empty card file also how to fill one), waits for one key and returns. It never writes the
// file and leaves ACTION and the record buffer as it found them, so every caller sees "nothing
// written".
#include <string>

#include "core/address_file.h"
#include "core/globals.h"
#include "form/update_form.h"
#include "runtime/runtime.h"

namespace {
constexpr uint8_t kNoticeColour = 0x70;  // black on light grey

std::string_view mode_text(uint8_t action) {
  switch (action) {
    case 1: return "Adding a card";
    case 2: return "Changing a card";
    case 3: return "Deleting a card";
    default: return "No action";
  }
}

bool file_is_empty() {
  runtime::KeyedFile& file = LAST_FILE();
  if (!file.is_open()) return false;
  file.set_start();
  return file.eof() && file.bof();
}
}  // namespace

void UPD_ROLO() {
  runtime::Runtime& rt = runtime::rt();
  runtime::Screen& screen = rt.screen();
  bool empty = ACTION == 1 && file_is_empty();
  runtime::Screen::Window window(screen, {9, 27, empty ? 8 : 6, 53}, kNoticeColour);
  const runtime::Rect& r = window.rect();
  screen.show(r.row + 1, r.col + 2, mode_text(ACTION));
  screen.show(r.row + 2, r.col + 2, "The update form is not built yet.");
  int row = r.row + 3;
  if (empty) {
    screen.show(row++, r.col + 2, "The card file is empty. To fill it with made-up");
    screen.show(row++, r.col + 2, "cards, run: build/kestrova-gen N");
  }
  screen.show(row + 1, r.col + 2, "Press any key to return.");
  screen.hide_cursor();
  rt.read_key();
}
