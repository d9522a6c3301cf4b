// The characters chosen for redefined glyphs in earlier runs, kept in a small file of the user's
// cache directory, so that a start of the program neither reads the console fonts nor searches the
// candidates again for glyphs it has shown before (that search is about a millisecond of every start).
// The file holds the identity of the program and of the base font files it was made with; when
// either has changed since, or the file does not read back exactly as this program writes it, or it
// names a character that is no candidate, it is ignored and made anew. A cache only ever saves
// time: a failure to read or write it changes nothing the user sees. It never chooses characters.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "console/picture/console_font.h"
#include "console/terminal/glyph_choice.h"
#include "console/terminal/glyph_mode.h"

namespace console {

class GlyphCache {
 public:
  // `path` empty: nothing is read or written.
  explicit GlyphCache(std::string path);

  // What was chosen for `rows` (cut to the cell height) at `height`: nullopt when not known; a look
  // whose character is 0 when no candidate came near.
  std::optional<GlyphLook> find(int height, const GlyphRows& rows);
  void add(int height, const GlyphRows& rows, GlyphLook look);
  // Writes the file when anything was added (a new file renamed over the old one).
  void save() const;

 private:
  void load();

  std::string path_;
  std::string identity_;
  bool loaded_ = false, changed_ = false;
  std::map<std::pair<int, GlyphRows>, GlyphLook> looks_;
};

// The cache file of this user for a glyph mode: $XDG_CACHE_HOME/kestrova/glyph-looks (or
// glyph-looks-plain), or the same under ~/.cache; empty when neither directory is known.
std::string glyph_cache_path(GlyphMode mode);

}  // namespace console
