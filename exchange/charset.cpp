// Conversions through iconv, one converter per character set and thread kept for the run (a
// converter holds the state of the conversion in hand, so threads never share one).
#include "exchange/charset.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>

namespace exchange {

namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

struct Converter {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  bool known() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

// The converter from `charset` (upper case) to UTF-8, made on the thread's first use.
Converter& converter(const std::string& charset) {
  thread_local std::map<std::string, std::unique_ptr<Converter>, std::less<>> converters;
  auto it = converters.find(charset);
  if (it == converters.end()) {
    auto c = std::make_unique<Converter>();
    c->cd = iconv_open("UTF-8", charset.c_str());
    it = converters.emplace(charset, std::move(c)).first;
  }
  return *it->second;
}

}  // namespace

bool is_utf8_name(std::string_view charset) {
  const std::string c = upper(charset);
  return c == "UTF-8" || c == "UTF8" || c == "US-ASCII" || c == "ASCII";
}

Converted to_utf8(std::string_view bytes, std::string_view charset, std::string& out) {
  Converter& c = converter(upper(charset));
  if (!c.known()) return Converted::kUnknownCharset;
  iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
  out.clear();
  char* in = const_cast<char*>(bytes.data());
  std::size_t in_left = bytes.size();
  char block[4096];
  for (;;) {
    char* to = block;
    std::size_t room = sizeof block;
    std::size_t rc = iconv(c.cd, in_left > 0 ? &in : nullptr, in_left > 0 ? &in_left : nullptr, &to, &room);
    out.append(block, static_cast<std::size_t>(to - block));
    if (rc != static_cast<std::size_t>(-1)) {
      if (in_left == 0) break;
      continue;
    }
    if (errno == E2BIG) continue;
    return Converted::kBadBytes;  // EILSEQ, or EINVAL: a sequence cut off at the end
  }
  // The shift state back to its start (stateful sets such as ISO-2022-JP).
  char* to = block;
  std::size_t room = sizeof block;
  if (iconv(c.cd, nullptr, nullptr, &to, &room) == static_cast<std::size_t>(-1)) return Converted::kBadBytes;
  out.append(block, static_cast<std::size_t>(to - block));
  return Converted::kDone;
}

StreamConverter::StreamConverter(std::string_view charset) : cd_(iconv_open("UTF-8", upper(charset).c_str())) {}

StreamConverter::~StreamConverter() {
  if (known()) iconv_close(static_cast<iconv_t>(cd_));
}

bool StreamConverter::known() const { return cd_ != reinterpret_cast<void*>(-1); }

void StreamConverter::convert(std::string& in, std::string& out, bool last) {
  auto cd = static_cast<iconv_t>(cd_);
  char* from = in.data();
  std::size_t left = in.size();
  char block[8192];
  while (left > 0) {
    char* to = block;
    std::size_t room = sizeof block;
    std::size_t rc = iconv(cd, &from, &left, &to, &room);
    out.append(block, static_cast<std::size_t>(to - block));
    if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    if (errno == EINVAL && !last) break;  // the rest comes with the next block
    out += "\xEF\xBF\xBD";
    ++from;
    --left;
  }
  in.erase(0, in.size() - left);
}

}  // namespace exchange
