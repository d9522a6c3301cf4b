// The picture of the screen: the browse with the screen kit's glyphs and palette, written as PNG and
// read back, compared cell by cell with the character generator's bitmaps and the DAC's colours;
// and the safe creation of picture files (devices and pipes written in place, never replaced).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "browse_fixture.h"
#include "console/picture/console_font.h"
#include "console/picture/png_file.h"
#include "console/picture/screen_picture.h"
#include "console/picture/screenshot.h"
#include "mouse/mouse.h"
#include "screenkit/screenkit.h"

namespace {

void BROWSE_WITH_KIT() {
  ZEPCOLOR(1);
  ZEP_FONT(7);
  ZEP_FONT(8);
  ZEP_FONT(1);
  CARDLIST();
}

class PictureTest : public BrowseFixture {
 protected:
  // Where the screen pictured first holds `code`; nullopt when it does not.
  std::optional<std::pair<int, int>> find(uint8_t code) const {
    for (int row = 0; row < pc::TextAdapter::kRows; ++row)
      for (int col = 0; col < pc::TextAdapter::kCols; ++col)
        if (shown.cell(row, col).ch == code) return std::make_pair(row, col);
    return std::nullopt;
  }
  static std::array<uint8_t, 3> eight_bit(pc::Rgb c) {
    auto e = [](uint8_t v) { return static_cast<uint8_t>((v * 255 + 31) / 63); };
    return {e(c.r), e(c.g), e(c.b)};
  }
  // Every pixel of the cell is the glyph's: its foreground colour where a bit is set, else the
  // background colour, as the DAC holds them.
  void expect_cell(const console::Picture& picture, int row, int col, const console::GlyphRows& glyph) {
    pc::Cell cell = shown.cell(row, col);
    auto fore = eight_bit(shown.colour_of(cell.attr & 15));
    auto back = eight_bit(shown.colour_of((cell.attr >> 4) & 7));
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint8_t* p = picture.pixel(col * 8 + x, row * 16 + y);
        const auto& want = glyph[y] & (0x80 >> x) ? fore : back;
        if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "cell " << row << "," << col << " code " << int{cell.ch};
  }

  pc::TextAdapter shown;  // the adapter as it was when the picture was taken
};

TEST_F(PictureTest, BrowsePictureShowsTheLoadedGlyphsInTheProgramsColours) {
  make_file({"Adams", "Baker", "Clark"});
  std::optional<console::Picture> picture;
  std::string error;
  at_wait([&] {
    ASSERT_TRUE(console::save_screenshot(machine, "browse.png", error)) << error;
    picture = console::read_png("browse.png", error);
    shown = machine.video;
  });
  press(runtime::key::kEsc);
  rt.run(BROWSE_WITH_KIT);
  ASSERT_TRUE(picture) << error;
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 400);
  // Heavy frame pieces, a button end and a small capital, as loaded; a capital of the base font.
  for (uint8_t code : {uint8_t{0xC9}, uint8_t{0xBA}, uint8_t{0xCD}, uint8_t{0xB5}, uint8_t{0xC6}, uint8_t{'a'}}) {
    auto at = find(code);
    ASSERT_TRUE(at) << "the browse shows no code " << int{code};
    ASSERT_FALSE(shown.glyph(code).standard);
    expect_cell(*picture, at->first, at->second, shown.glyph(code).rows);
  }
  auto capital = find('K');
  ASSERT_TRUE(capital);
  expect_cell(*picture, capital->first, capital->second, *console::base_font(16)->glyph(U'K'));
  // The window's blue is the program's dark navy (0, 0, 24), not the standard blue.
  auto corner = find(0xC9);
  EXPECT_EQ(shown.cell(corner->first, corner->second).attr >> 4 & 7, 1);
  const uint8_t* ground = picture->pixel(corner->second * 8, corner->first * 16);
  EXPECT_EQ(ground[2], 97);
}

