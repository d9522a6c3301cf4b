// How the browse comes back from a file that failed under it (a server that went away, a failing
// disk): the stop prompt has named the file error; while the file still fails, each key asks it
// again, and a page emptied by failed reads is not taken for an empty file; once the file answers,
// the page is read afresh from its first card. It never changes the file.
#pragma once
#include "browse/browse_state.h"
#include "runtime/screen.h"

class FileRecovery {
 public:
  // Before each wait for a key.
  void update(BrowseState& B, const runtime::Screen::Window& window);
  // Whether the file still fails: an empty page then says nothing about the file.
  static bool file_failing();
  // Asks the file once more (for the page's first card, or the first card of the file).
  static void try_again(const BrowseState& B);

 private:
  bool failed_ = false;
};
