// The characters the terminal shows for the screen kit's glyphs, chosen by comparing bitmaps with
// the drawn candidates and the base console font: heavy and light frames with their topology,
// rounded button ends, small capitals, the pointer arrow, and code page 437 again after a reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "console/terminal/glyph_choice.h"
#include "core/globals.h"
#include "headless_fixture.h"
#include "pc/code_page_437.h"
#include "program/kestrova.h"
#include "screenkit/screenkit.h"

namespace {

using console::GlyphLook;

// The pointer arrow the mouse services load at 91h.
const std::string kArrow("\x00\x00\x00\x00\x00\x20\x30\x38\x3C\x3E\x3F\x3F\x3C\x36\x06\x00", 16);

struct Expected {
  uint8_t code;
  GlyphLook look;
};

// Frame pieces of set 7 that set 8 leaves alone, heavy where code page 437 has double lines.
const std::vector<Expected> kFrames = {
    {0xBA, {U'┃'}}, {0xCD, {U'━'}}, {0xC9, {U'┏'}}, {0xBB, {U'┓'}}, {0xC8, {U'┗'}}, {0xBC, {U'┛'}},
    {0xB9, {U'┫'}}, {0xCC, {U'┣'}}, {0xCB, {U'┳'}}, {0xCA, {U'┻'}}, {0xCE, {U'╋'}},
};
const std::vector<Expected> kMixedFrames = {
    {0xB8, {U'┑'}}, {0xBD, {U'┚'}}, {0xBE, {U'┙'}}, {0xCF, {U'┷'}},
    {0xD1, {U'┯'}}, {0xD4, {U'┕'}}, {0xD5, {U'┍'}}, {0xD8, {U'┿'}},
};
// The push-button ends light their outside corners: the terminal shows the half disc inside them,
// in the other colour.
const std::vector<Expected> kButtonEnds = {{0xB5, {U'◖', true}}, {0xC6, {U'◗', true}}};
const std::vector<Expected> kSmallCapitals = {
    {'a', {U'ᴀ'}}, {'b', {U'ʙ'}}, {'d', {U'ᴅ'}}, {'e', {U'ᴇ'}}, {'h', {U'ʜ'}},
    {'m', {U'ᴍ'}}, {'n', {U'ɴ'}}, {'r', {U'ʀ'}}, {'t', {U'ᴛ'}}, {'y', {U'ʏ'}}, {'q', {U'ꞯ'}},
};

class GlyphChoiceTest : public HeadlessFixture {
 protected:
  GlyphChoiceTest() { reset_program(); }
  ~GlyphChoiceTest() override { reset_program(); }

  void start_up_fonts(int16_t selector) {
    ZEP_FONT(7);
    ZEP_FONT(8);
    ZEP_FONT(1);
    LOADFONT(selector, 0x91, 1, kArrow);
  }
  void expect(console::GlyphChoice& choice, const std::vector<Expected>& cases, const char* what) {
    for (const Expected& e : cases) {
      GlyphLook got = choice.choose(e.code, machine.video.glyph(e.code));
      EXPECT_EQ(got, e.look) << what << ": code " << std::hex << int{e.code} << " shows U+" << int(got.ch)
                             << (got.inverse ? " inverse" : "");
    }
  }
  // Every lower-case letter shows as its own small capital or, where that is drawn like the lower
  // case (x has none), as the letter itself; never as another letter or a symbol.
  void expect_own_letters(console::GlyphChoice& choice) {
    const std::u32string small_capitals = U"ᴀʙᴄᴅᴇꜰɢʜɪᴊᴋʟᴍɴᴏᴘꞯʀꜱᴛᴜᴠᴡxʏᴢ";
    for (int i = 0; i < 26; ++i) {
      auto code = static_cast<uint8_t>('a' + i);
      char32_t c = choice.choose(code, machine.video.glyph(code)).ch;
      EXPECT_TRUE(c == small_capitals[static_cast<std::size_t>(i)] || c == code)
          << "letter " << static_cast<char>(code) << " shows U+" << std::hex << int(c);
    }
  }
  static const console::ConsoleFont& font(int height) {
    const console::ConsoleFont* f = console::base_font(height);
    EXPECT_NE(f, nullptr) << "the base console font is missing";
    return *f;
  }
};

TEST_F(GlyphChoiceTest, VgaStartUpShowsHeavyFramesRoundedEndsSmallCapitalsAndTheArrow) {
  start_up_fonts(2);
  console::GlyphChoice choice(&font(16), 16, console::GlyphMode::kUnicode);
  expect(choice, kFrames, "heavy frame");
  expect(choice, kMixedFrames, "light and heavy");
  expect(choice, kButtonEnds, "button end");
  expect(choice, kSmallCapitals, "small capital");
  expect_own_letters(choice);
  expect(choice, {{0x91, {U'↖'}}}, "pointer");
  // Nothing loaded there: the code page 437 character.
  expect(choice, {{'A', {U'A'}}, {0xC4, {U'─'}}, {0xDB, {U'█'}}}, "standard");
  // The check-box and radio-button pieces reach from the top of the cell to its bottom: whatever
  // stands for them, it is no letter.
  const std::u32string letters = U"ᴀʙᴄᴅᴇꜰɢʜɪᴊᴋʟᴍɴᴏᴘꞯʀꜱᴛᴜᴠᴡʏᴢabcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int piece : {0xB6, 0xB7, 0xC7, 0xD0, 0xD2, 0xD3, 0xD6, 0xD7}) {
    auto code = static_cast<uint8_t>(piece);
    char32_t c = choice.choose(code, machine.video.glyph(code)).ch;
    EXPECT_EQ(letters.find(c), std::u32string::npos) << "code " << std::hex << int{code} << " shows U+" << int(c);
  }
}

