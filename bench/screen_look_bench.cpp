// What a change of the screen's look costs: choosing the terminal characters for the glyphs the
// screen kit loads (once per change of the character generator; a bitmap seen before is looked up),
// and drawing the picture of the whole screen.
#include <benchmark/benchmark.h>

#include "console/headless.h"
#include "console/picture/screen_picture.h"
#include "console/terminal/glyph_choice.h"
#include "runtime/runtime.h"
#include "screenkit/screenkit.h"

namespace {

struct LoadedScreen {
  pc::Machine machine;
  console::HeadlessConsole headless{machine};
  runtime::Runtime rt{machine, headless};
  LoadedScreen() {
    ZEPCOLOR(1);
    ZEP_FONT(7);
    ZEP_FONT(8);
    ZEP_FONT(1);
    for (int row = 0; row < 25; ++row)
      for (int col = 0; col < 80; ++col) machine.video.set_cell(row, col, {static_cast<uint8_t>(row * 80 + col), 0x1F});
  }
};

void choose_all(console::GlyphChoice& choice, const pc::TextAdapter& video) {
  for (int code = 0; code < 256; ++code)
    benchmark::DoNotOptimize(choice.choose(static_cast<uint8_t>(code), video.glyph(static_cast<uint8_t>(code))));
}

// A first look: the candidates are made and every loaded glyph is searched for.
void BM_GlyphChoiceFirstLook(benchmark::State& state) {
  LoadedScreen screen;
  const console::ConsoleFont* font = console::base_font(16);
  for (auto _ : state) {
    console::GlyphChoice choice(font, 16, console::GlyphMode::kUnicode);
    choose_all(choice, screen.machine.video);
  }
}
BENCHMARK(BM_GlyphChoiceFirstLook)->Unit(benchmark::kMillisecond);

// The same glyphs again (the palette changed): every choice is looked up.
void BM_GlyphChoiceSameGlyphs(benchmark::State& state) {
  LoadedScreen screen;
  console::GlyphChoice choice(console::base_font(16), 16, console::GlyphMode::kUnicode);
  choose_all(choice, screen.machine.video);
  for (auto _ : state) choose_all(choice, screen.machine.video);
}
BENCHMARK(BM_GlyphChoiceSameGlyphs)->Unit(benchmark::kMicrosecond);

void BM_ScreenPicture(benchmark::State& state) {
  LoadedScreen screen;
  const console::ConsoleFont* font = console::base_font(16);
  for (auto _ : state) benchmark::DoNotOptimize(console::draw_screen(screen.machine, *font));
}
BENCHMARK(BM_ScreenPicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
