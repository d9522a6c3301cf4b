// The window console on a virtual X server of the benchmark's own (Xvfb), on a file of 1,000 cards:
//   BM_WindowFirstFrame (at 1x), BM_WindowFirstFrameAt2x, BM_WindowFirstFrameAt3x: from starting
//     `kestrova --window` until the X server shows the first screen: the rows of cells with the
//     title and with the first card (in the list and on the detail panel), read back from the
//     server's screen (a line across the title every millisecond, then those rows), equal to those
//     rows of `--window --screenshot`'s picture of the same file. The screen (1024 x 768, 1400 x 900,
//     2000 x 1300) is one where the window opens at that size, in the middle. Each run then closes
//     the window (untimed).
//   BM_WindowKeyToFrame: the program in this process on the window console (at 1x); each iteration
//     puts a key (Down, then Up, so the highlight moves to and fro) into SDL's event queue as the
//     window system delivers it, and times until the frame that shows the key's effect has gone to
//     the X server (SDL's update of the window ends with a round trip to it).
// The programs' idle wakeups are counted by tools/idle-wakeups --window.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/picture/png_file.h"
#include "console/window/sdl_library.h"
#include "console/window/window_console.h"
#include "pc/machine.h"
#include "program/kestrova.h"
#include "runtime/runtime.h"
#include "tools/sample_file.h"

namespace {

constexpr int kCards = 1000;
// The rows of cells compared: the title, and the first card's row.
constexpr int kRowsCompared[] = {1, 6};
const std::filesystem::path kDir = std::string(KESTROVA_BENCH_DIR) + "/window-1000";

using Clock = std::chrono::steady_clock;

// A screen on which a new window opens at `scale` times the screen's picture.
struct ScreenSize {
  int width, height;
};
ScreenSize screen_for(int scale) {
  if (scale >= 3) return {2000, 1300};
  if (scale == 2) return {1400, 900};
  return {1024, 768};
}

// A virtual X server of one screen, for as long as the object lives.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(ScreenSize screen) : screen_(screen) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]),
                        size = std::to_string(screen.width) + "x" + std::to_string(screen.height) + "x24";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", size.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char number[16] = {};
    ssize_t got = read(fds[0], number, sizeof number - 1);
    close(fds[0]);
    if (got <= 0) return;
    name_ = ":" + std::string(number, static_cast<std::size_t>(got - (number[got - 1] == '\n' ? 1 : 0)));
    setenv("DISPLAY", name_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    display_ = XOpenDisplay(name_.c_str());
  }
  ~VirtualDisplay() {
    if (display_ != nullptr) XCloseDisplay(display_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Display* display() const { return display_; }
  ScreenSize screen() const { return screen_; }

 private:
  ScreenSize screen_;
  pid_t pid_ = -1;
  std::string name_;
  Display* display_ = nullptr;
};

bool prepare_file() {
  const std::filesystem::path file = kDir / "LAST.dat";
  if (std::filesystem::exists(file)) return true;
  std::filesystem::create_directories(kDir);
  return write_sample_file(file.string(), kCards).empty();
}

// The picture's pixel rows compared: all of the cell rows above.
std::vector<int> compared_lines() {
  std::vector<int> lines;
  for (int row : kRowsCompared)
    for (int y = row * 16; y < row * 16 + 16; ++y) lines.push_back(y);
  return lines;
}
// One pixel row across the title, looked at first.
const std::vector<int> kFirstLook{kRowsCompared[0] * 16 + 8};

// Pixel rows of `picture`, as the X server's pixels of a 24-bit screen hold them.
std::vector<uint32_t> expected_lines(const console::Picture& picture, const std::vector<int>& lines) {
  std::vector<uint32_t> out;
  for (int y : lines)
    for (int x = 0; x < 640; ++x) {
      const uint8_t* p = picture.pixel(x, y);
      out.push_back(static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2]);
    }
  return out;
}

// Those pixel rows as the X server shows them, in the window at `scale` in the middle of its
// screen: of each picture pixel's square, its top left window pixel. Each is read alone, so that
// the reading keeps the X server busy as little as it can.
std::vector<uint32_t> shown_lines(const VirtualDisplay& server, int scale, const std::vector<int>& lines) {
  Display* display = server.display();
  const int left = (server.screen().width - 640 * scale) / 2, top = (server.screen().height - 400 * scale) / 2;
  std::vector<uint32_t> out;
  for (int y : lines) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), left, top + y * scale,
                              static_cast<unsigned>(640 * scale), 1, AllPlanes, ZPixmap);
    if (image == nullptr) return {};
    for (int x = 0; x < 640; ++x) out.push_back(static_cast<uint32_t>(XGetPixel(image, x * scale, 0) & 0xFFFFFF));
    XDestroyImage(image);
  }
  return out;
}

