// Reading PSF console fonts through zlib. Every length and offset in the file is checked against
// the data actually read, so a damaged or foreign file is refused with a message, never misread.
#include "console/picture/console_font.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "pc/code_page_437.h"

namespace console {

namespace {

// Turns a PSF1 or PSF2 file into a map from Unicode characters to glyphs, and merges several such
// files into one font per height. Bytes go from read_file, which unpacks them, to
// ConsoleFont::load, which checks the header and then walks the Unicode table behind the glyphs.
// base_font loads each path for a height with in_code_page_437 as the filter, fills gaps through
// add_missing and keeps the outcome in a cache shared under a lock.
constexpr std::size_t kMaxFontFile = 4 << 20;  // far above any console font
constexpr uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr uint8_t kPsf1Has512 = 0x01, kPsf1HasTable = 0x02, kPsf1HasSequences = 0x04;
constexpr uint32_t kPsf2HasTable = 0x01;
constexpr uint16_t kPsf1Separator = 0xFFFF, kPsf1SequenceStart = 0xFFFE;
constexpr uint8_t kPsf2Separator = 0xFF, kPsf2SequenceStart = 0xFE;

bool read_file(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
  // gzread hands through a file without a gzip header unchanged, so plain and compressed fonts
  // take the same path.
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = "cannot open the console font " + path + ": " + std::strerror(errno != 0 ? errno : ENOENT);
    return false;
  }
  // Read in pieces, the buffer growing only as far as the font goes: a console font is a few
  // kilobytes, and zeroing the largest size allowed would cost more than reading it.
  constexpr std::size_t kPiece = 64 << 10;
  data.clear();
  int got = 0;
  do {
    const std::size_t before = data.size();
    data.resize(before + kPiece);
    got = gzread(file, data.data() + before, static_cast<unsigned>(kPiece));
    // Cuts the piece back to what was read; gzread gives -1 on an error, which max turns into 0
    // before the cast to an unsigned size.
    data.resize(before + static_cast<std::size_t>(std::max(got, 0)));
  } while (got > 0 && data.size() <= kMaxFontFile);
  int status = 0;
  const char* message = gzerror(file, &status);
  gzclose(file);
  // A gzip stream cut short can end with got at 0, as at a normal end of file; only the status
  // tells the two apart.
  if (got < 0 || (status != Z_OK && status != Z_STREAM_END)) {
    error = "cannot read the console font " + path + ": " + (message != nullptr ? message : "read error");
    return false;
  }
  if (data.size() > kMaxFontFile) {
    error = "the console font " + path + " is too large to be a console font";
    return false;
  }
  return true;
}

bool in_code_page_437(char32_t c) { return pc::unicode_to_cp437(c).has_value(); }

// Little-endian: bytes 10 01 00 00 (hex) give 0x110. The caller makes sure that at + 3 lies inside
// the data.
uint32_t le32(const std::vector<uint8_t>& d, std::size_t at) {
  return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Decodes one UTF-8 character at `at` (advanced past it); 0xFFFFFFFF for a malformed one.
char32_t utf8_at(const std::vector<uint8_t>& d, std::size_t& at, std::size_t end) {
  uint8_t first = d[at++];
  int more = first < 0x80            ? 0
             : (first & 0xE0) == 0xC0 ? 1
             : (first & 0xF0) == 0xE0 ? 2
             : (first & 0xF8) == 0xF0 ? 3
                                      : -1;
  if (more < 0) return 0xFFFFFFFF;
  // The mask keeps the payload bits of the lead byte. For C3 A9, more is 1 and the mask 0x1F, so c
  // starts as 3 and becomes 3 << 6 | 0x29 = 0xE9.
  char32_t c = more == 0 ? first : first & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    // The byte that breaks the character is not consumed, so a separator there still ends the
    // glyph's entry in load.
    if (at >= end || (d[at] & 0xC0) != 0x80) return 0xFFFFFFFF;
    c = c << 6 | (d[at++] & 0x3F);
  }
  return c;
}

}  // namespace

