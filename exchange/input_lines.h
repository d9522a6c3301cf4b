// The lines of an input file, read in large blocks: line ends LF, CRLF, CR or CR CR LF (as one
// program writes them), a UTF-8 byte order mark at the start dropped, line numbers counted as the
// file's own lines. A file that begins with a UTF-16 byte order mark, or one in the character set
// the user named, is made UTF-8 as it is read. Input that is not text (a NUL byte) or a line
// longer than any real card could need ends the reading with a BadInput naming file and line, so a
// binary file or a runaway line never fills memory. A read that Ctrl-C or termination cuts short
// ends it with Interrupted (stop_signals.h).
#pragma once
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "exchange/charset.h"

namespace exchange {

struct BadInput : std::runtime_error {
  BadInput(const std::string& file, int line, const std::string& message);
};

// The longest line, and the longest record of several lines, that input may have.
inline constexpr std::size_t kMaxLine = 1 << 20;

class InputLines {
 public:
  // `file` is read from its current position, through its descriptor where it has one (so nothing
  // of it may be buffered by stdio yet); `name` is how messages name it.
  // `charset`, when not empty, is the character set of the whole file (the user's --charset).
  InputLines(std::FILE* file, std::string name, const std::string& charset = {});
  ~InputLines();
  // Whether the whole file was made UTF-8 from another set (named, or told by a UTF-16 byte order
  // mark), so that its values are UTF-8 now whatever they say of themselves; the set's name.
  bool converted() const { return converter_ != nullptr; }
  const std::string& charset() const { return charset_; }
  // Whether the user said the file is UTF-8 (or ASCII), so its text is never read in another set.
  bool said_utf8() const { return said_utf8_; }
  // The next line without its line end; false at the end of the input.
  bool next(std::string& line);
  // The next call of next() returns `line` again (`line` is left with a buffer to reuse).
  void push_back(std::string&& line);
  int line_number() const { return number_; }  // of the line last returned
  const std::string& name() const { return name_; }
  [[noreturn]] void fail(const std::string& message) const { fail_at(number_, message); }
  [[noreturn]] void fail_at(int line, const std::string& message) const;

 private:
  bool fill();
  std::size_t read_block(char* into);  // what has come, up to one block; 0 at the end of the input
  // The first line end at or after `from`: where it begins, and in `length` how many bytes it has
  // (npos when the buffer ends before it is known).
  std::size_t line_end(std::size_t from, std::size_t& length) const;

  std::FILE* file_;
  std::string name_;
  std::string charset_;
  bool said_utf8_ = false;
  std::unique_ptr<StreamConverter> converter_;
  std::string raw_;  // bytes read but not yet converted
  std::string buffer_;
  std::size_t at_ = 0;
  bool eof_ = false;
  bool started_ = false;
  bool pushed_ = false;
  std::string pushed_line_;
  int number_ = 0;
};

}  // namespace exchange
