// A screenshot: the picture of the machine's screen, drawn with the base font of the adapter's
// character height, written as a PNG file. Used by the consoles (the screenshot key) and by the
// command line; it never touches the terminal.
#pragma once
#include <string>

#include "pc/machine.h"

namespace console {

// Writes the screen to `path`; false with a message for the user in `error`.
bool save_screenshot(const pc::Machine& machine, const std::string& path, std::string& error);

// Writes the screen to the next free kestrova-N.png in the current directory; the file name, or
// empty with a message in `error`.
std::string save_numbered_screenshot(const pc::Machine& machine, std::string& error);

}  // namespace console
