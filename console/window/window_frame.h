// The window's picture of the screen at its own size (1x) and what it last drew there: each update
// draws again only the cells whose look changed (the character or colours written, the mouse
// pointer come or gone, the cursor moved, a blinking character's phase), or every cell after the
// palette or the character generator changed, and says which parts of the picture are new. The
// cells are drawn by the screen picture's own drawing, so the window shows exactly what
// --screenshot writes. It knows no window system.
#pragma once
#include <cstdint>
#include <optional>
#include <vector>

#include "console/picture/screen_picture.h"
#include "pc/machine.h"

namespace console {

struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

class WindowFrame {
 public:
  struct Changes {
    bool everything = false;      // the whole picture is new (its size may have changed too)
    std::vector<PixelRect> rows;  // otherwise: on each row of cells that changed, its changed span
    bool none() const { return !everything && rows.empty(); }
  };

  // Brings the picture up to date with the machine's screen: with the mouse pointer unless
  // `pointer_shown` is false, blinking characters shown or not as `blink_on` says. Throws
  // std::runtime_error when the base font of the adapter's character height cannot be read.
  const Changes& update(const pc::Machine& machine, bool pointer_shown, bool blink_on);
  // Forgets what was drawn: the next update draws every cell and reports everything.
  void invalidate();

  const Picture& picture() const { return picture_; }
  // Whether a cell on the screen has a blinking character, so its phase changes what is shown.
  bool blinking_shown() const { return blinking_ > 0; }

 private:
  Picture picture_;
  std::vector<std::optional<CellView>> drawn_;
  std::optional<uint64_t> look_generation_;
  int blinking_ = 0;
  Changes changes_;
};

}  // namespace console
