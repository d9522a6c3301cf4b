// Speed of the keyed-file service on a file of 1,000,000 cards: opening with the checks of the
// declaration and key, positioning by key and reading on, reading in key order and by record number,
// adding and changing a card (each a committed write). The files are built once and kept in the
// build directory. After the benchmarks the program measures the peak memory of a fresh process
// that browses the whole file, and of one that writes a new file the way the card generator does,
// for 100,000 and 1,000,000 cards: both must stay small and flat.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "bench/process_status.h"
#include "bench/sample_data.h"
#include "tools/sample_cards.h"
#include "tools/sample_file.h"

extern char** environ;

namespace {

constexpr int32_t kCards = 1000000;
constexpr int32_t kSmallCards = 100000;

std::string data_path(int32_t cards) { return std::string(KESTROVA_BENCH_DIR) + "/LAST-" + std::to_string(cards) + ".dat"; }

using bench::Station;
using bench::station;

runtime::KeyedFile& big_file() {
  Station& s = station();
  static runtime::KeyedFile f(s.rt, data_path(kCards), address_declaration(), s.card.bytes());
  if (!f.is_open()) f.open_shared();
  return f;
}

std::vector<int64_t> random_numbers(std::size_t n) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int64_t> pick(1, kCards);
  std::vector<int64_t> out(n);
  for (int64_t& v : out) v = pick(random);
  return out;
}

void BM_OpenWithChecks(benchmark::State& state) {
  Station& s = station();
  runtime::KeyedFile f(s.rt, data_path(kCards), address_declaration(), s.card.bytes());
  for (auto _ : state) {
    f.open_shared();
    if (s.rt.error_code() != 0) state.SkipWithError(s.rt.error_text().c_str());
    f.close();
  }
}
BENCHMARK(BM_OpenWithChecks)->Unit(benchmark::kMillisecond);

void BM_PositionByKeyAndReadNext(benchmark::State& state) {
  runtime::KeyedFile& f = big_file();
  Station& s = station();
  // What a person types into the locator: the first letters of a name.
  SampleCards sample;
  std::vector<std::string> typed;
  for (const std::string& name : sample.surnames()) typed.push_back(name.substr(0, 3));
  std::size_t i = 0;
  for (auto _ : state) {
    s.card.LAST = typed[i++ % typed.size()];
    f.set_key();
    f.next();
    benchmark::DoNotOptimize(f.pointer());
  }
}
BENCHMARK(BM_PositionByKeyAndReadNext)->Unit(benchmark::kMicrosecond);

void BM_PositionAtCardAndReadPrevious(benchmark::State& state) {
  runtime::KeyedFile& f = big_file();
  Station& s = station();
  std::vector<int64_t> numbers = random_numbers(4096);
  std::vector<AddressRecord> cards;
  for (int64_t n : numbers) {
    f.get(n);
    cards.push_back(s.card);
  }
  std::size_t i = 0;
  for (auto _ : state) {
    // The browse's "just before an entry": its name and its record number - 1.
    std::size_t k = i++ % numbers.size();
    s.card = cards[k];
    f.set_key(numbers[k] - 1);
    f.previous();
    benchmark::DoNotOptimize(f.pointer());
  }
}
BENCHMARK(BM_PositionAtCardAndReadPrevious)->Unit(benchmark::kMicrosecond);

void BM_ReadNextInKeyOrder(benchmark::State& state) {
  runtime::KeyedFile& f = big_file();
  Station& s = station();
  f.set_start();
  for (auto _ : state) {
    f.next();
    if (s.rt.error_code() != 0) f.set_start();
    benchmark::DoNotOptimize(f.eof());
  }
}
BENCHMARK(BM_ReadNextInKeyOrder)->Unit(benchmark::kMicrosecond);

void BM_ReadByRecordNumber(benchmark::State& state) {
  runtime::KeyedFile& f = big_file();
  std::vector<int64_t> numbers = random_numbers(65536);
  std::size_t i = 0;
  for (auto _ : state) {
    f.get(numbers[i++ % numbers.size()]);
    benchmark::DoNotOptimize(f.pointer());
  }
}
BENCHMARK(BM_ReadByRecordNumber)->Unit(benchmark::kMicrosecond);

