// The commands' text in the user's locale: the program's messages and results are UTF-8, and a
// terminal or a program reading them in an 8-bit locale (LANG=C, a Latin-1 one) gets them in that
// locale's charset instead, each character it lacks as its nearest ASCII (é as e, else ?). The data
// formats (vCard, CSV) stay UTF-8 whatever the locale. It converts text; it chooses no stream.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

namespace exchange {

// Whether the environment's locale (LC_ALL, LC_CTYPE, LANG) writes UTF-8; also when it names no
// installed locale, which is then C (ASCII).
bool locale_is_utf8();

// `utf8` in the environment's locale's charset.
std::string in_locale(std::string_view utf8);

// A stream that writes what it is given, UTF-8, to `target` in the locale's charset: `target`
// itself in a UTF-8 locale. Closed (and flushed into `target`) when it goes. `unbuffered` for
// messages that must show at once (standard error).
class LocaleStream {
 public:
  LocaleStream(std::FILE* target, bool unbuffered);
  ~LocaleStream();
  LocaleStream(const LocaleStream&) = delete;
  LocaleStream& operator=(const LocaleStream&) = delete;
  std::FILE* get() const { return stream_; }

 private:
  std::FILE* target_;
  std::FILE* stream_;
};

}  // namespace exchange
