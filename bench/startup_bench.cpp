// Start-up of the built program in a terminal: from starting it in a pseudo-terminal of 80 x 25 on
// a file of 1,000 cards until the terminal has received the whole first screen (the title, the first
// card on the detail panel, then the frame's bottom line). Each run then ends the program with Esc;
// the CPU time of the whole run is reported beside it. The same is timed for a minimal ncurses
// program that draws such a screen without reading any file, the reference. A second pair of
// benchmarks times that Esc, from the key to the end of the program: in a pseudo-terminal that
// answers the keyboard query as a terminal of the progressive keyboard protocol does (and sends Esc
// as that protocol's key), and in one that answers nothing, where a lone Esc waits out the escape wait.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <signal.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "console/headless.h"
#include "core/address_record.h"
#include "pc/code_page_437.h"
#include "pc/machine.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "bench/terminal_text.h"
#include "tools/sample_file.h"

namespace {

constexpr int kCards = 1000;
// With KESTROVA_STARTUP_QUIET set, a start-up ends with the last output before this long a pause.
constexpr int kQuietMs = 150;
const std::filesystem::path kDir = std::string(KESTROVA_BENCH_DIR) + "/startup-1000";

// The data file, made once, and the last name of its first card as the terminal shows it.
std::string prepare_file() {
  const std::filesystem::path file = kDir / "LAST.dat";
  if (!std::filesystem::exists(file)) {
    std::filesystem::create_directories(kDir);
    if (!write_sample_file(file.string(), kCards).empty()) return {};
  }
  pc::Machine machine;
  console::HeadlessConsole console(machine);
  runtime::Runtime rt(machine, console);
  AddressRecord card;
  runtime::KeyedFile f(rt, file.string(), address_declaration(), card.bytes());
  f.open_shared();
  f.set_start();
  f.next();
  return rt.error_code() == 0 ? pc::cp437_to_utf8(card.LAST.trimmed()) : std::string();
}

// The first screen has arrived when the title, the label and the first card's name have been shown
// and after them the frame's bottom right corner, which curses draws last (it writes top to bottom).
bool first_screen_shown(const std::string& sent, const std::string& first) {
  const std::string shown = bench::read_as_letters(sent);
  std::size_t last = 0;
  for (std::string_view part : {std::string_view("Kestrova"), std::string_view("Zip Code"), std::string_view(first)}) {
    std::size_t at = shown.find(part);
    if (at == std::string::npos) return false;
    last = std::max(last, at + part.size());
  }
  // The plain glyph mode draws the heavy frame's corner as a double line's.
  return shown.find("┛", last) != std::string::npos || shown.find("╝", last) != std::string::npos;
}

// The cache directory of one program under test: each its own, so that runs taking turns between
// two builds do not replace each other's glyph cache (a build takes another's as outdated).
std::string cache_home(const std::string& binary) {
  std::string name = binary;
  std::replace(name.begin(), name.end(), '/', '_');
  return (kDir / "cache" / name).string();
}

// What one run took: to the first screen, from Esc to the end of the program, and the CPU time of
// the whole run as the system accounted it.
struct Run {
  double to_screen = 0, esc_to_end = 0, cpu = 0;
};

// One start-up of `binary` and its end by Esc; with `answering`, the pseudo-terminal answers the
// keyboard query as a terminal of the progressive keyboard protocol. `glyphs` is the glyph mode.
bool start_once(const std::string& binary, const std::string& first, bool answering, const char* glyphs, Run& run) {
  const std::string cache = cache_home(binary);
  std::filesystem::create_directories(cache);
  winsize size{25, 80, 0, 0};
  int master = -1;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(kDir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("KESTROVA_GLYPHS", glyphs, 1);
    setenv("KESTROVA_STARTUP_NAME", first.c_str(), 1);
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  bool drawn = false, answered = false;
  auto last_output = start;
  const bool until_quiet = std::getenv("KESTROVA_STARTUP_QUIET") != nullptr;
  // An answering terminal also waits for the program to switch the protocol on, which it does when
  // it first reads its input, after the first screen.
  auto protocol_on = [&] { return answered && seen.find("\x1b[>1u") != std::string::npos; };
  while (!drawn || until_quiet || (answering && !protocol_on())) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, until_quiet && drawn ? kQuietMs : 5000) <= 0) break;
    char buffer[65536];
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    last_output = std::chrono::steady_clock::now();
    seen.append(buffer, static_cast<std::size_t>(got));
    if (answering && !answered && seen.find("\x1b[?u") != std::string::npos) {
      constexpr std::string_view kAnswers = "\x1b[?0u\x1b[?62;22c";
      answered = write(master, kAnswers.data(), kAnswers.size()) == static_cast<ssize_t>(kAnswers.size());
    }
    drawn = until_quiet || first_screen_shown(seen, first);
  }
  run.to_screen = std::chrono::duration<double>((until_quiet || answering ? last_output : std::chrono::steady_clock::now()) -
                                               start).count();
  // The protocol's own Esc once the program has switched it on; a lone Esc byte otherwise.
  const bool protocol = protocol_on();
  const std::string_view esc = protocol ? "\x1b[27u" : "\x1b";
  const auto esc_sent = std::chrono::steady_clock::now();
  (void)!write(master, esc.data(), esc.size());
  // Drain until the program has ended and closed the terminal; one that Esc does not end within
  // three seconds is ended.
  const auto drain_end = esc_sent + std::chrono::seconds(3);
  bool ended = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (std::chrono::steady_clock::now() >= drain_end || poll(&p, 1, 3000) <= 0) break;
    char buffer[65536];
    if (read(master, buffer, sizeof buffer) <= 0) {
      ended = true;
      break;
    }
  }
  run.esc_to_end = std::chrono::duration<double>(std::chrono::steady_clock::now() - esc_sent).count();
  kill(pid, SIGTERM);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  close(master);
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return drawn && ended && (!answering || protocol);
}