std::optional<ConsoleFont> ConsoleFont::load(const std::string& path, std::string& error,
                                             bool (*wanted)(char32_t)) {
  std::vector<uint8_t> d;
  if (!read_file(path, d, error)) return std::nullopt;
  auto refuse = [&error, &path](const std::string& why) {
    error = "the console font " + path + " " + why;
    return std::nullopt;
  };
  std::size_t glyph_count = 0, glyph_size = 0, glyphs_at = 0, table_at = 0;
  int rows = 0, row_bytes = 1;
  bool psf2 = false, has_table = false;
  if (d.size() >= 4 && std::memcmp(d.data(), kPsf1Magic, 2) == 0) {
    uint8_t mode = d[2];
    rows = d[3];
    glyph_count = mode & kPsf1Has512 ? 512 : 256;
    // PSF1 glyphs are 8 pixels wide, one byte a row, so the height is also the glyph's size in
    // bytes.
    glyph_size = static_cast<std::size_t>(rows);
    glyphs_at = 4;
    has_table = (mode & (kPsf1HasTable | kPsf1HasSequences)) != 0;
  } else if (d.size() >= 32 && std::memcmp(d.data(), kPsf2Magic, 4) == 0) {
    psf2 = true;
    // The glyphs start where the header says, not at a fixed 32, so a longer header is skipped
    // correctly.
    glyphs_at = le32(d, 8);
    has_table = (le32(d, 12) & kPsf2HasTable) != 0;
    glyph_count = le32(d, 16);
    glyph_size = le32(d, 20);
    rows = static_cast<int>(le32(d, 24));
    uint32_t width = le32(d, 28);
    if (width != 8) return refuse("has glyphs " + std::to_string(width) + " pixels wide, not 8");
    row_bytes = 1;
  } else {
    return refuse("is not a PSF console font");
  }
  // GlyphRows holds 16 rows, so this bound keeps glyph_rows inside its array. It also catches a
  // PSF2 height that turned negative in the cast to int.
  if (rows < 8 || rows > 16) return refuse("has glyphs of " + std::to_string(rows) + " rows; 8 to 16 are usable");
  // The order matters: glyph_size is known to be at least 8 before it divides, and glyphs_at to be
  // within the file before the subtraction. Dividing avoids a product that could overflow: 256
  // glyphs of 16 bytes need 4096 bytes after glyphs_at.
  if (glyph_count == 0 || glyph_count > 65536 || glyph_size < static_cast<std::size_t>(rows * row_bytes) ||
      glyphs_at > d.size() || (d.size() - glyphs_at) / glyph_size < glyph_count)
    return refuse("is damaged (its glyphs do not fit in the file)");
  if (!has_table) return refuse("has no Unicode table");
  table_at = glyphs_at + glyph_count * glyph_size;

  ConsoleFont font;
  font.height_ = rows;
  auto glyph_rows = [&](std::size_t index) {
    // Rows below the font's height stay zero, so a 14-row glyph has blank rows 14 and 15.
    GlyphRows g{};
    for (int r = 0; r < rows; ++r) g[r] = d[glyphs_at + index * glyph_size + static_cast<std::size_t>(r * row_bytes)];
    return g;
  };
  std::size_t at = table_at;
  bool listed = false;  // the table names at least one character
  // The table has no glyph numbers: its entries follow glyph order, and each separator moves on to
  // the next index.
  for (std::size_t index = 0; index < glyph_count && at < d.size(); ++index) {
    bool in_sequence = false;
    while (at < d.size()) {
      char32_t c = 0;
      if (psf2) {
        if (d[at] == kPsf2Separator) {
          ++at;
          break;
        }
        if (d[at] == kPsf2SequenceStart) {
          ++at;
          // Stays set until the separator, because sequences come after the glyph's single
          // characters.
          in_sequence = true;
          continue;
        }
        c = utf8_at(d, at, d.size());
      } else {
        if (at + 1 >= d.size()) return refuse("is damaged (its Unicode table is cut short)");
        uint16_t v = static_cast<uint16_t>(d[at] | d[at + 1] << 8);
        at += 2;
        if (v == kPsf1Separator) break;
        if (v == kPsf1SequenceStart) {
          in_sequence = true;
          continue;
        }
        c = v;
      }
      // Characters of a combining sequence do not stand for the glyph on their own.
      if (in_sequence || c == 0xFFFFFFFF) continue;
      // Set before the filter is asked, so a font whose characters are all unwanted is not
      // reported as having an empty table.
      listed = true;
      // try_emplace keeps the first glyph when a character is listed twice.
      if (wanted == nullptr || wanted(c)) font.by_character_.try_emplace(c, glyph_rows(index));
    }
  }
  if (!listed) return refuse("has an empty Unicode table");
  return font;
}

std::optional<GlyphRows> ConsoleFont::glyph(char32_t c) const {
  auto it = by_character_.find(c);
  if (it == by_character_.end()) return std::nullopt;
  return it->second;
}

void ConsoleFont::add_missing(const ConsoleFont& other) {
  // Characters already present keep their own glyph, so the font merged first takes precedence.
  for (const auto& [c, rows] : other.by_character_) by_character_.try_emplace(c, rows);
}

std::vector<std::string> base_font_paths(int height) {
  // The VGA fonts lack a few symbols (smileys, arrows, card suits ...), which others carry.
  const std::string dir = "/usr/share/consolefonts/";
  if (height == 14)
    return {dir + "Uni2-VGA14.psf.gz", dir + "Vietnamese-Fixed14.psf.gz", dir + "Ethiopian-Goha14.psf.gz"};
  // Any height other than 14 gets the 16-row files; base_font then refuses them if 16 was not the
  // height asked for.
  return {dir + "Uni2-VGA16.psf.gz", dir + "Ethiopian-Fixed16.psf.gz"};
}

const ConsoleFont* base_font(int height, std::string* error) {
  struct Loaded {
    std::optional<ConsoleFont> font;
    std::string error;
  };
  static std::mutex lock;
  // Map nodes do not move when others are inserted, so the pointers returned stay valid after the
  // lock is released. Failures are kept too: a font that could not be read is not tried again in
  // this process.
  static std::map<int, Loaded> fonts;
  std::lock_guard<std::mutex> hold(lock);
  auto it = fonts.find(height);
  if (it == fonts.end()) {
    Loaded loaded;
    for (const std::string& path : base_font_paths(height)) {
      std::optional<ConsoleFont> part = ConsoleFont::load(path, loaded.error, in_code_page_437);
      if (part && part->height() != height)
        loaded.error = "the console font " + path + " has " + std::to_string(part->height()) + " rows, not " +
                       std::to_string(height);
      if (!part || part->height() != height) {
        loaded.error += " (the fonts come with the Debian package console-setup-linux)";
        // One bad file drops the parts already merged, so callers get the complete set or nothing.
        loaded.font.reset();
        break;
      }
      if (loaded.font) loaded.font->add_missing(*part);
      else loaded.font = std::move(part);
    }
    it = fonts.emplace(height, std::move(loaded)).first;
  }
  if (error != nullptr) *error = it->second.error;
  return it->second.font ? &*it->second.font : nullptr;
}

}  // namespace console
