// The window console's life cycle, event pump, presentation, clock and bell.
#include "console/window/window_console.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "console/picture/screenshot.h"
#include "console/time_of_day.h"
#include "console/window/sdl_library.h"
#include "console/window/window_mouse.h"
#include "pc/code_page_437.h"
#include "pc/keystroke.h"

namespace console {

namespace {

constexpr const char* kTitle = "Kestrova";
// The largest enlargement a new window starts with, where the display has room for it.
constexpr int kLargestStartScale = 3;
// A blinking character shows for 16 frames of the VGA's 70 a second and is dark for 16.
constexpr auto kBlinkPhase = std::chrono::microseconds(16 * 1'000'000 / 70);
// How long the note that says where a screenshot went stays in the title.
constexpr auto kNoteTime = std::chrono::seconds(3);
// Closing gives F7 this many times at most: every screen of the program leaves on it, and one that
// did not would otherwise be given it for ever.
constexpr int kMostCloseKeys = 16;

bool is_set(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0';
}

// The video drivers of the displays the environment names, X first (a Wayland session's X server
// serves as well); never another kind (a console's frame buffer), which would take the screen over.
// SDL's own SDL_VIDEODRIVER, where a user sets it, is taken as it is.
std::string display_drivers() {
  if (is_set("SDL_VIDEODRIVER")) return std::getenv("SDL_VIDEODRIVER");
  std::string drivers;
  if (is_set("DISPLAY")) drivers = "x11";
  if (is_set("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
  return drivers;
}

std::string display_named() {
  std::string names;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') continue;
    names += (names.empty() ? "" : ", ") + std::string(name) + "=" + value;
  }
  return names;
}

// SDL, once it is known that a window can be shown: on a display, with the screen's font.
const sdl::Library& library_for(const pc::TextAdapter& video) {
  if (display_drivers().empty())
    throw std::runtime_error("cannot open a window: there is no display (DISPLAY and WAYLAND_DISPLAY are not set)");
  std::string why;
  if (base_font(video.character_height(), &why) == nullptr) throw std::runtime_error(why);
  const sdl::Library* library = sdl::library(&why);
  if (library == nullptr) throw std::runtime_error("cannot open a window: " + why);
  return *library;
}

PixelFormat pixel_format(const SDL_PixelFormat& f) {
  PixelFormat format;
  format.bytes = f.BytesPerPixel;
  format.red_loss = f.Rloss, format.green_loss = f.Gloss, format.blue_loss = f.Bloss;
  format.red_shift = f.Rshift, format.green_shift = f.Gshift, format.blue_shift = f.Bshift;
  format.fixed = f.Amask;
  return format;
}

// The size of the screen's picture: 8 pixels a cell across, the character height down.
Size screen_size(const pc::TextAdapter& video) {
  return {pc::TextAdapter::kCols * kCellWidth, pc::TextAdapter::kRows * video.character_height()};
}

int milliseconds_until(std::chrono::steady_clock::time_point when, std::chrono::steady_clock::time_point now) {
  if (when <= now) return 0;
  // Rounded up, so that the wait never ends before the time it waits for.
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(when - now).count());
}

}  // namespace

WindowConsole::WindowConsole(pc::Machine& machine) : machine_(machine), sdl_(library_for(machine.video)) {
  // The window's pixels are SDL's own shared memory with the display, never a texture of a 3D
  // driver: that keeps every pixel exact and the start free of loading one.
  sdl_.set_hint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  sdl_.set_hint(SDL_HINT_VIDEODRIVER, display_drivers().c_str());
  // Signals keep their usual meaning (SDL would turn SIGINT and SIGTERM into a close), and the
  // screen saver may come while the program waits for a key.
  sdl_.set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl_.set_hint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  sdl_.set_hint(SDL_HINT_APP_NAME, kTitle);
  if (sdl_.init(SDL_INIT_VIDEO) != 0)
    throw std::runtime_error("cannot open a window on the display (" + display_named() + "): " + sdl_.get_error());
  const Size picture = screen_size(machine.video);
  SDL_Rect usable{0, 0, picture.width, picture.height};
  if (sdl_.get_display_usable_bounds(0, &usable) != 0) usable = {0, 0, picture.width, picture.height};
  const int scale = fitting_scale({usable.w, usable.h}, picture, kLargestStartScale);
  window_ = sdl_.create_window(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, picture.width * scale,
                               picture.height * scale, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) {
    std::string error = sdl_.get_error();
    sdl_.quit();
    throw std::runtime_error("cannot open a window on the display (" + display_named() + "): " + error);
  }
  sdl_.set_window_minimum_size(window_, picture.width, picture.height);
  // Over the window the driver's text pointer is the only one.
  sdl_.show_cursor(SDL_DISABLE);
  sdl_.start_text_input();
  machine_.mouse.set_installed(true);
  layout_ = fit({picture.width * scale, picture.height * scale}, picture);
  if (sdl_.get_mouse_focus() == window_) {
    int x = 0, y = 0;
    sdl_.get_mouse_state(&x, &y);
    pointer_in_window_ = true;
    feed_window_mouse(machine_.mouse, layout_, picture, {MouseReport::kMove, x, y, 0});
  }
}

WindowConsole::~WindowConsole() {
  sdl_.destroy_window(window_);
  sdl_.quit();
}

bool WindowConsole::take_surface() {
  surface_ = sdl_.get_window_surface(window_);
  if (surface_ == nullptr) return false;
  // Displays of 8 bits a pixel (a colour map) are not served: every other one stores 2 or 4 bytes.
  if (surface_->format->BytesPerPixel != 2 && surface_->format->BytesPerPixel != 4)
    throw std::runtime_error("the display's pixels of " + std::to_string(surface_->format->BitsPerPixel) +
                             " bits cannot show the screen's colours");
  format_ = pixel_format(*surface_->format);
  whole_window_ = true;
  return true;
}

bool WindowConsole::blink_on(Clock::time_point now) const { return (now - blink_epoch_) / kBlinkPhase % 2 == 0; }

WindowConsole::Clock::time_point WindowConsole::next_blink_change(Clock::time_point now) const {
  return blink_epoch_ + ((now - blink_epoch_) / kBlinkPhase + 1) * kBlinkPhase;
}

void WindowConsole::present() {
  if (surface_ == nullptr && !take_surface()) return;
  const WindowFrame::Changes& changes = frame_.update(machine_, pointer_in_window_, blink_on(Clock::now()));
  const Picture& picture = frame_.picture();
  const PixelTarget target{static_cast<uint8_t*>(surface_->pixels), surface_->pitch, {surface_->w, surface_->h},
                           format_};
  if (changes.everything || whole_window_) {
    show_everything();
    return;
  }
  if (changes.none() && !exposed_) return;
  std::vector<SDL_Rect> rects;
  for (const PixelRect& part : changes.rows) {
    const PixelRect r = copy_scaled(picture, part, layout_, target);
    if (r.width > 0) rects.push_back({r.x, r.y, r.width, r.height});
  }
  // An exposed window gets all of its pixels again, which the surface still holds.
  const int shown = exposed_ ? sdl_.update_window_surface(window_)
                             : sdl_.update_window_surface_rects(window_, rects.data(), static_cast<int>(rects.size()));
  // A surface that went stale (the window was resized just now) is taken again, and all drawn.
  if (shown != 0) {
    if (take_surface()) show_everything();
    return;
  }
  exposed_ = false;
  ++frames_;
}

void WindowConsole::show_everything() {
  const Picture& picture = frame_.picture();
  layout_ = fit({surface_->w, surface_->h}, {picture.width, picture.height});
  sdl_.fill_rect(surface_, nullptr, format_.value(0, 0, 0));
  const PixelTarget target{static_cast<uint8_t*>(surface_->pixels), surface_->pitch, {surface_->w, surface_->h},
                           format_};
  copy_scaled(picture, {0, 0, picture.width, picture.height}, layout_, target);
  whole_window_ = false;
  exposed_ = false;
  if (sdl_.update_window_surface(window_) != 0) {
    surface_ = nullptr;
    return;
  }
  ++frames_;
}

void WindowConsole::pump(int max_wait) {
  const Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> until;
  if (max_wait != kNoLimit) until = start + std::chrono::milliseconds(std::max(max_wait, 0) * 10);
  bool arrived = give_close_key();
  for (;;) {
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> wake = until;
    auto sooner = [&wake](Clock::time_point t) { wake = wake ? std::min(*wake, t) : t; };
    if (frame_.blinking_shown()) sooner(next_blink_change(now));
    if (note_until_) sooner(*note_until_);
    // Once something arrived, only what is already there is taken, without waiting.
    const int timeout = arrived ? 0 : wake ? milliseconds_until(*wake, now) : -1;
    SDL_Event event;
    if (sdl_.wait_event_timeout(&event, timeout) == 1) {
      if (handle(event)) arrived = true;
      continue;
    }
    if (arrived) {
      settle_chord();
      return;
    }
    const Clock::time_point woke = Clock::now();
    end_note_when_due(woke);
    // A blinking character changes phase on its own; the screen is drawn again for it.
    if (frame_.blinking_shown()) present();
    if (until && woke >= *until) return;
  }
}

bool WindowConsole::handle(const SDL_Event& event) {
  // Text for a key press comes right after it, before anything else.
  if (event.type != SDL_TEXTINPUT) {
    settle_chord();
    text_of_press_ = 0;
  }
  switch (event.type) {
    case SDL_QUIT:
      closing_ = true;
      return give_close_key();
    case SDL_KEYDOWN: return handle_key(event.key);
    case SDL_TEXTINPUT: return handle_text(event.text.text);
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return handle_mouse(event);
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        closing_ = true;
        return give_close_key();
      }
      handle_window(event);
      return false;
    default: return false;
  }
}

