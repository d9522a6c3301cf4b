// The progress line: a carriage return, the text, and spaces over a longer text before it.
#include "exchange/progress.h"

#include <algorithm>

namespace exchange {

void Progress::show(const std::string& text) {
  if (!on_) return;
  std::fprintf(out_, "\r%s", text.c_str());
  if (text.size() < width_) std::fprintf(out_, "%*s\r%s", static_cast<int>(width_ - text.size()), "", text.c_str());
  std::fflush(out_);
  width_ = std::max(width_, text.size());
}

void Progress::wipe() {
  if (width_ == 0) return;
  std::fprintf(out_, "\r%*s\r", static_cast<int>(width_), "");
  std::fflush(out_);
  width_ = 0;
}

}  // namespace exchange
