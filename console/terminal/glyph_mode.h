// How the terminal shows the glyphs a program loads: `unicode` with the nearest Unicode character of
// any shape (small capitals, half discs, heavy frames, a pointer arrow); `plain` with only the
// characters every terminal font has (lower-case letters as lower-case letters, frames of light and
// double lines, solid and shaded cells) and the mouse pointer as a reversed cell, the PC's own
// default text pointer. Chosen once at start; it decides, it draws nothing.
#pragma once
#include <optional>
#include <string_view>

namespace console {

enum class GlyphMode { kUnicode, kPlain };

// "unicode" or "plain"; nullopt for anything else.
std::optional<GlyphMode> parse_glyph_mode(std::string_view text);

// Plain where the font is known to lack the shapes: the Linux console (TERM=linux...), xterm (its
// default font is a bitmap font without the small capitals; XTERM_VERSION set) and a locale whose
// characters are not UTF-8. Unicode everywhere else.
GlyphMode default_glyph_mode(const char* term, const char* xterm_version, bool utf8_locale);

}  // namespace console
