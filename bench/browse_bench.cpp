// Key-to-screen cost of the address browse on files of 1,000 to 1,000,000 cards (the benchmark's
// first argument), on the headless console: from the moment the program takes a key until it waits
// again with the new screen presented, and a store from the form (Enter, a letter typed into City,
// F2). The second argument is the engine: 0 SQLite, 1 a PostgreSQL server over its Unix socket, side
// by side at 1,000,000 cards; compare the Time columns (wall clock: the server's work happens outside
// this process). Keys that only put the list back in place between two measured keys are not timed.
// Each file is built once with the keyed-file service and kept in /tmp for later runs: the SQLite
// files, and a server's cluster that the benchmark starts itself (or the database
// KESTROVA_BENCH_DATABASE names). The resident set size is
// reported as counters, so a growing footprint while browsing shows. The cards are those of the
// card generator (kestrova-gen), with its few hundred surnames, so long runs of equal names occur.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/process_status.h"
#include "browse/browse.h"
#include "console/headless.h"
#include "core/address_file.h"
#include "core/globals.h"
#include "pc/machine.h"
#include "program/kestrova.h"
#include "runtime/errors.h"
#include "runtime/key_codes.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"
#include "store/store_choice.h"
#include "tools/sample_cards.h"

namespace {

std::filesystem::path directory_for(int cards) { return "/tmp/kestrova-bench-" + std::to_string(cards); }
const std::filesystem::path kServerDir = "/tmp/kestrova-bench-pg-1000000";

enum class Engine { kSqlite, kPostgres };
Engine engine_of(const benchmark::State& state) { return state.range(1) == 1 ? Engine::kPostgres : Engine::kSqlite; }

std::string server_command(const char* action) {
  return "sh " KESTROVA_TEST_SERVER_SCRIPT " " + std::string(action) + " " + (kServerDir / "state").string() + " " +
         (kServerDir / "cluster").string() + " >/dev/null";
}

// The connection string of the benchmark's server, started on first use and stopped at exit.
const std::string& bench_server() {
  static const std::string connection = [] {
    if (const char* given = std::getenv("KESTROVA_BENCH_DATABASE")) return std::string(given);
    std::filesystem::create_directories(kServerDir);
    if (std::system(server_command("start").c_str()) != 0) return std::string();
    std::atexit([] { (void)!std::system(server_command("halt").c_str()); });
    std::ifstream in(kServerDir / "state");
    std::string line;
    std::getline(in, line);
    return line;
  }();
  return connection;
}

// A runtime on the headless console in the directory of a file of `cards` cards.
struct Station {
  Station(int cards, Engine engine) {
    reset_program();
    store::set_database(engine == Engine::kPostgres ? bench_server() : "");
    const std::filesystem::path dir = directory_for(cards);
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    runtime::KeyedFile& file = address_file();
    file.open_shared();
    const bool missing = rt.error_code() == runtime::error::kFileNotFound;
    file.close();
    if (missing) {
      file.create();
      file.close();
      file.open_shared();
      SampleCards sample;
      int n = 0;
      file.add_many([&] {
        if (n == cards) return false;
        sample.fill(LAS);
        ++n;
        return true;
      });
      file.close();
    }
    file.open_shared();
    if (rt.error_code() != 0) {
      // Figures of a file that did not open would measure nothing.
      std::fprintf(stderr, "browse_bench: %s: %s\n", dir.c_str(), rt.error_text().c_str());
      std::exit(1);
    }
    console.set_idle_limit(1'000'000'000);
  }
  ~Station() { reset_program(); }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  void press(int code) { console.key(runtime::keystroke_of(code).value_or(pc::Keystroke{})); }
  // f runs when the browse next waits for a key with its screen presented (the one hundredth of
  // virtual time keeps it from running at a mere look for keys already typed).
  void at_wait(std::function<void()> f) {
    console.advance(1);
    console.call(std::move(f));
  }

  pc::Machine machine;
  console::HeadlessConsole console{machine};
  runtime::Runtime rt{machine, console};
};

// Runs the browse and times one key at a time: `timed` scripts the measured keys of a turn, and
// `untimed` (may be empty) the keys that put the list back before the next turn. Setup keys reach
// the browse before the first turn.
struct Turn {
  std::function<void(Station&, int turn)> timed;
  std::function<bool(int turn)> needs_reset;
  std::function<void(Station&)> untimed;
};

void drive(benchmark::State& state, const std::vector<int>& setup, const Turn& turn) {
  Station s(static_cast<int>(state.range(0)), engine_of(state));
  for (int k : setup) s.press(k);
  int n = 0;
  std::function<void()> next;
  std::function<void()> resume = [&] {
    state.ResumeTiming();
    next();
  };
  next = [&] {
    if (turn.needs_reset && turn.needs_reset(n)) {
      state.PauseTiming();
      turn.untimed(s);
      s.at_wait(resume);
      ++n;
      return;
    }
    if (!state.KeepRunning()) {
      s.press(runtime::key::kEsc);
      return;
    }
    turn.timed(s, n++);
    s.at_wait(next);
  };
  s.at_wait(next);
  s.rt.run(CARDLIST);
  state.counters["rss_MiB"] = rss_mib();
}

using namespace runtime::key;

void BM_DownWithinPage(benchmark::State& state) {
  // Ten Downs take the highlight from row 1 to row 11; Home puts it back untimed.
  drive(state, {}, {[](Station& s, int) { s.press(kDown); }, [](int n) { return n % 11 == 10; },
                    [](Station& s) { s.press(kHome); }});
}

void BM_DownScrolling(benchmark::State& state) {
  // On row 11 every Down reads one card and scrolls the list.
  drive(state, {kEnd}, {[](Station& s, int) { s.press(kDown); }, nullptr, nullptr});
}

void BM_DownHeldTypedAhead(benchmark::State& state) {
  // Eleven Downs in the keyboard buffer at once, as a held key delivers them: one redraw per batch.
  drive(state, {kEnd}, {[](Station& s, int) {
                          for (int i = 0; i < 11; ++i) s.press(kDown);
                        },
                        nullptr, nullptr});
  state.SetItemsProcessed(state.iterations() * 11);
}

void BM_PageDown(benchmark::State& state) {
  // Page after page until just before the last one (at most 50,000), then back to the first untimed,
  // so every timed PgDn loads a full new page however small the file.
  const int pages = std::min<int>(50'000, static_cast<int>(state.range(0)) / 11 - 2);
  drive(state, {}, {[](Station& s, int) { s.press(kPgDn); }, [pages](int n) { return n % (pages + 1) == pages; },
                    [](Station& s) { s.press(kCtrlPgUp); }});
}

void BM_CtrlPageDown(benchmark::State& state) {
  // Each Ctrl-PgDn loads the last page; Ctrl-PgUp goes back to the first, untimed.
  drive(state, {}, {[](Station& s, int) { s.press(kCtrlPgDn); }, [](int n) { return n % 2 == 1; },
                    [](Station& s) { s.press(kCtrlPgUp); }});
}

void BM_LocatorJump(benchmark::State& state) {
  // One letter, the locator's pause in virtual time, and the jump; Backspace clears the field untimed.
  drive(state, {}, {[](Station& s, int n) {
                      s.press('A' + (n / 2) % 26);
                      s.console.advance(LOCATOR_PAUSE);
                    },
                    [](int n) { return n % 2 == 1; }, [](Station& s) { s.press(kBackspace); }});
}

void BM_FirstScreen(benchmark::State& state) {
  // Opening the browse over the file until its first screen waits for a key, and Esc out again.
  Station s(static_cast<int>(state.range(0)), engine_of(state));
  for (auto _ : state) {
    s.press(kEsc);
    s.rt.run(CARDLIST);
  }
  state.counters["rss_MiB"] = rss_mib();
}

void BM_RssWhileBrowsing(benchmark::State& state) {
  // 20,000 page moves (220,000 cards passed): the footprint after 2,000 and after 20,000.
  for (auto _ : state) {
    Station s(static_cast<int>(state.range(0)), engine_of(state));
    double early = 0;
    for (int i = 0; i < 20'000; ++i) {
      s.press(kPgDn);
      if (i == 2'000)
        s.at_wait([&] { early = rss_mib(); });
      else
        s.at_wait([] {});
    }
    s.press(kEsc);
    s.rt.run(CARDLIST);
    state.counters["rss_after_2k_MiB"] = early;
    state.counters["rss_after_20k_MiB"] = rss_mib();
  }
}

void BM_StoreFromForm(benchmark::State& state) {
  // The form opened on the highlighted card, a letter typed over the first of City, Ctrl-Enter: the write
  // (hold, read again, compare, rewrite, commit) and the list reloaded around the stored card.
  drive(state, {}, {[](Station& s, int) {
                      s.press(kEnter);
                      for (int i = 0; i < 3; ++i) s.press(kDown);
                      s.press('X');
                      s.press(kCtrlEnter);
                    },
                    nullptr, nullptr});
}

}  // namespace

// The number of cards in the file, from 1,000 to 1,000,000, on SQLite, and 1,000,000 on PostgreSQL.
#define KESTROVA_SIZES                                                                                   \
  ->ArgNames({"cards", "postgres"})->Args({1'000, 0})->Args({10'000, 0})->Args({100'000, 0})->Args({1'000'000, 0}) \
      ->Args({1'000'000, 1})
#define KESTROVA_MILLION ->ArgNames({"cards", "postgres"})->Args({1'000'000, 0})->Args({1'000'000, 1})

BENCHMARK(BM_DownWithinPage)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond) KESTROVA_SIZES;
BENCHMARK(BM_DownScrolling)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond) KESTROVA_SIZES;
BENCHMARK(BM_DownHeldTypedAhead)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond) KESTROVA_MILLION;
BENCHMARK(BM_PageDown)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond) KESTROVA_SIZES;
BENCHMARK(BM_CtrlPageDown)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond) KESTROVA_SIZES;
BENCHMARK(BM_LocatorJump)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond) KESTROVA_SIZES;
BENCHMARK(BM_FirstScreen)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond) KESTROVA_SIZES;
BENCHMARK(BM_StoreFromForm)->UseRealTime()->Unit(benchmark::kMicrosecond) KESTROVA_SIZES;
BENCHMARK(BM_RssWhileBrowsing)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(1)
    ->ArgNames({"cards", "postgres"})->Args({1'000'000, 0});

BENCHMARK_MAIN();