TEST_F(PictureTest, ThePictureShowsTheMousePointerWhereTheScreenShowsIt) {
  const std::string arrow("\x00\x00\x00\x00\x00\x20\x30\x38\x3C\x3E\x3F\x3F\x3C\x36\x06\x00", 16);
  LOADFONT(2, 0x91, 1, arrow);
  machine.video.set_cell(12, 40, {'x', 0x1E});
  machine.mouse.set_installed(true);
  machine.mouse.reset();
  machine.mouse.set_position(40 * 8, 12 * 8);
  machine.mouse.set_text_pointer(0xF000, 0x0F91);
  machine.mouse.show();
  ASSERT_EQ(machine.shown_cell(12, 40).ch, 0x91);
  std::string error;
  ASSERT_TRUE(console::save_screenshot(machine, "pointer.png", error)) << error;
  auto picture = console::read_png("pointer.png", error);
  ASSERT_TRUE(picture) << error;
  shown = machine.video;
  shown.set_cell(12, 40, machine.shown_cell(12, 40));
  expect_cell(*picture, 12, 40, shown.glyph(0x91).rows);
  expect_cell(*picture, 12, 41, *console::base_font(16)->glyph(U' '));
}

TEST_F(PictureTest, ThePictureShowsTheMousePointerOverItsCell) {
  machine.mouse.set_installed(true);
  INITMSE();
  ZEPCURSOR();
  POSMSEPTR(5, 10);
  SHOWMSEPTR();
  machine.video.set_cell(4, 9, {'x', 0x1E});
  std::string error;
  ASSERT_TRUE(console::save_screenshot(machine, "pointer.png", error)) << error;
  auto picture = console::read_png("pointer.png", error);
  ASSERT_TRUE(picture) << error;
  // The arrow glyph in bright white on the cell's blue; the adapter still holds the cell's 'x'.
  const console::GlyphRows& arrow = machine.video.glyph(0x91).rows;
  ASSERT_EQ(arrow[5], 0x20);
  auto fore = eight_bit(machine.video.colour_of(15)), back = eight_bit(machine.video.colour_of(1));
  int wrong = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x) {
      const uint8_t* p = picture->pixel(9 * 8 + x, 4 * 16 + y);
      const auto& want = arrow[y] & (0x80 >> x) ? fore : back;
      if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(machine.video.cell(4, 9).ch, 'x');
}

TEST_F(PictureTest, EgaPictureHasFourteenRowsACell) {
  machine.video.set_display(0x04, 0x03);
  ZEP_FONT(1);
  machine.video.set_cell(0, 0, {'a', 0x1F});
  shown = machine.video;
  std::string error;
  ASSERT_TRUE(console::save_screenshot(machine, "ega.png", error)) << error;
  auto picture = console::read_png("ega.png", error);
  ASSERT_TRUE(picture) << error;
  EXPECT_EQ(picture->width, 640);
  EXPECT_EQ(picture->height, 25 * 14);
  // Row 5 of the small capital A: the EGA bitmap 38h in bright white on blue.
  const console::GlyphRows& a = shown.glyph('a').rows;
  for (int x = 0; x < 8; ++x) EXPECT_EQ(picture->pixel(x, 5)[0] == 255, (a[5] & (0x80 >> x)) != 0) << x;
}

TEST(CursorShape, ShapesOfTheEightLineCellAreScaledToTheCharacterHeight) {
  struct Case {
    uint8_t start, end;
    int height, first, last;
  };
  const Case cases[] = {
      {6, 7, 16, 14, 15},  // the underline stays two rows, at the bottom
      {6, 7, 14, 12, 13},  {0, 7, 16, 1, 15},    // the block of insert mode
      {0, 7, 14, 0, 13},   {4, 7, 16, 9, 15},    {3, 4, 16, 8, 9},
      {13, 14, 16, 13, 14},  // a shape in the cell's own rows is taken as it is
      {12, 20, 16, 12, 15},
  };
  for (const Case& c : cases) {
    pc::TextAdapter video;
    video.set_display(c.height == 16 ? 0x08 : 0x04, 0x03);
    video.set_cursor(3, 7);
    video.set_cursor_shape(c.start, c.end);
    EXPECT_EQ(console::cursor_rows(video), (console::CursorRows{c.first, c.last}))
        << int{c.start} << "-" << int{c.end} << " in " << c.height;
  }
  pc::TextAdapter video;
  video.set_cursor_shape(0x26, 7);
  EXPECT_TRUE(console::cursor_rows(video).none()) << "bit 5 hides it";
  for (auto [start, end] : {std::pair{1, 0}, std::pair{7, 0}}) {
    video.set_cursor_shape(static_cast<uint8_t>(start), static_cast<uint8_t>(end));
    EXPECT_TRUE(console::cursor_rows(video).none()) << start << "-" << end << ": a start below the end";
  }
  video.set_cursor_shape(6, 7);
  video.set_cursor(25, 0);
  EXPECT_TRUE(console::cursor_rows(video).none()) << "off the screen";
}

