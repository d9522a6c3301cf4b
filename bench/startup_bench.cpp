// Start-up of the built program in a terminal: from starting it in a pseudo-terminal of 80 x 25 on
// a file of 1,000,000 cards' little sister, 1,000 cards, until the terminal has received the whole
// first screen (the frame, the list and the first card on the detail panel). Each run then ends the
// program with Esc, untimed. KESTROVA_STARTUP_BINARY names another build of the program to time.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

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

void BM_StartUpToFirstScreen(benchmark::State& state) {
  static const std::string first = prepare_file();
  if (first.empty()) {
    state.SkipWithError("cannot make the data file");
    return;
  }
  const char* chosen = std::getenv("KESTROVA_STARTUP_BINARY");
  const std::string binary = chosen != nullptr ? chosen : KESTROVA_BINARY;
  for (auto _ : state) {
    winsize size{25, 80, 0, 0};
    int master = -1;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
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
    auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    if (!drawn) state.SkipWithError("the first screen never came");
    (void)!write(master, "\x1b", 1);
    // Drain until the program has ended and closed the terminal.
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 3000) <= 0) break;
      char buffer[65536];
      if (read(master, buffer, sizeof buffer) <= 0) break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    if (!drawn) break;
  }
}
BENCHMARK(BM_StartUpToFirstScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