TEST_F(GlyphChoiceTest, EgaStartUpShowsTheSameAtFourteenRows) {
  machine.video.set_display(0x04, 0x03);
  start_up_fonts(1);
  console::GlyphChoice choice(&font(14), 14, console::GlyphMode::kUnicode);
  expect(choice, {{0xBA, {U'┃'}}, {0xCD, {U'━'}}, {0xC9, {U'┏'}}, {0xBC, {U'┛'}}, {0xCE, {U'╋'}}}, "heavy frame");
  expect(choice, kButtonEnds, "button end");
  expect(choice, {{'a', {U'ᴀ'}}, {'e', {U'ᴇ'}}, {'r', {U'ʀ'}}}, "small capital");
  expect_own_letters(choice);
  expect(choice, {{0x91, {U'↖'}}}, "pointer");
}

TEST_F(GlyphChoiceTest, EveryCodeStaysPrintableAndTheBuiltInSetComesBack) {
  start_up_fonts(2);
  console::GlyphChoice choice(&font(16), 16, console::GlyphMode::kUnicode);
  for (int code = 0; code < 256; ++code) {
    char32_t c = choice.choose(static_cast<uint8_t>(code), machine.video.glyph(static_cast<uint8_t>(code))).ch;
    EXPECT_GE(c, U' ') << code;
    EXPECT_FALSE(c >= 0x7F && c < 0xA0) << code;
  }
  ZEP_FONT();
  for (int code = 0; code < 256; ++code) {
    auto c = static_cast<uint8_t>(code);
    EXPECT_EQ(choice.choose(c, machine.video.glyph(c)), (GlyphLook{pc::cp437_to_unicode(c)})) << code;
  }
}

TEST_F(GlyphChoiceTest, WithoutTheBaseFontFramesAndEndsStillFitAndLettersKeepTheirCharacters) {
  start_up_fonts(2);
  console::GlyphChoice choice(nullptr, 16, console::GlyphMode::kUnicode);
  expect(choice, kFrames, "heavy frame");
  expect(choice, kButtonEnds, "button end");
  expect(choice, {{'a', {U'a'}}, {'m', {U'm'}}, {'z', {U'z'}}}, "letter");
}

