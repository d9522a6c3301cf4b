// The window console: its layout (whole-factor enlargement, letterbox, points back to the picture),
// its frame that redraws only what changed and shows exactly the pixels of the screen's picture,
// the enlarging copy into a window's pixel formats, the mouse in virtual units, the meaning of its
// key presses; and the console itself on SDL's offscreen driver, with events put into SDL's queue:
// chords, AltGr and keypad text, the close that gives F7, the mouse, frames that come only when
// something changed, read back from the window's own pixels, and the EGA's window of 640 x 350.
#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "console/picture/screen_picture.h"
#include "console/window/scaled_copy.h"
#include "console/window/window_console.h"
#include "console/window/window_frame.h"
#include "console/window/window_keys.h"
#include "console/window/window_layout.h"
#include "console/window/window_mouse.h"
#include "pc/machine.h"

namespace {

using console::Layout;
using console::PixelRect;
using console::Size;

// This is 80 x 25 cells of 8 x 16 pixels. The layout and mouse tests measure against it; the EGA
// cases give their own height of 350.
constexpr Size kPicture{640, 400};

TEST(WindowLayout, TheLargestWholeFactorThatFitsCentred) {
  struct Case {
    Size window;
    Layout expected;
  };
  // The factor is the smaller of the two whole quotients, and half of what is left over goes on
  // each side. For 1920 x 1080, 1920 / 640 gives 3 and 1080 / 400 gives 2, so the factor is 2 and
  // the margins are (1920 - 1280) / 2 = 320 and (1080 - 800) / 2 = 140. For 600 x 300 the
  // quotients are 0, yet the factor stays at 1 and the margins at 0 rather than going negative.
  const Case cases[] = {
      {{640, 400}, {1, 0, 0}},       {{1280, 800}, {2, 0, 0}},     {{1300, 820}, {2, 10, 10}},
      {{800, 560}, {1, 80, 80}},     {{1920, 1080}, {2, 320, 140}}, {{2000, 400}, {1, 680, 0}},
      {{3840, 2160}, {5, 320, 80}},  {{600, 300}, {1, 0, 0}},  // smaller than the picture: its top left
  };
  for (const Case& c : cases)
    EXPECT_EQ(console::fit(c.window, kPicture), c.expected) << c.window.width << "x" << c.window.height;
  // The last argument caps the factor: 2160 / 400 would allow 5 here, as in the table above, but
  // the answer stops at 3.
  EXPECT_EQ(console::fitting_scale({3840, 2160}, kPicture, 3), 3) << "a new window starts at 3x at most";
  EXPECT_EQ(console::fitting_scale({1024, 768}, kPicture, 3), 1);
  EXPECT_EQ(console::fitting_scale({1024, 768}, {640, 350}, 3), 1) << "an EGA screen";
  EXPECT_EQ(console::fitting_scale({1300, 720}, {640, 350}, 3), 2);
}

TEST(WindowLayout, APointOfTheWindowAsAPixelOfThePicture) {
  const Layout layout{2, 10, 10};
  struct Case {
    int x, y;
    console::PicturePoint expected;
  };
  // A point outside the picture still gets the nearest pixel, with the flag false. Column 1289
  // gives (1289 - 10) / 2 = 639, the last one inside; 1290 would give 640 and is held at 639.
  // Column 9 matters because (9 - 10) / 2 also comes to 0 in C++, so the quotient alone cannot
  // tell that the point lies outside.
  const Case cases[] = {
      {10, 10, {0, 0, true}},      {11, 11, {0, 0, true}},        {12, 10, {1, 0, true}},
      {1289, 809, {639, 399, true}}, {9, 10, {0, 0, false}},      {1290, 10, {639, 0, false}},
      {-100, 500, {0, 245, false}},  {700, 2000, {345, 399, false}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(console::picture_point(layout, kPicture, c.x, c.y), c.expected) << c.x << "," << c.y;
}

// A machine with a few cells of its own and the mouse pointer shown at row 5, column 10.
class FrameTest : public ::testing::Test {
 protected:
  FrameTest() {
    machine.video.set_cell(0, 0, {'A', 0x1E});
    machine.video.set_cursor(2, 3);
    machine.mouse.set_installed(true);
    machine.mouse.reset();
    // The first mask keeps bits of the cell's character and attribute, the second is then
    // exclusive-ored in: the cell keeps its background and shows character 7 with foreground 0x0F.
    machine.mouse.set_text_pointer(0xF000, 0x0F07);
    machine.mouse.move_to_cell(5, 10);
    machine.mouse.show();
  }
  // Both columns are inclusive, so cells(3, 5, 9) is {40, 48, 40, 16}: five cells of 8 pixels
  // starting at x = 40. The height of 16 fits the 400-line screen only, not the EGA's rows of 14.
  static PixelRect cells(int row, int first, int last) { return {first * 8, row * 16, (last - first + 1) * 8, 16}; }
  // Whether the frame's picture is the screen's picture, pixel for pixel.
  bool as_picture() const {
    // The reference is drawn from scratch each time, so a cell that an update failed to redraw
    // shows up as a difference. It uses the 16-row font, which is why the EGA test makes its own
    // comparison.
    return frame.picture().rgb == console::draw_screen(machine, *console::base_font(16)).rgb;
  }
  pc::Machine machine;
  console::WindowFrame frame;
};

TEST_F(FrameTest, TheFirstUpdateDrawsEverythingAndLaterOnesOnlyTheCellsThatChanged) {
  // The second argument says whether the mouse pointer is drawn, the third whether blinking
  // characters are in their lit phase. The result is a reference, kept here as a pointer so that
  // it can be set again after a later update.
  const console::WindowFrame::Changes* changes = &frame.update(machine, true, true);
  EXPECT_TRUE(changes->everything);
  EXPECT_TRUE(as_picture());
  EXPECT_TRUE(frame.update(machine, true, true).none()) << "nothing changed";

  machine.video.set_cell(3, 5, {'x', 0x1F});
  machine.video.set_cell(3, 9, {'y', 0x1F});
  machine.video.set_cell(7, 0, {'z', 0x1F});
  changes = &frame.update(machine, true, true);
  EXPECT_FALSE(changes->everything);
  // Columns 5 and 9 of row 3 come back as a single rectangle that also covers the unchanged cells
  // 6 to 8; row 7 gets a rectangle of its own.
  EXPECT_EQ(changes->rows, (std::vector<PixelRect>{cells(3, 5, 9), cells(7, 0, 0)})) << "one span a row";
  EXPECT_TRUE(as_picture());

  machine.video.set_cell(3, 5, {'x', 0x1F});  // written again, unchanged
  EXPECT_TRUE(frame.update(machine, true, true).none());

  machine.mouse.move_to_cell(5, 12);
  // A move changes two cells, the one the pointer left and the one it reached. Both must be
  // redrawn or the old pointer would stay behind, so the span runs from column 10 to column 12.
  EXPECT_EQ(frame.update(machine, true, true).rows, (std::vector<PixelRect>{cells(5, 10, 12)})) << "the pointer moved";
  machine.video.set_cursor(2, 4);
  EXPECT_EQ(frame.update(machine, true, true).rows, (std::vector<PixelRect>{cells(2, 3, 4)})) << "the cursor moved";
  machine.video.set_cursor_shape(0, 7);
  EXPECT_EQ(frame.update(machine, true, true).rows, (std::vector<PixelRect>{cells(2, 4, 4)})) << "its shape changed";
  EXPECT_TRUE(as_picture());

  EXPECT_EQ(frame.update(machine, false, true).rows, (std::vector<PixelRect>{cells(5, 12, 12)}))
      << "the pointer taken off";
  // A palette entry may colour cells anywhere on the screen, so comparing cells is not enough and
  // the whole picture is drawn again. The same holds for a glyph below, even though this test puts
  // no Q on the screen.
  machine.video.set_dac(1, {10, 20, 30});
  EXPECT_TRUE(frame.update(machine, true, true).everything) << "the palette changed";
  EXPECT_TRUE(as_picture());
  machine.video.load_glyph('Q', {});
  EXPECT_TRUE(frame.update(machine, true, true).everything) << "the character generator changed";
  // After this the next update counts as a full one although nothing on the machine has changed.
  frame.invalidate();
  EXPECT_TRUE(frame.update(machine, true, true).everything);
}

TEST_F(FrameTest, ABlinkingCharacterIsDrawnAgainInEachPhaseAndNothingElse) {
  // The first update draws everything, so it has to be out of the way before the later ones can be
  // checked for single cells.
  frame.update(machine, true, true);
  EXPECT_FALSE(frame.blinking_shown());
  EXPECT_TRUE(frame.update(machine, true, false).none()) << "no blinking cell: the phase changes nothing";
  // Bit 7 of the attribute makes the character blink; the rest, 0x1E, is the same yellow on blue
  // that the fixture uses.
  machine.video.set_cell(9, 30, {'B', 0x9E});
  frame.update(machine, true, true);
  EXPECT_TRUE(frame.blinking_shown());
  EXPECT_EQ(frame.update(machine, true, false).rows, (std::vector<PixelRect>{cells(9, 30, 30)}));
  EXPECT_EQ(frame.update(machine, true, true).rows, (std::vector<PixelRect>{cells(9, 30, 30)}));
  EXPECT_TRUE(as_picture()) << "the lit phase is the screenshot's";
}

TEST_F(FrameTest, AnEgaScreenIsFourteenRowsACell) {
  frame.update(machine, true, true);
  // The new cell height moves every row below the first, so no list of changed cells would do. The
  // picture becomes 25 rows of 14 lines, 350 in all.
  machine.video.set_display(0x04, 0x03);
  EXPECT_TRUE(frame.update(machine, true, true).everything);
  EXPECT_EQ(frame.picture().height, 350);
  EXPECT_EQ(frame.picture().rgb, console::draw_screen(machine, *console::base_font(14)).rgb);
}

TEST(ScaledCopy, EachPicturePixelASquareInTheWindowsFormat) {
  console::Picture picture;
  picture.width = 2, picture.height = 2;
  // Three bytes a pixel, row by row: red and green above, blue and white below. The colours of
  // each case follow the same order.
  picture.rgb = {255, 0, 0, /**/ 0, 255, 0, /**/ 0, 0, 255, /**/ 255, 255, 255};
  struct Case {
    const char* what;
    console::PixelFormat format;
    std::vector<uint32_t> colours;  // red, green, blue, white as the format stores them
  };
  // A format gives its bytes a pixel, then how many low bits each of red, green and blue loses,
  // then how far each is shifted left, then bits set in every pixel. In RGB565, green 255 loses 2
  // bits and becomes 63, and 63 << 5 is 0x07E0; red 255 loses 3 and becomes 31, and 31 << 11 is
  // 0xF800.
  const Case cases[] = {
      {"XRGB8888", {4, 0, 0, 0, 16, 8, 0, 0}, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}},
      {"ARGB8888", {4, 0, 0, 0, 16, 8, 0, 0xFF000000}, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
      {"RGB565", {2, 3, 2, 3, 11, 5, 0, 0}, {0xF800, 0x07E0, 0x001F, 0xFFFF}},
  };
  for (const Case& c : cases) {
    // A window of 7 x 6 pixels, the picture at 3x from (1, 0).
    const int bytes = c.format.bytes, pitch = 7 * bytes + 4;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(pitch) * 6, 0xAB);
    const console::PixelTarget target{pixels.data(), pitch, {7, 6}, c.format};
    const PixelRect written = console::copy_scaled(picture, {0, 0, 2, 2}, {3, 1, 0}, target);
    EXPECT_EQ(written, (PixelRect{1, 0, 6, 6})) << c.what;
    // Reads a pixel by its bytes, since a row need not start at an aligned address. A 2-byte pixel
    // fills the low half of the zeroed value, which supposes a little-endian machine.
    auto at = [&](int x, int y) {
      uint32_t v = 0;
      std::memcpy(&v, &pixels[static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * bytes], bytes);
      return v;
    };
    // Each picture pixel covers 3 x 3 window pixels. At (5, 4) the row is 4 / 3 = 1 and the column
    // (5 - 1) / 3 = 1, so the index is 1 * 2 + 1 = 3, white.
    for (int y = 0; y < 6; ++y)
      for (int x = 1; x < 7; ++x)
        EXPECT_EQ(at(x, y), c.colours[static_cast<std::size_t>((y / 3) * 2 + (x - 1) / 3)]) << c.what << " " << x << "," << y;
    const uint32_t untouched = bytes == 2 ? 0xABAB : 0xABABABAB;
    for (int y = 0; y < 6; ++y) EXPECT_EQ(at(0, y), untouched) << c.what << ": left of the picture";

    // One pixel of the picture, and a part that falls partly outside the window.
    std::fill(pixels.begin(), pixels.end(), 0xAB);
    // Pixel (1, 1) starts at 1 + 1 * 3 = 4 across and 0 + 1 * 3 = 3 down. Window pixel (3, 3)
    // belongs to its left neighbour, which was not asked for and must keep the fill.
    EXPECT_EQ(console::copy_scaled(picture, {1, 1, 1, 1}, {3, 1, 0}, target), (PixelRect{4, 3, 3, 3}));
    EXPECT_EQ(at(4, 3), c.colours[3]);
    EXPECT_EQ(at(3, 3), untouched);
    // From (4, 2) the enlarged picture would reach to column 10 and row 8. The window ends at 7
    // and 6, so the rectangle returned is cut to 3 x 4, the part really written.
    EXPECT_EQ(console::copy_scaled(picture, {0, 0, 2, 2}, {3, 4, 2}, target), (PixelRect{4, 2, 3, 4}));
  }
}

TEST(WindowMouse, ReportsMoveThePointerInVirtualUnitsAndPressOnlyOnTheScreen) {
  pc::MouseDriver mouse;
  mouse.set_installed(true);
  mouse.reset();
  const Layout twice{2, 10, 20};
  struct Case {
    const char* what;
    console::MouseReport report;
    int x, y, presses;
  };
  const Case cases[] = {
      {"1 unit a pixel across, half one down", {console::MouseReport::kMove, 10 + 2 * 100, 20 + 2 * 51, 0}, 100, 25, 0},
      {"a press of the left button", {console::MouseReport::kPress, 10 + 2 * 16, 20 + 2 * 32, SDL_BUTTON_LEFT}, 16, 16, 1},
      {"on the border: at the edge, and no press", {console::MouseReport::kPress, 5, 2000, SDL_BUTTON_LEFT}, 0, 199, 0},
      {"the last pixel", {console::MouseReport::kMove, 10 + 2 * 639 + 1, 20 + 2 * 399 + 1, 0}, 639, 199, 0},
  };
  // The cases share one driver and depend on their order: the left button pressed in the second is
  // never released here and is still down after the loop.
  for (const Case& c : cases) {
    console::feed_window_mouse(mouse, twice, kPicture, c.report);
    EXPECT_EQ(mouse.position().x, c.x) << c.what;
    EXPECT_EQ(mouse.position().y, c.y) << c.what;
    // Asking for the presses also clears their count, so each case sees only its own: the press of
    // the second case is no longer counted in the third.
    EXPECT_EQ(mouse.presses(0).count, c.presses) << c.what;
  }
  console::feed_window_mouse(mouse, twice, kPicture, {console::MouseReport::kPress, 50, 50, SDL_BUTTON_RIGHT});
  console::feed_window_mouse(mouse, twice, kPicture, {console::MouseReport::kPress, 50, 50, SDL_BUTTON_MIDDLE});
  // The extra button has no bit in the driver's state, so the sum below stays at left 1, right 2
  // and middle 4.
  console::feed_window_mouse(mouse, twice, kPicture, {console::MouseReport::kPress, 50, 50, SDL_BUTTON_X1});
  EXPECT_EQ(mouse.position().buttons, 1 | 2 | 4) << "left still down from before; right and middle";
  // Point (0, 0) lies outside the picture, which starts at (10, 20). Were the release dropped
  // there, a button let go on the border would stay down for the program.
  console::feed_window_mouse(mouse, twice, kPicture, {console::MouseReport::kRelease, 0, 0, SDL_BUTTON_LEFT});
  EXPECT_EQ(mouse.position().buttons, 2 | 4) << "a release counts on the border too";
}

TEST(WindowKeys, PressesNamedForTheKeyTable) {
  using K = console::WindowKeyPress;
  // The other members keep their defaults, so comparing with such a press also checks that it
  // carries no keystroke and no text.
  auto only = [](K::Kind kind) {
    K press;
    press.kind = kind;
    return press;
  };
  struct Case {
    const char* what;
    SDL_Keycode sym;
    uint16_t mod;
    K expected;
  };
  const pc::Keystroke plus{'+', 0x4E};
  // After the kind and the keystroke comes the character whose text event belongs to this same
  // press and must not count as a second key. The last flag marks a right Alt, where text that
  // follows may replace the chord. Alt-comma has no keystroke but still names its comma, so that
  // the text is dropped as well.
  const Case cases[] = {
      {"F2", SDLK_F2, KMOD_NONE, {K::kKeystroke, pc::Keystroke{0, 0x3C}}},
      {"Shift-F12 is a key", SDLK_F12, KMOD_LSHIFT, {K::kKeystroke, pc::Keystroke{0, 0x88}}},
      {"Esc, no wait", SDLK_ESCAPE, KMOD_NONE, {K::kKeystroke, pc::Keystroke{0x1B, 0x01}}},
      {"Ctrl-Enter", SDLK_RETURN, KMOD_RCTRL, {K::kKeystroke, pc::Keystroke{0x0A, 0x1C}}},
      {"keypad Enter", SDLK_KP_ENTER, KMOD_NONE, {K::kKeystroke, pc::Keystroke{0x0D, 0xE0}}},
      {"the grey +, whose text is the press", SDLK_KP_PLUS, KMOD_NONE, {K::kKeystroke, plus, U'+'}},
      {"keypad 8 with NumLock", SDLK_KP_8, KMOD_NUM, {K::kKeystroke, pc::Keystroke{'8', 0x48}, U'8'}},
      {"keypad 8 without NumLock is Up", SDLK_KP_8, KMOD_NONE, {K::kKeystroke, pc::Keystroke{0, 0x48}}},
      {"keypad 5 without NumLock", SDLK_KP_5, KMOD_NONE, only(K::kNothing)},
      {"Ctrl-PgUp", SDLK_PAGEUP, KMOD_LCTRL, {K::kKeystroke, pc::Keystroke{0, 0x84}}},
      {"Ctrl-PrtSc", SDLK_PRINTSCREEN, KMOD_LCTRL, {K::kKeystroke, pc::Keystroke{0, 0x72}}},
      {"Ctrl-Up is no key of the program's", SDLK_UP, KMOD_LCTRL, only(K::kNothing)},
      {"a letter comes as text", SDLK_a, KMOD_LSHIFT, only(K::kNothing)},
      {"Alt-A", SDLK_a, KMOD_LALT, {K::kChord, pc::Keystroke{0, 0x1E}, U'a'}},
      {"Ctrl-A", SDLK_a, KMOD_LCTRL, {K::kChord, pc::Keystroke{0x01, 0x1E}, U'a'}},
      {"right Alt may be AltGr", SDLK_q, KMOD_RALT, {K::kChord, pc::Keystroke{0, 0x10}, U'q', true}},
      {"Alt-comma types nothing, nor its text", SDLK_COMMA, KMOD_LALT, {K::kChord, std::nullopt, U','}},
      {"Ctrl with Shift alone", SDLK_LSHIFT, KMOD_LCTRL, only(K::kNothing)},
      {"Ctrl-Pause is Ctrl-Break", SDLK_PAUSE, KMOD_LCTRL, only(K::kBreak)},
      {"Ctrl-C is Ctrl-Break, as in the terminal", SDLK_c, KMOD_RCTRL, only(K::kBreak)},
      {"Alt-Enter: full screen", SDLK_RETURN, KMOD_LALT, only(K::kFullScreen)},
      {"F12: a screenshot", SDLK_F12, KMOD_NONE, only(K::kScreenshot)},
  };
  for (const Case& c : cases) EXPECT_EQ(console::window_key_press(c.sym, c.mod), c.expected) << c.what;
}

TEST(WindowKeys, TypedTextInCodePage437) {
  // Characters that a key types carry that key's scan code, while é has its code 0x82 and scan
  // code 0. The euro sign is not in the code page and gives an empty entry, which keeps the
  // results in step with the characters.
  EXPECT_EQ(console::typed_text("aZ é€"),
            (std::vector<std::optional<pc::Keystroke>>{pc::Keystroke{'a', 0x1E}, pc::Keystroke{'Z', 0x2C},
                                                        pc::Keystroke{' ', 0x39}, pc::Keystroke{0x82, 0},
                                                        std::nullopt}));
}

// The console on SDL's offscreen driver: a window of memory, events put into SDL's queue as the
// window system would send them, and the window's pixels read back through SDL.
class WindowConsoleTest : public ::testing::Test {
 protected:
  // SDL picks its video driver when video starts, so the variable must be set before the first
  // console is made.
  static void SetUpTestSuite() { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
  // SDL copies the event into its queue, so callers may change theirs and push it again. A failed
  // assertion leaves only this function; the test itself goes on.
  static void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
  static void key(SDL_Keycode sym, uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    push(e);
    e.type = SDL_KEYUP;
    push(e);
  }
  // The text goes between key down and key up, the order in which the console has to match a press
  // with the text it produced.
  static void key_with_text(SDL_Keycode sym, uint16_t mod, const char* text) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    push(e);
    text_input(text);
    e.type = SDL_KEYUP;
    push(e);
  }
  static void text_input(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event starts zeroed and the last byte is never written, so the text is always
    // terminated; a longer one would be cut.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    push(e);
  }
  static void window_event(uint8_t what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    push(e);
  }
  // Empties the keyboard buffer as it reads, so each check sees only the keys that came since the
  // one before.
  std::vector<pc::Keystroke> keys() {
    std::vector<pc::Keystroke> out;
    while (auto k = machine.bios.pop_key()) out.push_back(*k);
    return out;
  }
  // The colour of a pixel of the window (the only one there is) as SDL holds it, in 8-bit red,
  // green and blue.
  static SDL_Window* the_window() {
    SDL_Window* window = nullptr;
    // The test is not told the window's id, so ids are tried upwards from 1; the result is null
    // when no console is open.
    for (Uint32 id = 1; window == nullptr && id < 1000; ++id) window = SDL_GetWindowFromID(id);
    return window;
  }
  static std::array<uint8_t, 3> window_pixel(int x, int y) {
    SDL_Window* window = the_window();
    if (window == nullptr) return {};
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    uint32_t v = 0;
    // The pitch counts bytes, not pixels, and may exceed the width of a row, so the address is
    // worked out in bytes.
    std::memcpy(&v, static_cast<uint8_t*>(surface->pixels) + y * surface->pitch + x * surface->format->BytesPerPixel,
                surface->format->BytesPerPixel);
    std::array<uint8_t, 3> rgb{};
    SDL_GetRGB(v, surface->format, &rgb[0], &rgb[1], &rgb[2]);
    return rgb;
  }

  // New for each test, and it outlives the console, which is a local of the test and works on this
  // machine.
  pc::Machine machine;
};

TEST_F(WindowConsoleTest, KeysChordsAndTextReachTheKeyboardBufferOnceEach) {
  // The console comes before the events, since SDL's queue takes them only once SDL has been
  // started.
  console::WindowConsole window(machine);
  key_with_text(SDLK_a, KMOD_LALT, "a");              // Alt-A: the text is the chord's own
  key_with_text(SDLK_q, KMOD_RALT, "@");              // AltGr-Q types @
  key_with_text(SDLK_KP_PLUS, KMOD_NONE, "+");        // the grey + and its text: one key
  key_with_text(SDLK_z, KMOD_LSHIFT, "Z");            // a letter: its text
  key(SDLK_e, KMOD_LCTRL);                            // Ctrl-E: no text comes
  text_input("ë€");                                   // a character outside code page 437 is no key
  key(SDLK_RETURN, KMOD_LCTRL);
  window.pump(0);
  // AltGr-Q leaves only @, with no trace of the chord {0, 0x10} that its key press alone would
  // give, and the euro sign leaves nothing.
  EXPECT_EQ(keys(), (std::vector<pc::Keystroke>{{0, 0x1E}, {'@', 0x03}, {'+', 0x4E}, {'Z', 0x2C}, {0x05, 0x12},
                                                {0x89, 0}, {0x0A, 0x1C}}));
  key(SDLK_PAUSE, KMOD_LCTRL);
  window.pump(0);
  EXPECT_TRUE(machine.bios.take_break());
  // Full screen and a screenshot (into a directory of the test's own) are the window's, no keys.
  const std::filesystem::path here = std::filesystem::current_path();
  // The process id keeps runs at the same time apart. The screenshot goes to the current
  // directory, so the test moves into this one, and moves back before removing it.
  const std::filesystem::path pictures = std::filesystem::temp_directory_path() / ("kestrova-window-" + std::to_string(getpid()));
  std::filesystem::create_directories(pictures);
  std::filesystem::current_path(pictures);
  key(SDLK_RETURN, KMOD_LALT);
  key(SDLK_F12, KMOD_NONE);
  window.pump(0);
  EXPECT_TRUE(keys().empty());
  EXPECT_TRUE(std::filesystem::exists("kestrova-1.png"));
  std::filesystem::current_path(here);
  std::filesystem::remove_all(pictures);
}

TEST_F(WindowConsoleTest, ClosingGivesF7WhenTheKeyboardBufferIsEmptyUntilTheProgramHasEnded) {
  console::WindowConsole window(machine);
  const pc::Keystroke f7{0, 0x41};
  window_event(SDL_WINDOWEVENT_CLOSE);
  window.pump(0);
  EXPECT_EQ(keys(), std::vector<pc::Keystroke>{f7});
  machine.bios.push_key({'x', 0x2D});
  window.pump(0);
  EXPECT_EQ(keys(), (std::vector<pc::Keystroke>{{'x', 0x2D}})) << "no F7 while a key waits";
  // One F7 was already given above, and the pump that found a key waiting used none up, so 15 of
  // the 16 are left. The loop pumps 40 times, well past that, and empties the buffer each time so
  // that only the limit can stop them.
  int given = 0;
  for (int i = 0; i < 40; ++i) {
    window.pump(0);
    given += static_cast<int>(keys().size());
  }
  EXPECT_EQ(given, 15) << "16 F7 at most, in case a screen never leaves on it";
}

TEST_F(WindowConsoleTest, MouseReportsGoToTheDriverAndItsPointerShowsOnlyOverTheWindow) {
  console::WindowConsole window(machine);
  machine.mouse.reset();
  machine.mouse.set_text_pointer(0xF000, 0x0FDB);  // a full block in bright white
  machine.mouse.show();
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  // The window is at 1x without a border here, so pixel (100, 50) is unit 100 across and 50 / 2 =
  // 25 down, in the cell at column 12, row 3.
  e.motion.x = 100, e.motion.y = 50;
  push(e);
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.x = 100, e.button.y = 50, e.button.button = SDL_BUTTON_LEFT;
  push(e);
  window.pump(0);
  EXPECT_EQ(machine.mouse.position().x, 100);
  EXPECT_EQ(machine.mouse.position().y, 25);
  EXPECT_EQ(machine.mouse.presses(0).count, 1);
  window.present();
  const std::array<uint8_t, 3> white{255, 255, 255}, black{0, 0, 0};
  EXPECT_EQ(window_pixel(100, 50), white) << "the driver's pointer over its cell";
  window_event(SDL_WINDOWEVENT_LEAVE);
  // No present() follows: the pump itself must show the cell without the pointer. Entering again
  // brings the pointer back at the same place, with no new motion.
  window.pump(0);
  EXPECT_EQ(window_pixel(100, 50), black) << "the window system's pointer left: the cell as it is";
  window_event(SDL_WINDOWEVENT_ENTER);
  window.pump(0);
  EXPECT_EQ(window_pixel(100, 50), white);
}

TEST_F(WindowConsoleTest, AFrameIsShownOnlyWhenSomethingChanged) {
  console::WindowConsole window(machine);
  window.pump(0);  // what the window system says of a new window
  window.present();
  const uint64_t first = window.frames_shown();
  EXPECT_GE(first, 1u);
  window.present();
  window.pump(0);
  EXPECT_EQ(window.frames_shown(), first) << "nothing changed";
  machine.video.set_cell(0, 0, {'A', 0x1F});
  window.present();
  EXPECT_EQ(window.frames_shown(), first + 1);
  // Column 7 of this cell is background beside the A, and attribute 0x1F has background colour 1.
  // Its blue is level 42 of 63 in the palette, and 42 * 255 / 63 = 170.
  EXPECT_EQ(window_pixel(7, 1), (std::array<uint8_t, 3>{0, 0, 170})) << "the cell's blue";
  window_event(SDL_WINDOWEVENT_EXPOSED);
  window.pump(0);
  EXPECT_EQ(window.frames_shown(), first + 2) << "an exposed window is shown whole again";
}

TEST_F(WindowConsoleTest, WhileItWaitsABlinkingCharacterIsShownInItsNextPhase) {
  console::WindowConsole window(machine);
  window.pump(0);
  window.present();
  const uint64_t first = window.frames_shown();
  // The argument counts hundredths of a second. A phase lasts 16 / 70 s, about 229 ms, so a wait
  // of 300 ms must meet at least one change of phase.
  window.pump(30);  // 300 ms, longer than a phase of 16 frames of 70 a second
  EXPECT_EQ(window.frames_shown(), first) << "nothing blinks: the wait shows nothing";
  machine.video.set_cell(3, 3, {'B', 0x9F});
  window.present();
  window.pump(30);
  // present() accounts for one frame, so anything beyond first + 1 was shown by the wait itself.
  // The check is not for an exact number because 300 ms may hold one change of phase or two.
  EXPECT_GT(window.frames_shown(), first + 1) << "the blinking character's other phase";
}

TEST_F(WindowConsoleTest, AnEgaScreenIsAWindowOf640By350) {
  // Set before the console is made, so that the window opens at the EGA's size.
  machine.video.set_display(0x04, 0x03);
  machine.video.set_cell(24, 79, {0xDB, 0x1E});  // a full block in yellow in the last cell
  console::WindowConsole window(machine);
  window.pump(0);
  window.present();
  int width = 0, height = 0;
  SDL_GetWindowSize(the_window(), &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 350);
  const console::Picture screen = console::draw_screen(machine, *console::base_font(14));
  // These are the edges of the first and last cells: the last one starts at 79 * 8 = 632 across
  // and 24 * 14 = 336 down, and ends at (639, 349).
  for (int y : {0, 336, 349})
    for (int x : {0, 632, 639}) {
      const uint8_t* want = screen.pixel(x, y);
      EXPECT_EQ(window_pixel(x, y), (std::array<uint8_t, 3>{want[0], want[1], want[2]})) << x << "," << y;
    }
  // A fixed colour, because the comparison above would also hold if the drawing and the window
  // were wrong in the same way.
  EXPECT_EQ(window_pixel(639, 349), (std::array<uint8_t, 3>{255, 255, 85})) << "the last cell's block";
}

TEST_F(WindowConsoleTest, WithoutADisplayTheWindowSaysSo) {
  unsetenv("SDL_VIDEODRIVER");
  const char* display = std::getenv("DISPLAY");
  // Copied before the variable is removed, since the pointer from getenv need not stay valid after
  // that.
  const std::string saved = display != nullptr ? display : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  try {
    console::WindowConsole window(machine);
    ADD_FAILURE() << "a window without a display";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "cannot open a window: there is no display (DISPLAY and WAYLAND_DISPLAY are not set)");
  }
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
  // SetUpTestSuite runs once for the whole suite, so a test that runs after this one, as in a
  // shuffled order, needs the driver put back here.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
}

}  // namespace
