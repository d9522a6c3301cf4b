// The browse's recovery from a failing address file.
#include "browse/browse_recovery.h"

#include "browse/browse_list.h"
#include "core/address_file.h"
#include "runtime/runtime.h"

bool FileRecovery::file_failing() { return !address_file().trouble().empty(); }

void FileRecovery::try_again(const BrowseState& B) {
  runtime::KeyedFile& file = address_file();
  if (auto e = B.BROWSE_PAGE.get(1)) {
    file.get(e->PAGE_PTR);
  } else {
    file.set_start();
    file.next();
  }
  // The probe is the browse's own: what it met is kept as the file's trouble, not as the outcome of
  // the user's key.
  runtime::rt().clear_error();
}

void FileRecovery::update(BrowseState& B, const runtime::Screen::Window& window) {
  // The key may not have needed the file: ask it again, so the browse goes on as soon as it can. A
  // file that failed since the last wait has left the page as the failed reads left it, even when it
  // answers again by now (the server came back while the stop prompt waited).
  if (file_failing()) {
    failed_ = true;
    try_again(B);
    if (file_failing()) return;
  }
  if (!failed_) return;
  failed_ = false;
  RELOAD_FROM_TOP(B);
  clear_page_flags(B);
  SHOW_DETAIL(B, window);
}