// The plain mode: what every console font and xterm's default font have. The frames in the double
// lines of code page 437 (each code's own character), the button ends as square cells in the
// button's colour, every lower-case letter as itself, and no loaded glyph as anything but printable
// ASCII, light or double box drawing, a shade, or its own code's character.
TEST_F(GlyphChoiceTest, PlainModeShowsDoubleFramesSquareEndsAndLettersAsLetters) {
  const std::u32string plain_extra = U"─│┌┐└┘├┤┬┴┼═║╔╗╚╝╠╣╦╩╬╒╓╕╖╘╙╛╜╞╟╡╢╤╥╧╨╪╫░▒";
  for (auto [height, selector] : {std::pair{16, 2}, std::pair{14, 1}}) {
    SCOPED_TRACE(height);
    reset_program();
    if (height == 14) machine.video.set_display(0x04, 0x03);
    start_up_fonts(static_cast<int16_t>(selector));
    console::GlyphChoice choice(&font(height), height, console::GlyphMode::kPlain);
    std::vector<Expected> frames;
    for (int code : {0xBA, 0xCD, 0xC9, 0xBB, 0xC8, 0xBC, 0xCE})
      frames.push_back({static_cast<uint8_t>(code), {pc::cp437_to_unicode(static_cast<uint8_t>(code))}});
    expect(choice, frames, "double frame");
    expect(choice, {{0xB5, {U' '}}, {0xC6, {U' '}}}, "button end");
    for (char letter = 'a'; letter <= 'z'; ++letter) expect(choice, {{static_cast<uint8_t>(letter), {static_cast<char32_t>(letter)}}}, "letter");
    for (int code = 0; code < 256; ++code) {
      const auto c = static_cast<uint8_t>(code);
      const char32_t shown = choice.choose(c, machine.video.glyph(c)).ch;
      const bool plain = (shown >= U' ' && shown < 0x7F) || plain_extra.find(shown) != std::u32string::npos ||
                         shown == pc::cp437_to_unicode(c);
      EXPECT_TRUE(plain) << "code " << std::hex << code << " shows U+" << int(shown);
    }
  }
}

TEST_F(GlyphChoiceTest, AMissingOrForeignFontFileIsReportedByName) {
  std::string error;
  EXPECT_FALSE(console::ConsoleFont::load("no-such-font.psf.gz", error));
  EXPECT_NE(error.find("no-such-font.psf.gz"), std::string::npos) << error;
  std::FILE* f = std::fopen("plain.txt", "w");
  ASSERT_NE(f, nullptr);
  std::fputs("not a font at all\n", f);
  std::fclose(f);
  EXPECT_FALSE(console::ConsoleFont::load("plain.txt", error));
  EXPECT_NE(error.find("is not a PSF console font"), std::string::npos) << error;
}

// A font of many glyphs is read to its end, however it is split into pieces on reading, and a file
// beyond any console font's size is refused.
TEST_F(GlyphChoiceTest, ALargeFontIsReadWholeAndAnOversizedFileIsRefused) {
  constexpr uint32_t kGlyphs = 6000, kRows = 16;
  std::string file(32, '\0');
  auto put32 = [&file](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  file[0] = '\x72', file[1] = '\xB5', file[2] = '\x4A', file[3] = '\x86';
  put32(8, 32);
  put32(12, 1);
  put32(16, kGlyphs);
  put32(20, kRows);
  put32(24, kRows);
  put32(28, 8);
  for (uint32_t g = 0; g < kGlyphs; ++g)
    for (uint32_t r = 0; r < kRows; ++r) file += static_cast<char>((g * 7 + r) & 0xFF);
  // Glyph g stands for U+4E00 + g, three bytes of UTF-8 each.
  for (uint32_t g = 0; g < kGlyphs; ++g) {
    char32_t c = 0x4E00 + g;
    file += static_cast<char>(0xE0 | (c >> 12));
    file += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    file += static_cast<char>(0x80 | (c & 0x3F));
    file += '\xFF';
  }
  ASSERT_GT(file.size(), 100'000u);
  std::FILE* f = std::fopen("large.psf", "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  std::string error;
  std::optional<console::ConsoleFont> font = console::ConsoleFont::load("large.psf", error);
  ASSERT_TRUE(font) << error;
  EXPECT_EQ(font->characters().size(), kGlyphs);
  for (uint32_t g : {0u, 4095u, 4096u, kGlyphs - 1}) {
    std::optional<console::GlyphRows> rows = font->glyph(0x4E00 + g);
    ASSERT_TRUE(rows) << "glyph " << g;
    for (uint32_t r = 0; r < kRows; ++r) EXPECT_EQ((*rows)[r], (g * 7 + r) & 0xFF) << "glyph " << g << " row " << r;
  }

  file.resize((4u << 20) + 1, '\0');
  f = std::fopen("oversized.psf", "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  EXPECT_FALSE(console::ConsoleFont::load("oversized.psf", error));
  EXPECT_NE(error.find("too large"), std::string::npos) << error;
}

TEST_F(GlyphChoiceTest, BaseFontsHoldTheWholeCodePage) {
  for (int height : {14, 16}) {
    const console::ConsoleFont& f = font(height);
    EXPECT_EQ(f.height(), height);
    for (int code = 0; code < 256; ++code)
      EXPECT_TRUE(f.glyph(pc::cp437_to_unicode(static_cast<uint8_t>(code)))) << height << " rows, code " << code;
  }
}

}  // namespace
