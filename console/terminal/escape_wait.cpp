// The escape wait of the terminal console, from the ESCDELAY variable.
#include "console/terminal/escape_wait.h"

#include <charconv>
#include <cstring>

namespace console {

namespace {
constexpr int kLongestWait = 60000;
}

int escape_wait(const char* escdelay) {
  if (escdelay == nullptr || *escdelay == '\0') return kEscapeWait;
  const char* end = escdelay + std::strlen(escdelay);
  int value = 0;
  auto [stop, error] = std::from_chars(escdelay, end, value);
  if (error != std::errc() || stop != end || value < 0 || value > kLongestWait) return kEscapeWait;
  return value;
}

}  // namespace console
