// The progress line of a long command on a terminal: one line renewed in place, wiped before any
// other line is written. Off (not a terminal), it writes nothing at all.
#pragma once
#include <cstdio>
#include <string>

namespace exchange {

class Progress {
 public:
  Progress(bool on, std::FILE* out) : on_(on), out_(out) {}
  void show(const std::string& text);
  void wipe();

 private:
  bool on_;
  std::FILE* out_;
  std::size_t width_ = 0;
};

}  // namespace exchange
