// Start-up of the built program in a terminal: from starting it in a pseudo-terminal of 80 x 25 on
// a file of 1,000 cards until the terminal has received the whole first screen (the frame, the list
// and the first card on the detail panel). Each run then ends the
// program with Esc, untimed; the CPU time of the whole run is reported beside it.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "console/headless.h"
#include "core/address_record.h"
#include "pc/code_page_437.h"
#include "pc/machine.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "tools/sample_file.h"

namespace {

constexpr int kCards = 1000;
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
  runtime::KeyedFile f(rt, file.string(), ADDRESS_DECLARATION(), card.bytes());
  f.open_shared();
  f.set_start();
  f.next();
  return rt.error_code() == 0 ? pc::cp437_to_utf8(card.LAST.trimmed()) : std::string();
}

bool contains_all(const std::string& seen, std::initializer_list<std::string_view> parts) {
  for (std::string_view p : parts)
    if (seen.find(p) == std::string::npos) return false;
  return true;
}

// One start-up of `binary`: the time to the first screen; `cpu` gets the CPU time the whole run of
// the program took (start-up and its end), as the system accounted it.
bool start_once(const std::string& binary, const std::string& first, double& seconds, double& cpu) {
  winsize size{25, 80, 0, 0};
  int master = -1;
  auto start = std::chrono::steady_clock::now();
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(kDir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  bool drawn = false;
  while (!drawn) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buffer[65536];
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
    drawn = contains_all(seen, {"Kestrova", "Zip Code", first});
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  (void)!write(master, "\x1b", 1);
  // Drain until the program has ended and closed the terminal.
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 3000) <= 0) break;
    char buffer[65536];
    if (read(master, buffer, sizeof buffer) <= 0) break;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  close(master);
  cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
        static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return drawn;
}

void BM_StartUpToFirstScreen(benchmark::State& state, const std::string& binary) {
  static const std::string first = prepare_file();
  if (first.empty()) {
    state.SkipWithError("cannot make the data file");
    return;
  }
  double cpu_total = 0;
  for (auto _ : state) {
    double seconds = 0, cpu = 0;
    if (!start_once(binary, first, seconds, cpu)) {
      state.SkipWithError("the first screen never came");
      break;
    }
    state.SetIterationTime(seconds);
    cpu_total += cpu;
  }
  state.counters["program_cpu_ms"] =
      benchmark::Counter(cpu_total * 1000, benchmark::Counter::kAvgIterations);
}

}  // namespace

// This build, and every program named in KESTROVA_STARTUP_COMPARE (paths separated by ':', such as
// an earlier build, or another full-screen program that draws "Kestrova", "Zip Code" and the first
// card's last name), each as a benchmark of its own; with --benchmark_repetitions and
// --benchmark_enable_random_interleaving their runs alternate, which a busy machine needs.
int main(int argc, char** argv) {
  std::vector<std::string> binaries = {KESTROVA_BINARY};
  if (const char* others = std::getenv("KESTROVA_STARTUP_COMPARE")) {
    std::string list = others;
    for (std::size_t from = 0; from <= list.size();) {
      std::size_t to = std::min(list.find(':', from), list.size());
      if (to > from) binaries.push_back(list.substr(from, to - from));
      from = to + 1;
    }
  }
  for (const std::string& b : binaries)
    benchmark::RegisterBenchmark(("BM_StartUpToFirstScreen/" + b).c_str(), BM_StartUpToFirstScreen, b)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
