// The window console: shows the emulated PC's text screen in a window of its own through SDL2,
// every cell drawn from the character generator in the colours of the attribute mapping and the
// DAC, with blinking characters, the hardware cursor in its shape and the mouse driver's own text
// pointer (the window system's pointer is hidden over the window). It turns the window's keys and
// typed text into BIOS keystrokes in the keyboard buffer and its mouse reports into events of the
// mouse driver. The picture is enlarged by a whole factor and letterboxed when the window is
// resized; Alt-Enter switches to full screen and back; F12 saves a picture of the screen in the
// current directory; closing the window is F7, given until the program has ended. It redraws only
// what changed and sleeps while nothing is due. SDL2 is loaded when the first window opens; the
// console never interprets a keystroke for the program.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "console/window/scaled_copy.h"
#include "console/window/window_frame.h"
#include "console/window/window_keys.h"
#include "console/window/window_layout.h"
#include "pc/console.h"
#include "pc/machine.h"

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;
struct SDL_KeyboardEvent;

namespace console {

namespace sdl {
struct Library;
}

class WindowConsole : public pc::Console {
 public:
  // Throws std::runtime_error with a message for the user when no window can be opened: no
  // display (DISPLAY and WAYLAND_DISPLAY unset, or the display refused), no SDL2, no font.
  explicit WindowConsole(pc::Machine& machine);
  ~WindowConsole() override;
  WindowConsole(const WindowConsole&) = delete;
  WindowConsole& operator=(const WindowConsole&) = delete;

  void pump(int max_wait) override;
  void present() override;
  int32_t clock() override;
  void beep(int tone, int duration) override;

  // Frames put on the window so far: presents that changed what it shows.
  uint64_t frames_shown() const { return frames_; }

 private:
  using Clock = std::chrono::steady_clock;
  // Handles one event; true when it was input for the machine (a key, a mouse report, the close).
  bool handle(const SDL_Event& event);
  bool handle_key(const SDL_KeyboardEvent& key);
  bool handle_text(const char* utf8);
  // A chord held back to see whether text for its key follows is given now.
  void settle_chord();
  void deliver(pc::Keystroke k);
  bool handle_mouse(const SDL_Event& event);
  void handle_window(const SDL_Event& event);
  // While the window is being closed: F7 into an empty keyboard buffer; true when one went in.
  bool give_close_key();
  void toggle_fullscreen();
  void take_screenshot();
  void end_note_when_due(Clock::time_point now);
  bool blink_on(Clock::time_point now) const;
  Clock::time_point next_blink_change(Clock::time_point now) const;
  // Puts the whole picture (and the black border around it) on the window again.
  void show_everything();
  bool take_surface();

  pc::Machine& machine_;
  const sdl::Library& sdl_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's pixels; null until taken (again, after a resize)
  PixelFormat format_;
  WindowFrame frame_;
  Layout layout_;
  bool whole_window_ = true;     // the next present draws everything and puts it on the window
  bool exposed_ = false;         // the next present puts all the surface's pixels on the window again
  bool pointer_in_window_ = false;
  // The press just handled: a chord not yet given, or the character of a key already given that the
  // window system also sends as text (which is then no second key).
  std::optional<WindowKeyPress> pending_chord_;
  char32_t text_of_press_ = 0;
  bool closing_ = false;
  int close_keys_ = 0;
  uint64_t frames_ = 0;
  Clock::time_point blink_epoch_ = Clock::now();
  std::optional<Clock::time_point> note_until_;  // when the note in the title goes
};

}  // namespace console
