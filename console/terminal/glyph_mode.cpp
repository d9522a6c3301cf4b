// The glyph mode's name and its default.
#include "console/terminal/glyph_mode.h"

#include <cstring>

namespace console {

// The match is exact and case-sensitive, so "Unicode" or an empty text gives nullopt.
std::optional<GlyphMode> parse_glyph_mode(std::string_view text) {
  if (text == "unicode") return GlyphMode::kUnicode;
  if (text == "plain") return GlyphMode::kPlain;
  return std::nullopt;
}

GlyphMode default_glyph_mode(const char* term, const char* xterm_version, bool utf8_locale) {
  if (!utf8_locale) return GlyphMode::kPlain;
  // Only the first five characters are compared, so "linux-16color" is plain too; strncmp must not
  // be given null.
  if (term != nullptr && std::strncmp(term, "linux", 5) == 0) return GlyphMode::kPlain;
  // An empty value counts as unset.
  if (xterm_version != nullptr && xterm_version[0] != '\0') return GlyphMode::kPlain;
  return GlyphMode::kUnicode;
}

}  // namespace console
