// A helper of the window's end-to-end test, an X client of its own: it takes a picture of a window
// as the X server shows it, asks a window to close as a window manager does (WM_DELETE_WINDOW),
// tells whether the window system's pointer shows where it is now (XFIXES gives its image), and
// tells whether a picture of the window shows a picture of the screen exactly: enlarged by a whole
// factor, centred, and black around it.
//   window_check picture WINDOW OUT.png
//   window_check close WINDOW
//   window_check pointer            (prints "hidden" or "shown")
//   window_check keys KEYSYM...     (each keysym on a keycode of its own, e.g. ediaeresis)
//   window_check same WINDOW.png SCREEN.png
// Exit status 0 on success (the same pictures), 1 otherwise, with the reason on standard error.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/picture/png_file.h"
#include "console/window/window_layout.h"

namespace {

// An X request that failed: remembered, so that the command can say what it was doing.
int g_x_error = 0;
int on_x_error(Display*, XErrorEvent* event) {
  g_x_error = event->error_code;
  return 0;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "window_check: %s\n", why.c_str());
  return 1;
}

// The bits of a colour channel's mask, as 8 bits.
uint8_t channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask >> shift & 1)) ++shift;
  const unsigned long value = (pixel & mask) >> shift, top = mask >> shift;
  return static_cast<uint8_t>(value * 255 / top);
}

int picture(Display* display, Window window, const std::string& path) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return fail("no such window");
  XImage* image =
      XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width), static_cast<unsigned>(attributes.height),
                AllPlanes, ZPixmap);
  if (image == nullptr || g_x_error != 0)
    return fail("the window's picture cannot be read (X error " + std::to_string(g_x_error) +
                "; is all of the window on the screen?)");
  console::Picture p;
  p.width = attributes.width, p.height = attributes.height;
  p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      uint8_t* at = &p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3];
      at[0] = channel(pixel, image->red_mask), at[1] = channel(pixel, image->green_mask),
      at[2] = channel(pixel, image->blue_mask);
    }
  XDestroyImage(image);
  std::string error;
  return console::write_png(p, path, error) ? 0 : fail(error);
}

int close(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  if (!XSendEvent(display, window, False, NoEventMask, &event)) return fail("the close request was not sent");
  XSync(display, False);
  return g_x_error == 0 ? 0 : fail("the close request failed (X error " + std::to_string(g_x_error) + ")");
}

// The pointer is hidden when its image has no pixel that is not wholly transparent.
// Puts each keysym on a keycode the keyboard leaves unused. xdotool then types it with that
// keycode; for a character missing from the keymap it would change the keymap just before the key
// and back just after, and a client that reads the key after the change back reads another key.
int keys(Display* display, int count, char** names) {
  int low = 0, high = 0;
  XDisplayKeycodes(display, &low, &high);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &per_code);
  if (map == nullptr) return fail("cannot read the keyboard mapping");
  auto unused = [&](int code) {
    for (int i = 0; i < per_code; ++i)
      if (map[(code - low) * per_code + i] != NoSymbol) return false;
    return true;
  };
  int code = high;
  int status = 0;
  for (int n = 0; n < count && status == 0; ++n) {
    KeySym symbol = XStringToKeysym(names[n]);
    while (code >= low && !unused(code)) --code;
    if (symbol == NoSymbol) status = fail(std::string("no keysym ") + names[n]);
    else if (code < low) status = fail("no unused keycode left");
    else {
      KeySym both[2] = {symbol, symbol};
      XChangeKeyboardMapping(display, code, 2, both, 1);
      map[(code - low) * per_code] = symbol;
    }
  }
  XFree(map);
  XSync(display, False);
  if (status == 0 && g_x_error != 0) status = fail("the keyboard mapping was refused");
  return status;
}

int pointer(Display* display) {
  int event_base = 0, error_base = 0;
  if (!XFixesQueryExtension(display, &event_base, &error_base)) return fail("the X server has no XFIXES");
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  if (image == nullptr) return fail("the pointer's image cannot be read");
  bool shown = false;
  for (int i = 0; i < image->width * image->height && !shown; ++i) shown = (image->pixels[i] >> 24 & 0xFF) != 0;
  XFree(image);
  std::printf("%s\n", shown ? "shown" : "hidden");
  return 0;
}

int same(const std::string& window_path, const std::string& screen_path) {
  std::string error;
  auto window = console::read_png(window_path, error);
  if (!window) return fail(error);
  auto screen = console::read_png(screen_path, error);
  if (!screen) return fail(error);
  const console::Layout layout = console::fit({window->width, window->height}, {screen->width, screen->height});
  long wrong = 0;
  std::string first;
  for (int y = 0; y < window->height; ++y)
    for (int x = 0; x < window->width; ++x) {
      const console::PicturePoint p =
          console::picture_point(layout, {screen->width, screen->height}, x, y);
      static constexpr uint8_t kBlack[3] = {0, 0, 0};
      const uint8_t* want = p.inside ? screen->pixel(p.x, p.y) : kBlack;
      const uint8_t* got = window->pixel(x, y);
      if (got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) continue;
      if (wrong++ == 0)
        first = "window pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(got[0]) + "/" +
                std::to_string(got[1]) + "/" + std::to_string(got[2]) + ", the screen's " + std::to_string(want[0]) +
                "/" + std::to_string(want[1]) + "/" + std::to_string(want[2]);
    }
  if (wrong == 0) return 0;
  return fail(std::to_string(wrong) + " pixels differ (at " + std::to_string(layout.scale) + "x); the first: " + first);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "same" && argc == 4) return same(argv[2], argv[3]);
  if ((command == "picture" && argc == 4) || (command == "close" && argc == 3) || (command == "pointer" && argc == 2) ||
      (command == "keys" && argc > 2)) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return fail("cannot open the display");
    XSetErrorHandler(on_x_error);
    int status = 0;
    if (command == "pointer") {
      status = pointer(display);
    } else if (command == "keys") {
      status = keys(display, argc - 2, argv + 2);
    } else {
      const Window window = std::strtoul(argv[2], nullptr, 0);
      status = command == "picture" ? picture(display, window, argv[3]) : close(display, window);
    }
    XCloseDisplay(display);
    return status;
  }
  return fail("usage: window_check picture WINDOW OUT.png | close WINDOW | pointer | keys KEYSYM... | "
              "same WINDOW.png SCREEN.png");
}
