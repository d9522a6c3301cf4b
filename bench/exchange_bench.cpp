// Speed of the exchange on a file of 1,000,000 cards: export as vCard and as CSV, import of each
// export into an empty file, and the look-up; and the same with what is kept beside the cards (an
// e-mail address and an organisation on every card): the import of such a vCard file, its export
// and a look-up for mutt. The source file is built once and kept in the build
// directory. After the benchmarks the program measures the peak memory of fresh processes that
// export, import and find on 100,000 and on 1,000,000 cards: it must stay small and flat.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "bench/process_status.h"
#include "bench/sample_data.h"
#include "exchange/export.h"
#include "exchange/find.h"
#include "exchange/import.h"

extern char** environ;

namespace {

constexpr int32_t kCards = 1000000;
constexpr int32_t kSmallCards = 100000;

std::string dir_of(int32_t cards) { return std::string(KESTROVA_BENCH_DIR) + "/exchange-" + std::to_string(cards); }
std::string book_of(int32_t cards) { return dir_of(cards) + "/LAST.dat"; }
std::string export_of(int32_t cards, const std::string& format) { return dir_of(cards) + "/cards." + format; }

using bench::Station;
using bench::station;
using bench::remove_data_file;

int export_to(const std::string& book, const std::string& format, const std::string& output) {
  Station& s = station();
  runtime::KeyedFile f(s.rt, book, address_declaration(), s.card.bytes());
  exchange::ExportSettings settings;
  settings.format = format;
  settings.output = output;
  return exchange::export_cards(f, s.card, settings, stdout, stderr);
}

int import_into(const std::string& book, const std::string& input) {
  Station& s = station();
  remove_data_file(book);
  runtime::KeyedFile f(s.rt, book, address_declaration(), s.card.bytes());
  exchange::ImportSettings settings;
  settings.files = {input};
  std::FILE* quiet = std::fopen("/dev/null", "w");
  int status = exchange::import_cards(f, s.card, settings, quiet, stderr);
  std::fclose(quiet);
  return status;
}

int find_in(const std::string& book, const std::string& text, bool mutt = false) {
  Station& s = station();
  runtime::KeyedFile f(s.rt, book, address_declaration(), s.card.bytes());
  std::FILE* quiet = std::fopen("/dev/null", "w");
  exchange::FindSettings settings;
  settings.text = text;
  settings.mutt = mutt;
  int status = exchange::find_cards(f, s.card, settings, quiet, stderr);
  std::fclose(quiet);
  return status;
}

// The vCard export with an e-mail address and an organisation added to every card: what the cards
// of a real contact file keep beside them.
std::string kept_source() { return dir_of(kCards) + "/cards-kept.vcf"; }
std::string kept_book() { return dir_of(kCards) + "/kept.dat"; }

bool ensure_kept_source() {
  if (std::filesystem::exists(kept_source())) return true;
  const std::string plain = export_of(kCards, "vcard");
  if (!std::filesystem::exists(plain) && export_to(book_of(kCards), "vcard", plain) != 0) return false;
  std::ifstream in(plain, std::ios::binary);
  std::ofstream out(kept_source() + ".part", std::ios::binary);
  std::string line;
  long n = 0;
  while (std::getline(in, line)) {
    if (line == "END:VCARD\r") {
      ++n;
      out << "EMAIL;TYPE=work:person" << n << "@example.org\r\nORG:Company " << n % 1000 << "\r\n";
    }
    out << line << '\n';
  }
  out.close();
  std::filesystem::rename(kept_source() + ".part", kept_source());
  return static_cast<bool>(out);
}

void BM_Export(benchmark::State& state, const char* format) {
  for (auto _ : state)
    if (export_to(book_of(kCards), format, export_of(kCards, format)) != 0) state.SkipWithError("export failed");
  state.counters["cards/s"] = benchmark::Counter(static_cast<double>(kCards), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Export, vcard, "vcard")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Export, csv, "csv")->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Import(benchmark::State& state, const char* format) {
  const std::string input = export_of(kCards, format);
  if (!std::filesystem::exists(input) && export_to(book_of(kCards), format, input) != 0) {
    state.SkipWithError("no export to import");
    return;
  }
  const std::string target = dir_of(kCards) + "/imported-" + format + ".dat";
  for (auto _ : state)
    if (import_into(target, input) != 0) state.SkipWithError("import failed");
  remove_data_file(target);
  state.counters["cards/s"] = benchmark::Counter(static_cast<double>(kCards), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Import, vcard, "vcard")->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Import, csv, "csv")->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Find(benchmark::State& state, const char* text) {
  for (auto _ : state) find_in(book_of(kCards), text);
}
BENCHMARK_CAPTURE(BM_Find, name, "smith")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Find, phone_digits, "5551234")->Unit(benchmark::kMillisecond);

