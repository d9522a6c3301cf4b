// The built programs measured from outside, on files of 1,000 to 1,000,000 cards (the benchmark's
// argument, the files of kestrova-gen kept in /tmp/kestrova-bench-N): the real program in a pseudo-
// terminal (start-up until the first screen is written, and the bytes it writes to the terminal for
// one Down and one PgDn), the peak memory of a station browsing the file (kestrova-station: the
// program on the headless console, moves and locator jumps only), and the export of every card to
// CSV and vCard and the import of them into a new file (kestrova export / import). Each program runs
// as a child process; times are wall-clock, memory is the child's peak resident set.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/terminal_text.h"

namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path directory_for(long cards) { return "/tmp/kestrova-bench-" + std::to_string(cards); }

// Runs `argv` in `dir` with standard output to `out` (or /dev/null); returns the exit status and the
// child's peak memory in KiB.
int run(const std::filesystem::path& dir, const std::vector<std::string>& argv, long& peak_kib,
        const char* out = "/dev/null") {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int null = open("/dev/null", O_WRONLY);
    if (fd < 0 || null < 0) _exit(126);
    dup2(fd, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  peak_kib = usage.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The file of `cards` cards, made by the card generator when it is not there yet.
bool ensure_file(long cards) {
  std::filesystem::path dir = directory_for(cards);
  if (std::filesystem::exists(dir / "LAST.dat")) return true;
  std::filesystem::create_directories(dir);
  long kib = 0;
  return run(dir, {KESTROVA_GEN, std::to_string(cards)}, kib) == 0;
}

// The program in a pseudo-terminal of 100 x 30 cells.
class Terminal {
 public:
  explicit Terminal(const std::filesystem::path& dir) {
    winsize size{30, 100, 0, 0};
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      execl(KESTROVA, KESTROVA, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0) {
      type("\x1b");
      for (int i = 0; i < 30 && waitpid(pid_, nullptr, WNOHANG) == 0; ++i) drain(100);
      if (waitpid(pid_, nullptr, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
      }
    }
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return pid_ > 0 && master_ >= 0; }
  void type(const char* keys) {
    if (write(master_, keys, std::char_traits<char>::length(keys)) < 0) return;
  }
  // Reads what the program writes until it has been quiet for `quiet_ms`; returns the byte count.
  long drain(int quiet_ms, std::string* text = nullptr) {
    long total = 0;
    char buffer[65536];
    pollfd p{master_, POLLIN, 0};
    while (poll(&p, 1, quiet_ms) > 0) {
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) break;
      total += n;
      if (text != nullptr) text->append(buffer, static_cast<std::size_t>(n));
    }
    return total;
  }
  // Waits until the output, read as letters (small capitals as the letters they show), holds
  // `marker`; returns false after `limit_ms`.
  bool wait_for(const std::string& marker, int limit_ms, long& bytes) {
    std::string text;
    auto deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
    char buffer[65536];
    pollfd p{master_, POLLIN, 0};
    while (Clock::now() < deadline) {
      if (poll(&p, 1, 20) <= 0) continue;
      ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;
      bytes += n;
      text.append(buffer, static_cast<std::size_t>(n));
      if (bench::read_as_letters(text).find(marker) != std::string::npos) return true;
    }
    return false;
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
};

void BM_TerminalStartUp(benchmark::State& state) {
  // From starting the program to the last line of its first screen reaching the terminal.
  if (!ensure_file(state.range(0))) return state.SkipWithError("cannot make the file");
  long bytes = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    Terminal t(directory_for(state.range(0)));
    bytes = 0;
    if (!t.ok() || !t.wait_for("Esc", 10000, bytes)) return state.SkipWithError("no first screen");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    t.drain(100);
  }
  state.counters["first_screen_bytes"] = static_cast<double>(bytes);
}

void BM_TerminalBytesPerKey(benchmark::State& state) {
  // Bytes written to the terminal for one Down that scrolls the list and for one PgDn.
  if (!ensure_file(state.range(0))) return state.SkipWithError("cannot make the file");
  Terminal t(directory_for(state.range(0)));
  long first = 0;
  if (!t.ok() || !t.wait_for("Esc", 10000, first)) return state.SkipWithError("no first screen");
  t.drain(300);
  for (int i = 0; i < 10; ++i) t.type("\x1bOB");  // to row 11, from where each Down scrolls
  t.drain(300);
  long down = 0, page = 0, downs = 0, pages = 0;
  for (auto _ : state) {
    t.type("\x1bOB");
    down += t.drain(150);
    ++downs;
    t.type("\x1b[6~");
    page += t.drain(150);
    ++pages;
  }
  state.counters["down_bytes"] = static_cast<double>(down) / static_cast<double>(downs);
  state.counters["pgdn_bytes"] = static_cast<double>(page) / static_cast<double>(pages);
}

void BM_StationPeakMemory(benchmark::State& state) {
  // A station that pages, scrolls and jumps through the file for 300 steps, writing nothing.
  if (!ensure_file(state.range(0))) return state.SkipWithError("cannot make the file");
  long kib = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (run(directory_for(state.range(0)), {KESTROVA_STATION, "--seed", "1", "--steps", "300", "--writes", "0",
                                            "--log", "/dev/null"},
            kib) != 0)
      return state.SkipWithError("the station failed");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(kib) / 1024.0;
}

void export_as(benchmark::State& state, const char* format) {
  if (!ensure_file(state.range(0))) return state.SkipWithError("cannot make the file");
  std::filesystem::path dir = directory_for(state.range(0));
  std::string out = (dir / (std::string("export.") + format)).string();
  long kib = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    if (run(dir, {KESTROVA, "export", format, out}, kib) != 0) return state.SkipWithError("the export failed");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(kib) / 1024.0;
  state.counters["cards_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_ExportCsv(benchmark::State& state) { export_as(state, "csv"); }
void BM_ExportVcard(benchmark::State& state) { export_as(state, "vcard"); }

void BM_ImportCsv(benchmark::State& state) {
  // The CSV export read back into a new, empty file.
  if (!ensure_file(state.range(0))) return state.SkipWithError("cannot make the file");
  std::filesystem::path dir = directory_for(state.range(0));
  std::string csv = (dir / "export.csv").string();
  long kib = 0;
  if (!std::filesystem::exists(csv) && run(dir, {KESTROVA, "export", "csv", csv}, kib) != 0)
    return state.SkipWithError("the export failed");
  std::filesystem::path into = dir / "import";
  for (auto _ : state) {
    std::filesystem::remove_all(into);
    std::filesystem::create_directories(into);
    auto start = Clock::now();
    if (run(into, {KESTROVA, "import", csv}, kib) != 0) return state.SkipWithError("the import failed");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::filesystem::remove_all(into);
  state.counters["peak_rss_MiB"] = static_cast<double>(kib) / 1024.0;
  state.counters["cards_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

}  // namespace

#define KESTROVA_SIZES ->Arg(1'000)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)

BENCHMARK(BM_TerminalStartUp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5) KESTROVA_SIZES;
BENCHMARK(BM_TerminalBytesPerKey)->Iterations(10)->Arg(1'000)->Arg(1'000'000);
BENCHMARK(BM_StationPeakMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1) KESTROVA_SIZES;
// Three runs each: one run alone can meet a stall of the disk (a slow fsync) and show ten times its time.
BENCHMARK(BM_ExportCsv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3) KESTROVA_SIZES;
BENCHMARK(BM_ExportVcard)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3) KESTROVA_SIZES;
BENCHMARK(BM_ImportCsv)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3) KESTROVA_SIZES;

BENCHMARK_MAIN();