TEST_F(PictureTest, TheCursorIsDrawnInTheTextColourAndABlinkingCharacterHasADarkPhase) {
  machine.video.set_cell(2, 3, {'H', 0x1E});
  machine.video.set_cell(2, 4, {'H', 0x9E});  // blinking
  machine.video.set_cursor(2, 3);
  machine.video.set_cursor_shape(6, 7);
  const console::ConsoleFont& font = *console::base_font(16);
  const console::GlyphRows h = *font.glyph(U'H');
  console::Picture picture = console::draw_screen(machine, font);
  shown = machine.video;
  console::GlyphRows with_cursor = h;
  with_cursor[14] = with_cursor[15] = 0xFF;
  expect_cell(picture, 2, 3, with_cursor);
  expect_cell(picture, 2, 4, h);  // the picture shows a blinking character in its lit phase

  console::Picture dark = console::screen_sized_picture(machine.video);
  const console::CellView view = console::cell_view(machine, 2, 4, true, false);
  EXPECT_FALSE(view.character_shown);
  console::draw_cell(dark, machine.video, font, 2, 4, view);
  expect_cell(dark, 2, 4, console::GlyphRows{});
  EXPECT_TRUE(console::cell_view(machine, 2, 3, true, false).character_shown) << "no blink bit, no dark phase";
}

TEST_F(PictureTest, NumberedPicturesNeverOverwriteAndNamedOnesAppearWhole) {
  std::string error;
  { std::FILE* f = std::fopen("kestrova-1.png", "w"); ASSERT_NE(f, nullptr); std::fputs("keep", f); std::fclose(f); }
  EXPECT_EQ(console::save_numbered_screenshot(machine, error), "kestrova-2.png") << error;
  EXPECT_EQ(console::save_numbered_screenshot(machine, error), "kestrova-3.png") << error;
  EXPECT_EQ(std::filesystem::file_size("kestrova-1.png"), 4u);
  EXPECT_TRUE(console::read_png("kestrova-3.png", error)) << error;

  // A directory that cannot be written to: a message naming the file, and no file.
  EXPECT_FALSE(console::save_screenshot(machine, "no-such-dir/x.png", error));
  EXPECT_NE(error.find("no-such-dir/x.png"), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists("no-such-dir"));
  // A named picture replaces an older file of that name only once it is complete.
  ASSERT_TRUE(console::save_screenshot(machine, "kestrova-1.png", error)) << error;
  EXPECT_TRUE(console::read_png("kestrova-1.png", error)) << error;
  int leftovers = 0;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    if (entry.path().extension() != ".png") ++leftovers;
  EXPECT_EQ(leftovers, 0) << "no temporary file left behind";
}

// A character device of the test's own (null: 1,3; full: 1,7) where the test may make one, so that
// a fault that replaces it harms no device of the machine; else the machine's, which a process
// without the right to make one cannot replace either.
std::string device(const char* name, unsigned minor) {
  if (mknod(name, S_IFCHR | 0666, makedev(1, minor)) == 0) {
    int fd = open(name, O_WRONLY);
    if (fd >= 0) {
      close(fd);
      return name;
    }
    unlink(name);
  }
  return std::string("/dev/") + name;
}

