// The browse's status line about an address file it cannot reach (a server that went away, a
// failing disk): while reads fail, the bottom screen row says why, instead of the list silently
// looking like the end of the file; once the file answers again the line goes and the page is read
// afresh from its first card. It never changes the file.
#pragma once
#include <optional>

#include "browse/browse_state.h"
#include "runtime/screen.h"

class FileTroubleLine {
 public:
  // Before each wait for a key: shows, keeps or takes away the line, trying the file once more
  // while it is shown.
  void update(BrowseState& B, const runtime::Screen::Window& window);

 private:
  std::optional<runtime::Screen::Window> line_;
};
