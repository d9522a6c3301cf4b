// Converting UTF-8 into the locale's charset with iconv, transliterating under C.UTF-8 (the C
// locale's own transliteration knows no accented letters).
#include "app/locale_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>

namespace exchange {

namespace {

// The charset of the environment's locale, asked without changing the program's own locale.
std::string locale_codeset() {
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) return "ANSI_X3.4-1968";
  std::string codeset = nl_langinfo_l(CODESET, user);
  freelocale(user);
  return codeset;
}

// Asked at each use, so a change of the environment is followed (the commands convert a few blocks).
std::string codeset() { return locale_codeset(); }

// The stream's target, and the start of a character whose other bytes are still to come.
struct Converting {
  std::FILE* target;
  std::string pending;
};

bool put(std::FILE* target, std::string_view utf8) {
  const std::string text = in_locale(utf8);
  return std::fwrite(text.data(), 1, text.size(), target) == text.size();
}

ssize_t write_in_locale(void* cookie, const char* data, size_t size) {
  auto* c = static_cast<Converting*>(cookie);
  c->pending.append(data, size);
  // Up to the last whole character: a character cut by the stream's buffer waits for its end.
  const std::string& p = c->pending;
  size_t start = p.size();
  while (start > 0 && p.size() - start < 3 && (static_cast<unsigned char>(p[start - 1]) & 0xC0) == 0x80) --start;
  size_t whole = p.size();
  if (start > 0) {
    const auto lead = static_cast<unsigned char>(p[start - 1]);
    const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (p.size() - (start - 1) < length) whole = start - 1;
  }
  const bool ok = put(c->target, std::string_view(c->pending).substr(0, whole));
  c->pending.erase(0, whole);
  return ok ? static_cast<ssize_t>(size) : -1;
}

int close_in_locale(void* cookie) {
  auto* c = static_cast<Converting*>(cookie);
  const bool ok = put(c->target, c->pending) && std::fflush(c->target) == 0;
  delete c;
  return ok ? 0 : -1;
}

}  // namespace

bool locale_is_utf8() { return codeset() == "UTF-8"; }

std::string in_locale(std::string_view utf8) {
  const std::string charset = codeset();
  if (charset == "UTF-8") return std::string(utf8);
  iconv_t convert = iconv_open((charset + "//TRANSLIT").c_str(), "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
  locale_t translit = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  locale_t before = translit != static_cast<locale_t>(nullptr) ? uselocale(translit) : static_cast<locale_t>(nullptr);
  std::string out;
  std::string in(utf8);
  char* from = in.data();
  size_t left = in.size();
  char block[256];
  while (left > 0) {
    char* to = block;
    size_t room = sizeof block;
    size_t done = iconv(convert, &from, &left, &to, &room);
    out.append(block, static_cast<size_t>(to - block));
    if (done != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // A character the charset cannot hold, even transliterated, or a byte that is no UTF-8: one '?'
    // for the whole character.
    out += '?';
    do {
      ++from;
      --left;
    } while (left > 0 && (static_cast<unsigned char>(*from) & 0xC0) == 0x80);
  }
  if (before != static_cast<locale_t>(nullptr)) uselocale(before);
  if (translit != static_cast<locale_t>(nullptr)) freelocale(translit);
  iconv_close(convert);
  return out;
}

LocaleStream::LocaleStream(std::FILE* target, bool unbuffered) : target_(target), stream_(target) {
  if (locale_is_utf8()) return;
  cookie_io_functions_t io{};
  io.write = write_in_locale;
  io.close = close_in_locale;
  auto* cookie = new Converting{target, {}};
  std::FILE* converting = fopencookie(cookie, "w", io);
  if (converting == nullptr) {
    delete cookie;
    return;
  }
  if (unbuffered) setvbuf(converting, nullptr, _IONBF, 0);
  stream_ = converting;
}

LocaleStream::~LocaleStream() {
  if (stream_ != target_) std::fclose(stream_);
}

}  // namespace exchange