// With what is kept beside the cards: the import leaves its file for the export and look-up after it.
void BM_ImportKept(benchmark::State& state) {
  if (!ensure_kept_source()) {
    state.SkipWithError("no source with kept properties");
    return;
  }
  for (auto _ : state)
    if (import_into(kept_book(), kept_source()) != 0) state.SkipWithError("import failed");
  state.counters["cards/s"] = benchmark::Counter(static_cast<double>(kCards), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportKept)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExportKept(benchmark::State& state) {
  const std::string output = dir_of(kCards) + "/kept-export.vcf";
  for (auto _ : state)
    if (export_to(kept_book(), "vcard", output) != 0) state.SkipWithError("export failed");
  std::filesystem::remove(output);
  state.counters["cards/s"] = benchmark::Counter(static_cast<double>(kCards), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExportKept)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FindKept(benchmark::State& state) {
  for (auto _ : state) find_in(kept_book(), "person4711@", true);
}
BENCHMARK(BM_FindKept)->Unit(benchmark::kMillisecond);

// The probe: one operation in a fresh process, then its own peak resident size (VmHWM). getrusage's
// maxrss is no use here: Linux carries the parent's peak across exec into the child's figure.
int probe(const std::string& what, int32_t cards) {
  int status = 1;
  if (what == "export") status = export_to(book_of(cards), "vcard", export_of(cards, "vcard"));
  else if (what == "import") status = import_into(dir_of(cards) + "/probe.dat", export_of(cards, "vcard"));
  else if (what == "find") status = find_in(book_of(cards), "smith") <= 1 ? 0 : 1;
  else if (what == "export-kept") status = export_to(kept_book(), "vcard", dir_of(cards) + "/probe.vcf");
  std::filesystem::remove(dir_of(cards) + "/probe.vcf");
  remove_data_file(dir_of(cards) + "/probe.dat");
  std::printf("%ld\n", status == 0 ? status_kib("VmHWM:") : -1L);
  return 0;
}

void report_memory(const char* self) {
  for (const char* what : {"export", "import", "find", "export-kept"}) {
    for (int32_t cards : {kSmallCards, kCards}) {
      if (std::string_view(what) == "export-kept" && cards != kCards) continue;
      int fds[2];
      if (pipe(fds) != 0) return;
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&actions, fds[0]);
      std::string count = std::to_string(cards);
      char flag[] = "--probe";
      char* argv[] = {const_cast<char*>(self), flag, const_cast<char*>(what), count.data(), nullptr};
      pid_t pid = 0;
      int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
      posix_spawn_file_actions_destroy(&actions);
      close(fds[1]);
      char out[64] = {};
      ssize_t got = spawned == 0 ? read(fds[0], out, sizeof out - 1) : -1;
      close(fds[0]);
      if (spawned == 0) waitpid(pid, nullptr, 0);
      long hwm = got > 0 ? std::atol(out) : -1;
      std::printf("%s of %d cards: peak resident memory %ld KiB\n", what, cards, hwm);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--probe") == 0) return probe(argv[2], std::atoi(argv[3]));
  if (!bench::ensure_sample_file(book_of(kSmallCards), kSmallCards) || !bench::ensure_sample_file(book_of(kCards), kCards))
    return 1;
  if (export_to(book_of(kSmallCards), "vcard", export_of(kSmallCards, "vcard")) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  report_memory("/proc/self/exe");
  return 0;
}