TEST_F(PictureTest, ADeviceOrAPipeIsWrittenInPlaceAndAFailedWriteIsAnError) {
  std::string error;
  const std::string null_device = device("null", 3), full_device = device("full", 7);
  ASSERT_TRUE(console::save_screenshot(machine, null_device, error)) << error;
  struct stat st {};
  ASSERT_EQ(stat(null_device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << null_device << " was replaced";

  EXPECT_FALSE(console::save_screenshot(machine, full_device, error));
  EXPECT_EQ(error, "cannot write " + full_device + ": " + std::strerror(ENOSPC));
  ASSERT_EQ(stat(full_device.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode)) << full_device << " was replaced";

  // A pipe: its reader gets the whole picture, and the pipe stays a pipe.
  ASSERT_EQ(mkfifo("pipe.png", 0600), 0);
  ASSERT_EQ(link("pipe.png", "pipe-link"), 0);
  std::string received;
  std::thread reader([&received] {
    std::FILE* in = std::fopen("pipe.png", "rb");
    if (in == nullptr) return;
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) received.append(block, n);
    std::fclose(in);
  });
  bool written = console::save_screenshot(machine, "pipe.png", error);
  // A reader still waiting, because the picture did not go into the pipe, is let go through a second
  // name of the pipe.
  int unblock = open("pipe-link", O_WRONLY | O_NONBLOCK);
  if (unblock >= 0) close(unblock);
  reader.join();
  EXPECT_TRUE(written) << error;
  ASSERT_EQ(stat("pipe.png", &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
  ASSERT_GT(received.size(), 8u);
  EXPECT_EQ(received.substr(0, 8), "\x89PNG\r\n\x1A\n");
  std::ofstream("received.png", std::ios::binary) << received;
  EXPECT_TRUE(console::read_png("received.png", error)) << error;
}

// Console font files made here, byte by byte: PSF 1 and PSF 2 with Unicode tables, and damaged ones.
class ConsoleFontFile : public ::testing::Test {
 protected:
  ConsoleFontFile() {
    char pattern[] = "/tmp/kestrova-font-XXXXXX";
    dir = mkdtemp(pattern);
  }
  ~ConsoleFontFile() override { std::filesystem::remove_all(dir); }
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = (dir / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
  }
  static std::string le32(uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v >> 16 & 0xFF),
            static_cast<char>(v >> 24)};
  }
  // Two 16-row glyphs: the first all rows 0x11, the second 0x22.
  static std::string glyphs() { return std::string(16, '\x11') + std::string(16, '\x22'); }
  static std::string psf2(uint32_t count, const std::string& body) {
    return std::string("\x72\xB5\x4A\x86", 4) + le32(0) + le32(32) + le32(1) + le32(count) + le32(16) + le32(16) +
           le32(8) + body;
  }
  std::filesystem::path dir;
};

TEST_F(ConsoleFontFile, Psf2AndPsf1WithTheirUnicodeTables) {
  // Glyph 0 stands for 'A' and U+0391; glyph 1 for 'B', and for a sequence (B + combining ring) only
  // as a whole, which gives no character of its own.
  std::string table = std::string("A\xCE\x91\xFF", 4) + std::string("B\xFE" "C\xCC\x8A\xFF", 6);
  std::string error;
  auto two = console::ConsoleFont::load(write("two.psf", psf2(2, glyphs() + table)), error);
  ASSERT_TRUE(two) << error;
  EXPECT_EQ(two->height(), 16);
  EXPECT_EQ(two->glyph(U'A').value_or(console::GlyphRows{})[3], 0x11);
  EXPECT_EQ(two->glyph(U'Α').value_or(console::GlyphRows{})[3], 0x11);
  EXPECT_EQ(two->glyph(U'B').value_or(console::GlyphRows{})[3], 0x22);
  EXPECT_FALSE(two->glyph(U'C')) << "part of a sequence only";

  // PSF 1: magic, mode (Unicode table), 16 rows; 256 glyphs, then the table in 16-bit units.
  std::string one = std::string("\x36\x04\x02\x10", 4) + glyphs() + std::string(254 * 16, '\0');
  auto unit = [](uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  one += unit('A') + unit(0xFFFF) + unit(0x2502) + unit(0xFFFF);
  auto psf1 = console::ConsoleFont::load(write("one.psf", one), error);
  ASSERT_TRUE(psf1) << error;
  EXPECT_EQ(psf1->glyph(U'A').value_or(console::GlyphRows{})[0], 0x11);
  EXPECT_EQ(psf1->glyph(U'│').value_or(console::GlyphRows{})[15], 0x22);
}

TEST_F(ConsoleFontFile, DamagedAndForeignFontsAreRefusedWithTheirName) {
  struct Case {
    std::string name, bytes, message;
  };
  const std::vector<Case> cases = {
      {"cut.psf", psf2(200, glyphs()), "glyphs do not fit"},
      {"wide.psf", psf2(2, glyphs()).replace(28, 4, le32(16)), "16 pixels wide"},
      {"tall.psf", psf2(2, glyphs()).replace(24, 4, le32(40)), "40 rows"},
      {"bare.psf", psf2(2, glyphs()).replace(12, 4, le32(0)), "no Unicode table"},
      {"text.psf", "PSF, or so it says\n", "is not a PSF console font"},
      {"empty.psf", "", "is not a PSF console font"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::string path = write(c.name, c.bytes);
    EXPECT_FALSE(console::ConsoleFont::load(path, error)) << c.name;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
  }
}

}  // namespace
