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

InputLines::InputLines(std::FILE* file, std::string name, const std::string& charset)
    : file_(file), name_(std::move(name)) {
  said_utf8_ = !charset.empty() && is_utf8_name(charset);
  if (charset.empty() || said_utf8_) return;
  charset_ = charset;
  converter_ = std::make_unique<StreamConverter>(charset);
  if (!converter_->known()) fail_at(0, "character set " + charset + " is not known");
}

InputLines::~InputLines() = default;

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
  const std::size_t old = buffer_.size();
  std::size_t got = 0;
  // A converted file may need more than one block before a whole character has come.
  do {
    std::string& into = converter_ ? raw_ : buffer_;
    const std::size_t before = into.size();
    into.resize(before + kBlock);
    const std::size_t read = read_block(into.data() + before);
    into.resize(before + read);
    if (!started_ && read > 0 && !converter_ &&
        (buffer_.compare(0, 2, "\xFF\xFE") == 0 || buffer_.compare(0, 2, "\xFE\xFF") == 0)) {
      // A UTF-16 byte order mark: the file is UTF-16 throughout (the converter drops the mark).
      charset_ = "UTF-16";
      converter_ = std::make_unique<StreamConverter>(charset_);
      raw_.swap(buffer_);
    }
    if (converter_) converter_->convert(raw_, buffer_, read == 0);
    got = buffer_.size() - old;
    if (read == 0) break;
  } while (got == 0);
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

std::size_t InputLines::line_end(std::size_t from, std::size_t& length) const {
  const char* begin = buffer_.data() + from;
  std::size_t left = buffer_.size() - from;
  const void* lf = std::memchr(begin, '\n', left);
  std::size_t before_lf = lf == nullptr ? left : static_cast<std::size_t>(static_cast<const char*>(lf) - begin);
  const void* cr = std::memchr(begin, '\r', before_lf);
  if (cr == nullptr) {
    length = 1;
    return lf == nullptr ? std::string::npos : from + before_lf;
  }
  // CRs followed by an LF end one line; CRs followed by anything else each end one.
  std::size_t at = from + static_cast<std::size_t>(static_cast<const char*>(cr) - begin);
  std::size_t run = at;
  while (run < buffer_.size() && buffer_[run] == '\r') ++run;
  if (run == buffer_.size() && !eof_) {
    length = 0;
    return std::string::npos;  // what follows the CRs decides
  }
  length = run < buffer_.size() && buffer_[run] == '\n' ? run + 1 - at : 1;
  return at;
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
    std::size_t length = 0;
    std::size_t end = line_end(at_ + scanned, length);
    if (end != std::string::npos) {
      line.assign(buffer_, at_, end - at_);
      at_ = end + length;
      ++number_;
      if (line.size() > kMaxLine) fail("line longer than 1 MiB");
      return true;
    }
    if (length == 0) {
      // CRs at the very end of the buffer: read on to know what ends the line.
      scanned = buffer_.find('\r', at_ + scanned) - at_;
      if (fill()) continue;
      scanned = 0;
      continue;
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