void BM_AddCard(benchmark::State& state) {
  runtime::KeyedFile& f = big_file();
  Station& s = station();
  SampleCards sample(99);
  std::vector<int64_t> added;
  for (auto _ : state) {
    sample.fill(s.card);
    f.add();
    added.push_back(f.pointer());
  }
  // Take the cards out again so the file stays as built.
  for (int64_t n : added) {
    f.get(n);
    f.remove();
  }
}
BENCHMARK(BM_AddCard)->Unit(benchmark::kMicrosecond);

void BM_ChangeCard(benchmark::State& state) {
  runtime::KeyedFile& f = big_file();
  Station& s = station();
  f.get(kCards / 2);
  AddressRecord original = s.card;
  int i = 0;
  for (auto _ : state) {
    s.card.NOTES = (++i % 2 != 0) ? "Changed" : original.NOTES.str();
    f.put();
  }
  s.card = original;
  f.put();
}
BENCHMARK(BM_ChangeCard)->Unit(benchmark::kMicrosecond);

// --- memory of a browsing process ---

// Run in a fresh process: reads every card in key order, then jumps around by key and number.
int browse(const std::string& path) {
  Station& s = station();
  runtime::KeyedFile f(s.rt, path, address_declaration(), s.card.bytes());
  f.open_shared();
  if (s.rt.error_code() != 0) return 1;
  long cards = 0;
  f.set_start();
  for (f.next(); s.rt.error_code() == 0; f.next()) ++cards;
  for (int64_t n : random_numbers(20000)) {
    f.get(n % kSmallCards + 1);
    f.set_key(n);
    for (int row = 0; row < 11; ++row) f.next();
  }
  std::printf("%ld %ld\n", cards, status_kib("VmHWM:"));
  return 0;
}

// Runs this program again with `args` and returns what it printed. A probe reports its own peak
// resident size (VmHWM): getrusage's maxrss is no use here, as Linux carries this process's peak
// across exec into the probe's figure.
std::string run_probe(const char* self, std::vector<std::string> args) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv = {const_cast<char*>(self)};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char out[128] = {};
  ssize_t got = spawned == 0 ? read(fds[0], out, sizeof out - 1) : -1;
  close(fds[0]);
  if (spawned == 0) waitpid(pid, nullptr, 0);
  return got > 0 ? std::string(out, static_cast<std::size_t>(got)) : std::string();
}

void report_browse_memory(const char* self) {
  for (int32_t cards : {kSmallCards, kCards}) {
    long read_cards = 0, hwm = 0;
    if (std::sscanf(run_probe(self, {"--browse", data_path(cards)}).c_str(), "%ld %ld", &read_cards, &hwm) == 2)
      std::printf("browse of %ld cards: peak resident memory %ld KiB\n", read_cards, hwm);
  }
}

// Run in a fresh process: what kestrova-gen does, into a new file.
int generate(const char* count, const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  std::string error = write_sample_file(path, std::atoll(count));
  std::filesystem::remove(path);
  if (!error.empty()) return 1;
  std::printf("%ld\n", status_kib("VmHWM:"));
  return 0;
}

// The generator streams its cards: its peak memory must not grow with their number.
void report_generator_memory(const char* self) {
  for (int32_t cards : {kSmallCards, kCards}) {
    long hwm = 0;
    const std::string path = std::string(KESTROVA_BENCH_DIR) + "/generated.dat";
    if (std::sscanf(run_probe(self, {"--generate", std::to_string(cards), path}).c_str(), "%ld", &hwm) == 1)
      std::printf("generator writing %d cards: peak resident memory %ld KiB\n", cards, hwm);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--browse") == 0) return browse(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--generate") == 0) return generate(argv[2], argv[3]);
  if (!bench::ensure_sample_file(data_path(kSmallCards), kSmallCards) ||
      !bench::ensure_sample_file(data_path(kCards), kCards))
    return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report_browse_memory("/proc/self/exe");
  report_generator_memory("/proc/self/exe");
  return 0;
}
