// The locator over the key order. Characters extend the text (15 at most, a 16th is ignored),
// Backspace takes one back, any other key clears it. The list moves only when typing pauses for
// LOCATOR_PAUSE hundredths, so quick typing moves it once; a text beyond every last name lands on
// the last card.
#include "browse/browse_locator.h"

#include <string>

#include "browse/browse_list.h"
#include "browse/browse_screen.h"
#include "core/address_file.h"
#include "core/globals.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"

namespace {

constexpr int kFindWidth = 15;

bool locator_character(int k) { return k >= 32 && k <= 254; }

void edit_text(BrowseState& B, int k) {
  if (locator_character(k)) {
    if (B.FIND_LEN < kFindWidth) {
      std::string text(B.FIND_TEXT.view().substr(0, static_cast<std::size_t>(B.FIND_LEN)));
      text += static_cast<char>(k);
      B.FIND_TEXT = text;
      ++B.FIND_LEN;
    }
  } else if (k == runtime::key::kBackspace) {
    if (B.FIND_LEN > 0) {
      --B.FIND_LEN;
      B.FIND_TEXT = B.FIND_TEXT.view().substr(0, static_cast<std::size_t>(B.FIND_LEN));
    }
  } else {
    B.FIND_LEN = 0;
    B.FIND_TEXT = "";
  }
}

// Loads the page from the first card not less than the text (or the last card) and highlights it.
void jump(BrowseState& B, const runtime::Screen::Window& window) {
  runtime::KeyedFile& file = address_file();
  LAS.LAST = B.FIND_TEXT.trimmed();
  file.set_key();
  file.next();
  if (runtime::rt().error_code() != 0) {
    file.set_start();
    file.previous();
  }
  B.LOCATE_PTR = file.pointer();
  file.skip_back();
  B.BROWSE_PAGE.free();
  FILL_FORWARD(B);
  clear_page_flags(B);
  FIND_ENDS(B);
  SHOW_DETAIL(B, window);
}

}  // namespace

void show_find(const BrowseState& B, const runtime::Screen::Window& window) {
  runtime::Screen& screen = runtime::rt().screen();
  screen.show(window.row(kLocatorRow), window.col(kLocatorCol), B.FIND_TEXT.view());
  screen.set_cursor(window.row(kLocatorRow), window.col(kLocatorCol) + B.FIND_LEN);
  screen.show_cursor();
}

NextStep locator(BrowseState& B, const runtime::Screen::Window& window) {
  runtime::Runtime& rt = runtime::rt();
  edit_text(B, rt.keycode());
  show_find(B, window);
  LAS.LAST = B.FIND_TEXT.trimmed();
  if (B.FIND_LEN > 0) rt.wait_for_key(LOCATOR_PAUSE);
  if (rt.key_waiting()) {
    int next = rt.peek_key();
    if (locator_character(next) || next == runtime::key::kBackspace) return NextStep::kWait;
  }
  if (B.FIND_LEN == 0) return NextStep::kRefresh;
  jump(B, window);
  return NextStep::kWait;
}
