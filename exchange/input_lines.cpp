// Line splitting over block reads.
#include "exchange/input_lines.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exchange/stop_signals.h"

namespace exchange {

namespace {
constexpr std::size_t kBlock = 1 << 16;
}

BadInput::BadInput(const std::string& file, int line, const std::string& message)
    : std::runtime_error(file + (line > 0 ? ':' + std::to_string(line) : std::string()) + ": " + message) {}

InputLines::InputLines(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) {}

void InputLines::fail_at(int line, const std::string& message) const { throw BadInput(name_, line, message); }

std::size_t InputLines::read_block(char* into) {
  const int fd = fileno(file_);
  if (fd < 0) {
    // A stream in memory: it never waits.
    std::size_t got = std::fread(into, 1, kBlock, file_);
    if (got == 0 && std::ferror(file_)) fail_at(number_ + 1, std::string("cannot be read: ") + std::strerror(errno));
    return got;
  }
  // The descriptor itself, which gives what has come so far: stdio's fread would wait on until the
  // whole block has come, past any stop.
  for (;;) {
    if (!wait_for_input(fd)) throw Interrupted{};
    ssize_t got = ::read(fd, into, kBlock);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) fail_at(number_ + 1, std::string("cannot be read: ") + std::strerror(errno));
  }
}

bool InputLines::fill() {
  if (eof_) return false;
  if (at_ > 0) {
    buffer_.erase(0, at_);
    at_ = 0;
  }
  std::size_t old = buffer_.size();
  buffer_.resize(old + kBlock);
  std::size_t got = read_block(buffer_.data() + old);
  buffer_.resize(old + got);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  if (std::memchr(buffer_.data() + old, '\0', got) != nullptr) {
    int line = number_ + 1;
    for (std::size_t i = at_; i < old + got && buffer_[i] != '\0'; ++i)
      if (buffer_[i] == '\n') ++line;
    fail_at(line, "not a text file (it holds binary data)");
  }
  if (!started_) {
    started_ = true;
    if (buffer_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
  }
  return true;
}

std::size_t InputLines::line_end(std::size_t from) const {
  const char* begin = buffer_.data() + from;
  std::size_t left = buffer_.size() - from;
  const void* lf = std::memchr(begin, '\n', left);
  std::size_t before_lf = lf == nullptr ? left : static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
  const void* cr = std::memchr(begin, '\r', before_lf);
  if (cr != nullptr) return from + static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
  return lf == nullptr ? std::string::npos : from + before_lf;
}

bool InputLines::next(std::string& line) {
  if (pushed_) {
    pushed_ = false;
    line.swap(pushed_line_);
    ++number_;
    return true;
  }
  std::size_t scanned = 0;  // bytes after at_ known to hold no line end
  for (;;) {
    std::size_t end = line_end(at_ + scanned);
    if (end != std::string::npos) {
      // A CR at the very end of the buffer may be the first half of a CRLF: read on to know.
      if (buffer_[end] == '\r' && end + 1 == buffer_.size() && !eof_) {
        scanned = end - at_;
        fill();
        continue;
      }
      line.assign(buffer_, at_, end - at_);
      at_ = end + 1;
      if (buffer_[end] == '\r' && at_ < buffer_.size() && buffer_[at_] == '\n') ++at_;
      ++number_;
      if (line.size() > kMaxLine) fail("line longer than 1 MiB");
      return true;
    }
    scanned = buffer_.size() - at_;
    if (scanned > kMaxLine) fail_at(number_ + 1, "line longer than 1 MiB");
    if (!fill()) {
      if (at_ >= buffer_.size()) return false;
      line.assign(buffer_, at_, std::string::npos);
      at_ = buffer_.size();
      ++number_;
      return true;
    }
  }
}

void InputLines::push_back(std::string&& line) {
  pushed_ = true;
  pushed_line_.swap(line);
  --number_;
}

}  // namespace exchange