void WindowConsole::handle_window(const SDL_Event& event) {
  switch (event.window.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED: surface_ = nullptr; break;
    case SDL_WINDOWEVENT_EXPOSED: exposed_ = true; break;
    // The driver's pointer shows only while the window system's is over the window.
    case SDL_WINDOWEVENT_ENTER: pointer_in_window_ = true; break;
    case SDL_WINDOWEVENT_LEAVE: pointer_in_window_ = false; break;
    default: return;
  }
  present();
}

bool WindowConsole::handle_mouse(const SDL_Event& event) {
  MouseReport report;
  if (event.type == SDL_MOUSEMOTION) {
    report = {MouseReport::kMove, event.motion.x, event.motion.y, 0};
  } else {
    report = {event.type == SDL_MOUSEBUTTONDOWN ? MouseReport::kPress : MouseReport::kRelease, event.button.x,
              event.button.y, event.button.button};
  }
  feed_window_mouse(machine_.mouse, layout_, screen_size(machine_.video), report);
  pointer_in_window_ = true;
  return true;
}

bool WindowConsole::give_close_key() {
  if (!closing_ || close_keys_ >= kMostCloseKeys || machine_.bios.key_waiting()) return false;
  ++close_keys_;
  return machine_.bios.push_key(pc::function_key(7));
}

