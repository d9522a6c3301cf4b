// The emulated PC: keyboard ring rules, absolute memory, and the code page 437 mapping.
#include <gtest/gtest.h>

#include "pc/bios_data.h"
#include "pc/code_page_437.h"
#include "pc/text_adapter.h"

namespace {

TEST(KeyboardRing, HoldsFifteenKeystrokesInOrderAndDropsTheSixteenth) {
  pc::BiosData bios;
  for (int i = 0; i < 15; ++i) EXPECT_TRUE(bios.push_key({static_cast<uint8_t>('a' + i), 0}));
  EXPECT_FALSE(bios.push_key({'z', 0}));
  EXPECT_EQ(bios.keys_waiting(), 15);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(bios.pop_key()->ch, 'a' + i);
  EXPECT_FALSE(bios.key_waiting());
  EXPECT_FALSE(bios.pop_key().has_value());
}

TEST(KeyboardRing, WrapsAroundTheEndOfTheBuffer) {
  pc::BiosData bios;
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(bios.push_key({static_cast<uint8_t>(round), 0x10}));
    ASSERT_TRUE(bios.push_key({static_cast<uint8_t>(round + 100), 0x11}));
    EXPECT_EQ(bios.pop_key()->ch, round);
    EXPECT_EQ(bios.pop_key()->ch, round + 100);
  }
  uint16_t head = bios.read16(pc::BiosData::kKbdHead);
  EXPECT_GE(head, 0x1E);
  EXPECT_LE(head, 0x3C);
}

TEST(BiosData, EquipmentWordAndBreakFlag) {
  pc::BiosData bios;
  EXPECT_EQ((bios.read32(0x410) & 0x30) >> 4, 2u);  // 80-column colour adapter
  bios.set_equipment(0x0030);
  EXPECT_EQ((bios.read32(0x410) & 0x30) >> 4, 3u);
  EXPECT_EQ(bios.read8(0x300), 0);  // outside the data area
  EXPECT_FALSE(bios.take_break());
  bios.signal_break();
  EXPECT_TRUE(bios.take_break());
  EXPECT_FALSE(bios.take_break());
  EXPECT_FALSE(bios.key_waiting());  // the empty keystroke of the break is not left as a key
}

TEST(CodePage437, EveryCodeRoundTripsThroughUnicode) {
  for (int code = 1; code < 256; ++code) {
    if (code == 0x20) continue;
    char32_t u = pc::cp437_to_unicode(static_cast<uint8_t>(code));
    if (code >= 0x20 && code != 0x7F) {
      EXPECT_EQ(pc::unicode_to_cp437(u), code) << code;
    }
  }
  struct Case {
    std::string utf8;
    std::string cp437;
  };
  for (const Case& c : {Case{"Émile", "\x90mile"}, Case{"Müller", "M\x81ller"}, Case{"╔═╗", "\xC9\xCD\xBB"},
                        Case{"ſ", "?"}}) {
    EXPECT_EQ(pc::utf8_to_cp437(c.utf8), c.cp437);
  }
  std::string all;
  for (int code = 1; code < 256; ++code) all += static_cast<char>(code);
  EXPECT_EQ(pc::utf8_to_cp437(pc::cp437_to_utf8(all)), all);
}

TEST(CodePage437, MalformedUtf8BecomesQuestionMarks) {
  EXPECT_EQ(pc::utf8_to_cp437("a\xC3"), "a?");
  EXPECT_EQ(pc::utf8_to_cp437("\xFF" "b"), "?b");
}

TEST(TextAdapter, StandardPaletteAndDac) {
  pc::TextAdapter video;
  EXPECT_EQ(video.palette_register(6), 0x14);
  EXPECT_EQ(video.colour_of(6), (pc::Rgb{42, 21, 0}));   // brown
  EXPECT_EQ(video.colour_of(1), (pc::Rgb{0, 0, 42}));    // blue
  EXPECT_EQ(video.colour_of(15), (pc::Rgb{63, 63, 63}));  // bright white
  EXPECT_EQ(video.colour_of(7), (pc::Rgb{42, 42, 42}));
  EXPECT_EQ(video.display_combination(), pc::TextAdapter::kDisplayVgaColour);
  EXPECT_TRUE(video.glyph(0xC9).standard);
  uint64_t before = video.look_generation();
  video.load_glyph(0xC9, {});
  EXPECT_FALSE(video.glyph(0xC9).standard);
  video.load_standard_set();
  EXPECT_TRUE(video.glyph(0xC9).standard);
  EXPECT_GT(video.look_generation(), before);
}

}  // namespace