void BM_StartUpToFirstScreen(benchmark::State& state, const std::string& binary, const char* glyphs) {
  static const std::string first = prepare_file();
  if (first.empty()) {
    state.SkipWithError("cannot make the data file");
    return;
  }
  double cpu_total = 0;
  for (auto _ : state) {
    Run run;
    if (!start_once(binary, first, false, glyphs, run)) {
      state.SkipWithError("the first screen never came, or Esc did not end the program");
      break;
    }
    state.SetIterationTime(run.to_screen);
    cpu_total += run.cpu;
  }
  state.counters["program_cpu_ms"] =
      benchmark::Counter(cpu_total * 1000, benchmark::Counter::kAvgIterations);
}

void BM_EscToEnd(benchmark::State& state, bool answering) {
  static const std::string first = prepare_file();
  if (first.empty()) {
    state.SkipWithError("cannot make the data file");
    return;
  }
  for (auto _ : state) {
    Run run;
    if (!start_once(KESTROVA_BINARY, first, answering, "unicode", run)) {
      state.SkipWithError(answering ? "the program did not switch the keyboard protocol on, or did not end"
                                    : "Esc did not end the program");
      break;
    }
    state.SetIterationTime(run.esc_to_end);
  }
}

}  // namespace

// This build, the reference, and every program named in KESTROVA_STARTUP_COMPARE (paths separated by
// ':', such as an earlier build, or another full-screen program that draws "Kestrova", "Zip Code",
// the first card's last name (given to it in KESTROVA_STARTUP_NAME) and then a frame's bottom line),
// each as a benchmark of its own; with --benchmark_repetitions and
// --benchmark_enable_random_interleaving their runs alternate, which a busy machine needs. With
// KESTROVA_STARTUP_QUIET set, every program is timed instead to the last output it writes before a
// pause of 150 ms, which times any full-screen program, whatever its first screen shows (each runs
// in this benchmark's directory, with its own cache directory as XDG_CACHE_HOME).
int main(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> runs = {{"BM_StartUp/1000/kestrova", KESTROVA_BINARY},
                                                           {"BM_StartUpReference/1000", KESTROVA_STARTUP_REFERENCE}};
  // This build in the plain glyph mode too (every run is in a UTF-8 locale).
  benchmark::RegisterBenchmark("BM_StartUp/1000/kestrova/plain", BM_StartUpToFirstScreen, std::string(KESTROVA_BINARY), "plain")
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  if (const char* others = std::getenv("KESTROVA_STARTUP_COMPARE")) {
    std::string list = others;
    for (std::size_t from = 0; from <= list.size();) {
      std::size_t to = std::min(list.find(':', from), list.size());
      if (to > from) runs.emplace_back("BM_StartUpCompared/1000/" + list.substr(from, to - from), list.substr(from, to - from));
      from = to + 1;
    }
  }
  for (const auto& [name, binary] : runs)
    benchmark::RegisterBenchmark(name.c_str(), BM_StartUpToFirstScreen, binary, "unicode")
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  for (bool answering : {true, false})
    benchmark::RegisterBenchmark(answering ? "BM_EscToEnd/1000/answering_terminal" : "BM_EscToEnd/1000/silent_terminal",
                                 BM_EscToEnd, answering)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