// The top-level window named Kestrova, if there is one.
std::optional<Window> program_window(Display* display) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  std::optional<Window> found;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      if (std::strcmp(name, "Kestrova") == 0) found = children[i];
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Closes the window as a window manager does, and waits for the program to end (at most 3 s).
void close_program(Display* display, pid_t pid) {
  if (std::optional<Window> w = program_window(display)) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = *w;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    XSendEvent(display, *w, False, NoEventMask, &event);
    XSync(display, False);
  }
  const auto end = Clock::now() + std::chrono::seconds(3);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= end) {
      kill(pid, SIGTERM);
      waitpid(pid, &status, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void BM_WindowFirstFrame(benchmark::State& state) {
  const int scale = static_cast<int>(state.range(0));
  const VirtualDisplay server(screen_for(scale));
  Display* display = server.display();
  if (display == nullptr || !prepare_file()) {
    state.SkipWithError("no virtual X server (Xvfb) or no data file");
    return;
  }
  const std::string picture_path = (kDir / "first.png").string();
  const std::string shot = "cd '" + kDir.string() + "' && '" KESTROVA_PROGRAM "' --window --screenshot '" + picture_path + "'";
  std::string error;
  std::optional<console::Picture> picture;
  if (std::system(shot.c_str()) != 0 || !(picture = console::read_png(picture_path, error))) {
    state.SkipWithError("no screenshot of the first screen");
    return;
  }
  const std::vector<int> lines = compared_lines();
  const std::vector<uint32_t> first_look = expected_lines(*picture, kFirstLook),
                              expected = expected_lines(*picture, lines);
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(kDir.c_str()) != 0) _exit(126);
      execl(KESTROVA_PROGRAM, KESTROVA_PROGRAM, "--window", static_cast<char*>(nullptr));
      _exit(127);
    }
    bool shown = false;
    // Read back every millisecond: reading more often keeps the X server from serving the program.
    while (!shown && Clock::now() - start < std::chrono::seconds(5)) {
      shown = shown_lines(server, scale, kFirstLook) == first_look && shown_lines(server, scale, lines) == expected;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    close_program(display, pid);
    if (!shown) {
      state.SkipWithError("the first screen never came");
      break;
    }
  }
}

// A console between the runtime and the window console that types a key whenever the frame of the
// one before has gone to the X server, and times each; at the end of the benchmark it types Esc.
class KeyTimer : public pc::Console {
 public:
  KeyTimer(console::WindowConsole& window, benchmark::State& state) : window_(window), state_(state) {}

  void pump(int max_wait) override {
    // Keys are typed from the first keyboard wait on, when the first screen has been shown.
    if (!sent_ && window_.frames_shown() > 0) {
      const bool more = state_.KeepRunning();
      type(more ? (down_ ? SDLK_DOWN : SDLK_UP) : SDLK_ESCAPE);
      down_ = !down_;
      frames_at_send_ = window_.frames_shown();
      sent_ = Clock::now();
    }
    window_.pump(max_wait);
  }
  void present() override {
    window_.present();
    if (sent_ && window_.frames_shown() > frames_at_send_) {
      state_.SetIterationTime(std::chrono::duration<double>(Clock::now() - *sent_).count());
      sent_.reset();
    }
  }
  int32_t clock() override { return window_.clock(); }
  void beep(int tone, int duration) override { window_.beep(tone, duration); }

 private:
  static void type(SDL_Keycode sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = sym;
    console::sdl::library()->push_event(&e);
  }
  console::WindowConsole& window_;
  benchmark::State& state_;
  std::optional<Clock::time_point> sent_;
  uint64_t frames_at_send_ = 0;
  bool down_ = true;
};

void BM_WindowKeyToFrame(benchmark::State& state) {
  const VirtualDisplay server(screen_for(1));
  if (server.display() == nullptr || !prepare_file()) {
    state.SkipWithError("no virtual X server (Xvfb) or no data file");
    return;
  }
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(kDir);
  {
    pc::Machine machine;
    console::WindowConsole window(machine);
    KeyTimer timer(window, state);
    runtime::Runtime rt(machine, timer);
    rt.run(KESTROVA);
  }
  std::filesystem::current_path(here);
}

}  // namespace

BENCHMARK(BM_WindowFirstFrame)->Name("BM_WindowFirstFrame/1000")->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WindowFirstFrame)->Name("BM_WindowFirstFrameAt2x/1000")->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WindowFirstFrame)->Name("BM_WindowFirstFrameAt3x/1000")->Arg(3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WindowKeyToFrame)->Name("BM_WindowKeyToFrame/1000")->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
