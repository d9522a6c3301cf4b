// Store-to-screen cost of the update form on a file of 1,000,000 cards, on the headless console:
// from the key that stores a changed card (F2 in a change form) until the browse waits again with
// the card shown, and the resident set size while the form is open over 10,000 stores. Opening the
// form and typing the change are not timed. The file is built once in a directory of its own and
// kept for later runs; the stores only rewrite cities, so it keeps its 1,000,000 cards.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "bench/process_status.h"
#include "browse/browse.h"
#include "console/headless.h"
#include "core/address_file.h"
#include "core/globals.h"
#include "pc/machine.h"
#include "program/kestrova.h"
#include "runtime/key_codes.h"
#include "runtime/runtime.h"
#include "tools/sample_file.h"

namespace {

constexpr long long kCards = 1'000'000;
const std::filesystem::path kDir = "/tmp/kestrova-form-bench-1000000";

// A runtime on the headless console in the directory of the big file, with the start-up aliases.
struct Station {
  Station() {
    reset_program();
    std::filesystem::create_directories(kDir);
    std::filesystem::current_path(kDir);
    if (!std::filesystem::exists(kDir / kAddressFileName)) {
      std::string error = write_sample_file((kDir / kAddressFileName).string(), kCards);
      if (!error.empty()) throw std::runtime_error(error);
    }
    address_file().open_shared();
    rt.alias(runtime::key::f(2), ACCEPT_KEY);
    console.set_idle_limit(1'000'000'000);
  }
  ~Station() { reset_program(); }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  void press(int code) { console.key(runtime::keystroke_of(code).value_or(pc::Keystroke{})); }
  void at_wait(std::function<void()> f) {
    console.advance(1);
    console.call(std::move(f));
  }
  // Opens the highlighted card for change and types one letter over the start of its city.
  void open_and_change(int n) {
    using namespace runtime::key;
    for (int k : {int(kEnter), int(kDown), int(kDown), int(kDown), 'A' + n % 26}) press(k);
  }

  pc::Machine machine;
  console::HeadlessConsole console{machine};
  runtime::Runtime rt{machine, console};
};

void BM_StoreToBrowse(benchmark::State& state) {
  Station s;
  int n = 0;
  std::function<void()> next, store;
  store = [&] {
    state.ResumeTiming();
    s.press(runtime::key::f(2));
    s.at_wait(next);
  };
  next = [&] {
    if (!state.KeepRunning()) {
      s.press(runtime::key::kEsc);
      return;
    }
    state.PauseTiming();
    s.open_and_change(n++);
    s.at_wait(store);
  };
  s.at_wait(next);
  s.rt.run(CARDLIST);
  state.counters["rss_MiB"] = rss_mib();
}

void BM_RssWhileFormOpen(benchmark::State& state) {
  // 10,000 stores of a change; the footprint with the form open after 1,000 and after 10,000.
  for (auto _ : state) {
    Station s;
    double early = 0, late = 0;
    for (int i = 1; i <= 10'000; ++i) {
      s.open_and_change(i);
      if (i == 1'000) s.at_wait([&] { early = rss_mib(); });
      if (i == 10'000) s.at_wait([&] { late = rss_mib(); });
      s.press(runtime::key::f(2));
      s.at_wait([] {});
    }
    s.press(runtime::key::kEsc);
    s.rt.run(CARDLIST);
    state.counters["rss_form_after_1k_MiB"] = early;
    state.counters["rss_form_after_10k_MiB"] = late;
  }
}

}  // namespace

BENCHMARK(BM_StoreToBrowse)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RssWhileFormOpen)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
