// The file-trouble line of the browse: screen row 25 in bright white on red, saved and put back
// like any window.
#include "browse/browse_trouble.h"

#include <string>

#include "browse/browse_list.h"
#include "core/address_file.h"
#include "runtime/runtime.h"
#include "runtime/text.h"

namespace {
constexpr uint8_t kTroubleColour = 0x4F;
const runtime::Rect kStatusLine{25, 1, 1, 80};
}  // namespace

void FileTroubleLine::update(BrowseState& B, const runtime::Screen::Window& window) {
  runtime::KeyedFile& file = LAST_FILE();
  if (line_ && !file.trouble().empty()) {
    // The key may not have needed the file: ask it again, so the browse goes on as soon as it can.
    if (auto e = B.BROWSE_PAGE.get(1)) {
      file.get(e->PAGE_PTR);
    } else {
      file.set_start();
      file.next();
    }
  }
  if (!file.trouble().empty()) {
    runtime::Screen& screen = runtime::rt().screen();
    if (!line_) line_.emplace(screen, kStatusLine, kTroubleColour);
    std::string text = "File Error: LAST: " + file.trouble();
    screen.show(25, 1, runtime::centre(text.substr(0, 80), 80), kTroubleColour);
    return;
  }
  if (!line_) return;
  line_.reset();
  RELOAD_FROM_TOP(B);
  CLEAR_PAGE_FLAGS(B);
  SHOW_DETAIL(B, window);
}
