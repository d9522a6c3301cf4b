// Reading and writing the file of chosen glyph looks. It is text: a header line, the identity line,
// then one line for each glyph: "<height> <32 hex digits of rows> <character in hex> <0 or 1>".
#include "console/terminal/glyph_cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console/terminal/glyph_candidates.h"

namespace console {

namespace {

constexpr std::string_view kHeader = "kestrova glyph looks 1";
// A file far larger than any number of glyphs a program loads is no cache of this program's.
constexpr std::size_t kMaxFile = 1 << 20;
constexpr int kHeights[] = {14, 16};

// What the choices depend on: this program (a new build may choose differently) and every base
// font file, each by size and modification time.
std::string current_identity() {
  std::string out;
  auto add = [&out](const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
      out += " -";
      return;
    }
    out += ' ' + std::to_string(info.st_size) + ':' + std::to_string(info.st_mtim.tv_sec) + '.' +
           std::to_string(info.st_mtim.tv_nsec);
  };
  add("/proc/self/exe");
  for (int height : kHeights)
    for (const std::string& path : base_font_paths(height)) add(path);
  return out.substr(out.empty() ? 0 : 1);
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// One glyph line; false when it is not exactly as save() writes it.
bool parse_line(std::string_view line, int& height, GlyphRows& rows, GlyphLook& look) {
  // "16 " + 32 hex digits + " " + character + " " + 0|1
  if (line.size() < 3 + 32 + 1 + 1 + 2 || (line.substr(0, 3) != "14 " && line.substr(0, 3) != "16 ")) return false;
  height = line[1] == '4' ? 14 : 16;
  for (int r = 0; r < 16; ++r) {
    int hi = hex_value(line[3 + 2 * r]), lo = hex_value(line[4 + 2 * r]);
    if (hi < 0 || lo < 0) return false;
    rows[r] = static_cast<uint8_t>(hi * 16 + lo);
  }
  if (within_cell(rows, height) != rows || line[35] != ' ') return false;
  std::string_view rest = line.substr(36);
  std::size_t space = rest.find(' ');
  if (space == std::string_view::npos || rest.size() != space + 2) return false;
  uint32_t ch = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + space, ch, 16);
  if (error != std::errc() || end != rest.data() + space) return false;
  if (rest[space + 1] != '0' && rest[space + 1] != '1') return false;
  // Only a character the choice could have made reaches the terminal: never a control code.
  if (ch != 0 && !is_glyph_candidate(static_cast<char32_t>(ch))) return false;
  look = {static_cast<char32_t>(ch), rest[space + 1] == '1'};
  return true;
}

}  // namespace

GlyphCache::GlyphCache(std::string path) : path_(std::move(path)) {}

void GlyphCache::load() {
  loaded_ = true;
  if (path_.empty()) return;
  identity_ = current_identity();
  // Plain reads: the stream library's first use costs more than the whole file.
  std::string text;
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char block[4096];
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0 && text.size() <= kMaxFile)
    text.append(block, static_cast<std::size_t>(got));
  ::close(fd);
  if (got < 0 || text.size() > kMaxFile) return;
  std::string_view rest = text;
  auto next_line = [&rest](std::string_view& line) {
    if (rest.empty()) return false;
    std::size_t end = rest.find('\n');
    line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    return true;
  };
  std::string_view header, identity, line;
  if (!next_line(header) || header != kHeader || !next_line(identity) || identity != identity_) return;
  std::map<std::pair<int, GlyphRows>, GlyphLook> looks;
  while (next_line(line)) {
    int height = 0;
    GlyphRows rows{};
    GlyphLook look;
    if (!parse_line(line, height, rows, look)) return;  // one bad line and none of it is trusted
    looks[{height, rows}] = look;
  }
  looks_ = std::move(looks);
}

std::optional<GlyphLook> GlyphCache::find(int height, const GlyphRows& rows) {
  if (!loaded_) load();
  auto it = looks_.find({height, within_cell(rows, height)});
  if (it == looks_.end()) return std::nullopt;
  return it->second;
}

void GlyphCache::add(int height, const GlyphRows& rows, GlyphLook look) {
  if (!loaded_) load();
  looks_[{height, within_cell(rows, height)}] = look;
  changed_ = true;
}

void GlyphCache::save() const {
  if (!changed_ || path_.empty()) return;
  std::string text = std::string(kHeader) + '\n' + identity_ + '\n';
  static const char kHex[] = "0123456789abcdef";
  char character[16];
  for (const auto& [key, look] : looks_) {
    text += std::to_string(key.first) + ' ';
    for (uint8_t row : key.second) {
      text += kHex[row >> 4];
      text += kHex[row & 15];
    }
    auto end = std::to_chars(character, character + sizeof character, static_cast<uint32_t>(look.ch), 16).ptr;
    text += ' ' + std::string(character, end) + (look.inverse ? " 1\n" : " 0\n");
  }
  // The directory is made if need be, private to the user; the new file replaces the old at once,
  // so a reader never sees half of one.
  std::size_t slash = path_.rfind('/');
  if (slash == std::string::npos) return;
  const std::string dir = path_.substr(0, slash);
  if (std::size_t parent = dir.rfind('/'); parent != std::string::npos && parent > 0)
    mkdir(dir.substr(0, parent).c_str(), 0700);
  mkdir(dir.c_str(), 0700);
  const std::string fresh = path_ + ".new-" + std::to_string(getpid());
  int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  if (!written || std::rename(fresh.c_str(), path_.c_str()) != 0) ::unlink(fresh.c_str());
}

std::string glyph_cache_path(GlyphMode mode) {
  const std::string name = mode == GlyphMode::kPlain ? "/kestrova/glyph-looks-plain" : "/kestrova/glyph-looks";
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + name;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache" + name;
  return {};
}

}  // namespace console
