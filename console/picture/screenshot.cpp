// Screenshots to a named or a numbered PNG file.
#include "console/picture/screenshot.h"

#include "console/picture/console_font.h"
#include "console/picture/png_file.h"
#include "console/picture/screen_picture.h"

namespace console {

bool save_screenshot(const pc::Machine& machine, const std::string& path, std::string& error) {
  // The font must match the adapter's current character height, since draw_screen takes that many
  // rows from each glyph; at height 16 the picture is 640 x 400.
  const ConsoleFont* font = base_font(machine.video.character_height(), &error);
  if (font == nullptr) return false;
  return write_png(draw_screen(machine, *font), path, error);
}

std::string save_numbered_screenshot(const pc::Machine& machine, std::string& error) {
  const ConsoleFont* font = base_font(machine.video.character_height(), &error);
  // With no base font for this height, it returns before anything is drawn or written.
  if (font == nullptr) return {};
  return write_numbered_png(draw_screen(machine, *font), "", "kestrova", error);
}

}  // namespace console
