// The file of glyph looks chosen in earlier runs: what it gives back is what the choice made, and a
// file that is damaged, foreign, made for other fonts or names a control character is not trusted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/terminal/glyph_cache.h"
#include "console/terminal/glyph_choice.h"
#include "core/globals.h"
#include "headless_fixture.h"
#include "program/kestrova.h"
#include "screenkit/screenkit.h"

namespace {

using console::GlyphCache;
using console::GlyphLook;

// Each test fills a cache file through one GlyphCache and reads it back through another, so what
// is compared has passed through the disk.
class GlyphCacheTest : public HeadlessFixture {
 protected:
  // The directory name depends only on the process id, so tests run in one process share it and a
  // leftover file must go first. Fonts are loaded after the reset so the redefined glyphs are
  // those of these three calls.
  GlyphCacheTest() {
    reset_program();
    std::filesystem::remove_all(dir);
    ZEP_FONT(7);
    ZEP_FONT(8);
    ZEP_FONT(1);
  }
  // The directory lies outside the fixture's temporary working directory, whose own clean-up would
  // not remove it.
  ~GlyphCacheTest() override {
    reset_program();
    std::filesystem::remove_all(dir);
  }

  // Every redefined glyph of the screen kit's fonts, chosen and kept in a cache at `path`.
  void fill(const std::string& at) {
    GlyphCache cache(at);
    console::GlyphChoice choice(console::base_font(16), 16, console::GlyphMode::kUnicode);
    for (int code = 0; code < 256; ++code) {
      const pc::Glyph& g = machine.video.glyph(static_cast<uint8_t>(code));
      // A glyph with no near match is stored too, as look 0, so a later find still hits. The tests
      // rely on this when they expect known() to equal redefined().
      if (!g.standard) cache.add(16, g.rows, choice.nearest(g.rows).value_or(GlyphLook{0, false}));
    }
    cache.save();
  }
  std::string text() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // The temporary stream closes at the end of the statement, so the bytes are on file before the
  // next reader opens it. The directory must already exist, so fill() comes first.
  void write(const std::string& t) const { std::ofstream(path, std::ios::binary) << t; }
  // How many redefined glyphs a fresh reader of the file finds.
  int known() const {
    GlyphCache cache(path);
    int n = 0;
    for (int code = 0; code < 256; ++code) {
      const pc::Glyph& g = machine.video.glyph(static_cast<uint8_t>(code));
      if (!g.standard && cache.find(16, g.rows)) ++n;
    }
    return n;
  }
  int redefined() const {
    int n = 0;
    for (int code = 0; code < 256; ++code) n += machine.video.glyph(static_cast<uint8_t>(code)).standard ? 0 : 1;
    return n;
  }

  // Must stay declared before `path`, whose initializer reads it.
  const std::string dir = std::filesystem::temp_directory_path() / ("glyph-cache-test-" + std::to_string(getpid()));
  const std::string path = dir + "/kestrova/glyph-looks";
};

TEST_F(GlyphCacheTest, AReaderGetsBackWhatTheChoiceMadeAndTheDirectoryIsPrivate) {
  // Without this floor, the loop below could skip every glyph as standard and pass having checked
  // nothing.
  ASSERT_GT(redefined(), 40);
  fill(path);
  struct stat info {};
  ASSERT_EQ(stat((dir + "/kestrova").c_str(), &info), 0) << "the directory is made";
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  GlyphCache cache(path);
  console::GlyphChoice choice(console::base_font(16), 16, console::GlyphMode::kUnicode);
  for (int code = 0; code < 256; ++code) {
    const pc::Glyph& g = machine.video.glyph(static_cast<uint8_t>(code));
    if (g.standard) continue;
    std::optional<GlyphLook> kept = cache.find(16, g.rows);
    ASSERT_TRUE(kept) << "code " << code;
    EXPECT_EQ(*kept, choice.nearest(g.rows).value_or(GlyphLook{0, false})) << "code " << code;
    EXPECT_FALSE(cache.find(14, g.rows)) << "another cell height is another glyph";
  }
}

TEST_F(GlyphCacheTest, ADamagedForeignOrOutdatedFileIsIgnoredWhole) {
  fill(path);
  const std::string good = text();
  ASSERT_EQ(known(), redefined());
  // The second newline ends the identity line, and the entries start right after it.
  const std::size_t identity_end = good.find('\n', good.find('\n') + 1);
  const std::size_t first_entry_end = good.find('\n', identity_end + 1);
  const std::string entry = good.substr(identity_end + 1, first_entry_end - identity_end - 1);
  struct Case {
    const char* name;
    std::string file;
  };
  // The first 36 characters of an entry are the height and a space (3), 32 hex digits for 16 rows,
  // and a space, so a different look can be appended. In the 14-row case all 16 rows are ff, which
  // sets the two rows beyond the cell.
  const Case cases[] = {
      {"cut in the middle of a line", good.substr(0, good.size() - 5)},
      {"another header", "other program 1" + good.substr(good.find('\n'))},
      {"made with other fonts", good.substr(0, good.find('\n') + 1) + "1:2 3:4" + good.substr(identity_end)},
      {"a control character as the look", good + entry.substr(0, 36) + "1b 0\n"},
      {"a letter no candidate is", good + entry.substr(0, 36) + "4e00 0\n"},
      {"rows below a 14-row cell", good + "14 " + std::string(32, 'f') + " 2588 0\n"},
      {"not text at all", std::string("\0\x01\x02", 3)},
  };
  for (const Case& c : cases) {
    write(c.file);
    // Zero, not one fewer: a single bad line at the end also discards the good entries before it.
    EXPECT_EQ(known(), 0) << c.name;
  }
  write(good);
  EXPECT_EQ(known(), redefined()) << "the file as written is read";
}

TEST_F(GlyphCacheTest, NothingIsWrittenWithoutANewLookOrWhereTheDirectoryCannotBeMade) {
  fill(path);
  const std::string before = text();
  {
    GlyphCache cache(path);
    const pc::Glyph& g = machine.video.glyph(0xC9);
    EXPECT_TRUE(cache.find(16, g.rows));
    cache.save();
  }
  EXPECT_EQ(text(), before) << "only lookups: the file stays as it was";
  std::filesystem::remove_all(dir);
  // A regular file now holds the directory's name, so no subdirectory can be created under it.
  std::ofstream(dir) << "a file where the directory would be";
  fill(dir + "/kestrova/glyph-looks");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir)) << "the cache gives up quietly";
  std::filesystem::remove(dir);
}

}  // namespace
