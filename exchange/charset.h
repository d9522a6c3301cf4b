// Text in the character sets contact files use, made UTF-8 by the system's converter (iconv): any
// set it knows by any of its names (SHIFT_JIS, GB2312, GBK, BIG5, EUC-KR, KOI8-R, ISO-8859-x,
// WINDOWS-125x, UTF-16 ...). A converter is made once per set and kept for the run.
// It never guesses a set: callers say which one a text is in.
#pragma once
#include <string>
#include <string_view>

namespace exchange {

enum class Converted { kDone, kUnknownCharset, kBadBytes };

// `bytes` in `charset` as UTF-8 into `out`. kUnknownCharset when iconv knows no such set,
// kBadBytes when the text holds a byte sequence the set does not have (`out` is then unspecified).
Converted to_utf8(std::string_view bytes, std::string_view charset, std::string& out);

// A whole input in one character set, made UTF-8 block by block as it is read.
class StreamConverter {
 public:
  explicit StreamConverter(std::string_view charset);  // known() is false when iconv has no such set
  ~StreamConverter();
  StreamConverter(const StreamConverter&) = delete;
  StreamConverter& operator=(const StreamConverter&) = delete;
  bool known() const;
  // Appends to `out` what `in` holds, leaving in `in` a sequence its end cuts off (all of it with
  // `last`). A byte sequence the set does not have becomes U+FFFD, the replacement character.
  void convert(std::string& in, std::string& out, bool last);

 private:
  void* cd_;
};

// Whether `charset` names UTF-8 or plain ASCII, whose text needs no conversion.
bool is_utf8_name(std::string_view charset);

}  // namespace exchange