void WindowConsole::toggle_fullscreen() {
  const bool full = (sdl_.get_window_flags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
  sdl_.set_window_fullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  surface_ = nullptr;
  present();
}

void WindowConsole::take_screenshot() {
  std::string error;
  const std::string name = save_numbered_screenshot(machine_, error);
  const std::string note =
      std::string(kTitle) + (name.empty() ? " - screen not saved: " + error : " - screen saved to " + name);
  sdl_.set_window_title(window_, note.c_str());
  note_until_ = Clock::now() + kNoteTime;
}

void WindowConsole::end_note_when_due(Clock::time_point now) {
  if (!note_until_ || now < *note_until_) return;
  note_until_.reset();
  sdl_.set_window_title(window_, kTitle);
}

bool WindowConsole::handle_key(const SDL_KeyboardEvent& key) {
  const WindowKeyPress press = window_key_press(key.keysym.sym, key.keysym.mod);
  switch (press.kind) {
    case WindowKeyPress::kFullScreen: toggle_fullscreen(); return false;
    case WindowKeyPress::kScreenshot: take_screenshot(); return false;
    case WindowKeyPress::kBreak: machine_.bios.signal_break(); return true;
    case WindowKeyPress::kKeystroke:
      deliver(*press.keystroke);
      text_of_press_ = press.text;
      return true;
    case WindowKeyPress::kChord: pending_chord_ = press; return true;
    case WindowKeyPress::kNothing: return false;
  }
  return false;
}

bool WindowConsole::handle_text(const char* utf8) {
  const std::u32string text = pc::utf8_to_unicode(utf8);
  auto is_press = [&text](char32_t c) {
    auto lower = [](char32_t x) { return x >= 'A' && x <= 'Z' ? x + ('a' - 'A') : x; };
    return text.size() == 1 && lower(text[0]) == lower(c);
  };
  if (pending_chord_) {
    const WindowKeyPress chord = *pending_chord_;
    pending_chord_.reset();
    if (!chord.maybe_altgr || is_press(chord.text)) {
      if (chord.keystroke) deliver(*chord.keystroke);
      return true;
    }
  } else if (text_of_press_ != 0 && is_press(text_of_press_)) {
    text_of_press_ = 0;
    return false;
  }
  for (const std::optional<pc::Keystroke>& k : typed_text(utf8)) {
    if (k) deliver(*k);
    else beep(0, 0);
  }
  return true;
}

void WindowConsole::settle_chord() {
  if (pending_chord_ && pending_chord_->keystroke) deliver(*pending_chord_->keystroke);
  pending_chord_.reset();
}

void WindowConsole::deliver(pc::Keystroke k) {
  if (!machine_.bios.push_key(k)) beep(0, 0);
}

int32_t WindowConsole::clock() { return time_of_day(); }

void WindowConsole::beep(int, int) {}

}  // namespace console
