// Several real station processes (tools/kestrova-station) on one address file at once: each runs the
// program with a random script of moves, locator jumps and writes. Afterwards the checker
// (station_checker.h) proves from the logs and the file that no card was lost, doubled or silently
// overwritten. One run lets every station finish; the other kills stations with SIGKILL at random
// moments (also while one holds a card it is about to write) and starts new ones, then checks that
// the file opens again and holds every write a station saw done.
//
// Two more runs put every other program that uses the file beside the stations: imports (back to
// back, and several at once) of files whose cards carry versions of their own, and exports (CSV and
// vCard) and finds reading all the while. One starts from a file the generator made and lets
// everything finish; the other kills any of the programs at random moments and starts new ones.
// Every run is made on SQLite and on PostgreSQL (the test server).
//
// The sizes come from the environment (make soak sets them for its long runs):
//   KESTROVA_SOAK_STEPS               steps of each station (80); the runs with kills kill half as often
//   KESTROVA_SOAK_IMPORT_CARDS        cards of each import of the run without kills (3000)
//   KESTROVA_SOAK_KILL_IMPORT_CARDS   cards of each import of the run with kills (3000)
//   KESTROVA_SOAK_GENERATED_CARDS     cards of the generated starting file (500)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/address_record.h"
#include "engine_fixture.h"
#include "headless_fixture.h"
#include "runtime/keyed_file.h"
#include "station_checker.h"

namespace {

long setting(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atol(text) > 0 ? std::atol(text) : fallback;
}
long steps_per_station(long fallback) { return setting("KESTROVA_SOAK_STEPS", fallback); }

// The import writes this many cards to a transaction (exchange/import.cpp).
constexpr long kImportBatch = 1000;
const char* const kNames[] = {"Adams", "Baker", "Clark", "Davis", "Evans", "Fox", "Green", "Hill"};

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The programs of a run.
enum class Kind { kStation, kImport, kExport, kFind };
const char* const kKindNames[] = {"station", "import", "export", "find"};
const char* name_of(Kind k) { return kKindNames[static_cast<int>(k)]; }

class StationsSoak : public HeadlessFixture, public ::testing::WithParamInterface<Engine> {
 protected:
  EngineChoice engine{GetParam()};

  // The starting file: `n` cards with the versions t0.1 ... t0.n.
  void make_file(int n) {
    AddressRecord card;
    runtime::KeyedFile file(rt, "LAST.dat", address_declaration(), card.bytes());
    file.create();
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    for (int i = 1; i <= n; ++i) {
      card = AddressRecord{};
      card.LAST = kNames[i % 8];
      card.FIRST = "Start";
      card.NOTES = "t0." + std::to_string(i);
      file.add();
      ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
      run.initial[file.pointer()] = "t0." + std::to_string(i);
    }
    file.close();
  }

  // The starting file as the generator makes it for a user: `n` made-up cards, their versions read
  // back from the file (most share "none" or a word of their notes).
  void make_generated_file(long n) {
    int status = wait_status(spawn({KESTROVA_GEN, std::to_string(n)}, "gen.out", "gen.err"));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "kestrova-gen: " << text_of("gen.err");
    std::vector<std::string> problems;
    run.initial = read_cards(problems);
    for (const std::string& p : problems) ADD_FAILURE() << "the generated file: " << p;
    ASSERT_EQ(static_cast<long>(run.initial.size()), n);
  }

  // The cards of the file (record number and version); on SQLite after its integrity check.
  std::map<int64_t, std::string> read_cards(std::vector<std::string>& problems) {
    std::map<int64_t, std::string> cards;
    if (!engine.on_postgres()) {
      StationRun::read_file("LAST.dat", cards, problems);
      return cards;
    }
    for (const std::string& row : engine.database->sql("SELECT recno, \"NOTES\" FROM \"LAST\".cards")) {
      auto bar = row.find('|');
      cards[std::stoll(row.substr(0, bar))] = StationRun::version_of(row.substr(bar + 1));
    }
    return cards;
  }

  // Starts `args` in the test's directory, its output and messages going to the files named (when
  // named); on PostgreSQL it gets the test's database. Returns its process id.
  pid_t spawn(const std::vector<std::string>& args, const std::string& out = "", const std::string& err = "") {
    pid_t pid = fork();
    if (pid == 0) {
      if (engine.on_postgres()) setenv("KESTROVA_DATABASE", engine.database->connection().c_str(), 1);
      for (auto [path, fd] : {std::pair{&out, STDOUT_FILENO}, std::pair{&err, STDERR_FILENO}}) {
        if (path->empty()) continue;
        int f = open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (f < 0 || dup2(f, fd) < 0) _exit(126);
      }
      std::vector<char*> argv;
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    return pid;
  }

  // Starts station `id` in the test's directory; returns its process id.
  pid_t start(int id, long steps) {
    logs.push_back("station-" + std::to_string(id) + ".log");
    return spawn({KESTROVA_STATION, "--seed", std::to_string(1000 + id), "--steps", std::to_string(steps), "--station",
                  std::to_string(id)});
  }

  static int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  // Whether some station has stored a card (and so holds the file open with its writes begun).
  bool some_store_done() const {
    for (const std::string& log : logs) {
      std::ifstream in(log);
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("added ", 0) == 0 || line.rfind("changed ", 0) == 0) return true;
    }
    return false;
  }

  void check_and_report() {
    std::vector<std::string> problems = command_problems;
    for (const std::string& log : logs)
      // A station killed before it could open its log did nothing.
      if (!killed.count(log) || std::filesystem::exists(log)) run.read_log(log, problems);
    std::map<int64_t, std::string> cards = read_cards(problems);
    problems = run.check_cards(cards, problems);
    for (const std::string& p : problems) ADD_FAILURE() << p;
    std::cout << "adds done " << run.done(true) << ", changes done " << run.done(false) << ", deletes done "
              << run.done_deletes() << ", conflicts reported " << run.conflicts.size() << "\n";
    if (started[Kind::kImport] + started[Kind::kExport] + started[Kind::kFind] == 0) return;
    int imports_ended = 0;
    for (const auto& [id, im] : run.imports) imports_ended += im.added >= 0 ? 1 : 0;
    std::cout << "programs started (killed): ";
    for (Kind k : {Kind::kStation, Kind::kImport, Kind::kExport, Kind::kFind})
      std::cout << name_of(k) << "s " << started[k] << " (" << kills[k] << ") ";
    std::cout << "\nimports ended " << imports_ended << ", killed imports that left some batches but not all "
              << run.figures.imports_cut << "\ncards checked: " << run.figures.file_cards << " in the file, "
              << run.figures.listed_cards << " listed by " << run.snapshots.size() << " exports and finds\n";
  }

  // After a run with kills: the file opens again for the program (rebuilding its key when a kill
  // left it stale), a station that only opens and leaves ends normally, and the run checks out.
  void reopen_and_check() {
    int status = wait_status(start(++started[Kind::kStation], 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program could not open the file again";
    check_and_report();
    EXPECT_GT(run.done(true) + run.done(false) + run.done_deletes(), 0);
  }

  // The run of every program beside the stations.

  struct Program {
    Kind kind;
    int id;
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
  };
  // A line of the commands' log: written to commands.log beside the stations' logs, and read by the
  // checker at once (which reads an export's or a find's output when it ends).
  void log_command(const std::string& line) {
    std::ofstream("commands.log", std::ios::app) << line << "\n";
    run.read_line("commands.log", line, command_problems);
  }

  void start_station(long steps) {
    const int id = ++started[Kind::kStation];
    running[start(id, steps)] = {Kind::kStation, id};
  }

  // An import of `cards` cards of the versions iID.1, iID.2 ..., named as the stations name theirs,
  // so the stations meet them in the list.
  void start_import(long cards) {
    const int id = ++started[Kind::kImport];
    const std::string name = "import-" + std::to_string(id);
    {
      std::ofstream out(name + ".csv");
      out << "Last,First,Street,City,Notes\n";
      for (long n = 1; n <= cards; ++n)
        out << kNames[n % 8] << ",Import," << n << " Batch Lane,Springfield,i" << id << '.' << n << '\n';
    }
    log_command("import " + std::to_string(id) + " " + std::to_string(cards) + " " + std::to_string(kImportBatch));
    running[spawn({KESTROVA_PROGRAM, "import", name + ".csv"}, name + ".out", name + ".err")] = {Kind::kImport, id};
  }

  // The stations' logs as they stand, for the beginning of a reading: what they logged done so far
  // was stored before it.
  std::string log_lengths() const {
    std::string out;
    std::error_code error;
    for (const std::string& log : logs)
      if (auto size = std::filesystem::file_size(log, error); !error) out += " " + log + "=" + std::to_string(size);
    return out;
  }

  void start_export() {
    const int id = ++started[Kind::kExport];
    const std::string format = id % 2 == 1 ? "csv" : "vcard", name = "export-" + std::to_string(id);
    log_command("export " + std::to_string(id) + " " + format + log_lengths());
    running[spawn({KESTROVA_PROGRAM, "export", format}, name + ".out", name + ".err")] = {Kind::kExport, id};
  }

  // A find of the cards of one of the last imports begun (one may be writing).
  void start_find() {
    const int id = ++started[Kind::kFind];
    const int of = started[Kind::kImport] - static_cast<int>(random() % std::min(3u, static_cast<unsigned>(started[Kind::kImport])));
    const std::string text = "i" + std::to_string(of) + ".", name = "find-" + std::to_string(id);
    log_command("find " + std::to_string(id) + " " + text + log_lengths());
    running[spawn({KESTROVA_PROGRAM, "find", text}, name + ".out", name + ".err")] = {Kind::kFind, id};
  }

  // A program that ended by itself: how is logged, and its files are removed.
  void ended(const Program& p, int status) {
    const std::string name = std::string(name_of(p.kind)) + "-" + std::to_string(p.id), id = std::to_string(p.id);
    const bool exit_0 = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const std::string failure = std::string("failed ") + name + " (status " + std::to_string(status) + "): " +
                                text_of(name + ".out").substr(0, 200) + text_of(name + ".err").substr(0, 400);
    long added = -1;
    switch (p.kind) {
      case Kind::kStation:
        EXPECT_TRUE(exit_0) << "station " << p.id << " status " << status;
        return;
      case Kind::kImport:
        if (exit_0 && std::sscanf(text_of(name + ".out").c_str(), "%ld card", &added) == 1) {
          log_command("imported " + id + " " + std::to_string(added));
        } else {
          log_command(failure);
        }
        std::remove((name + ".csv").c_str());
        break;
      case Kind::kExport:
        log_command(exit_0 ? "exported " + id : failure);
        break;
      case Kind::kFind:
        // Status 1 without a message: nothing matched (yet).
        log_command(exit_0 || (WIFEXITED(status) && WEXITSTATUS(status) == 1 && text_of(name + ".err").empty())
                        ? "found " + id
                        : failure);
        break;
    }
    std::remove((name + ".out").c_str());
    std::remove((name + ".err").c_str());
  }

  int count(Kind kind) const {
    int n = 0;
    for (const auto& [pid, p] : running) n += p.kind == kind ? 1 : 0;
    return n;
  }

  // Goes on for `ms` milliseconds, or until `done` says so: takes every program that ended, and with
  // `readers` keeps an export (CSV and vCard in turn) and a find running, each followed by the next.
  void tend(bool readers, const std::function<bool()>& done, long ms = LONG_MAX) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(ms, 3600000L));
    while (!done() && std::chrono::steady_clock::now() < until) {
      for (auto it = running.begin(); it != running.end();) {
        int status = 0;
        if (waitpid(it->first, &status, WNOHANG) == 0) {
          ++it;
          continue;
        }
        Program p = it->second;
        it = running.erase(it);
        if (p.kind == Kind::kImport)
          import_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - p.began).count();
        ended(p, status);
      }
      if (readers && count(Kind::kExport) == 0) start_export();
      if (readers && count(Kind::kFind) == 0 && started[Kind::kImport] > 0) start_find();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void tend_until(bool readers, const std::function<bool()>& done) { tend(readers, done); }
  void tend_for(bool readers, long ms) { tend(readers, [] { return false; }, ms); }

  // Kills one program of `kind`, chosen at random, with SIGKILL; one that had just ended by itself
  // is taken as such. False when none runs.
  bool kill_one(Kind kind) {
    std::vector<pid_t> of_kind;
    for (const auto& [pid, p] : running)
      if (p.kind == kind) of_kind.push_back(pid);
    if (of_kind.empty()) return false;
    pid_t victim = of_kind[random() % of_kind.size()];
    kill_pid(victim);
    return true;
  }
  void kill_pid(pid_t victim) {
    Program p = running.at(victim);
    running.erase(victim);
    kill(victim, SIGKILL);
    int status = wait_status(victim);
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
      ended(p, status);
      return;
    }
    ++kills[p.kind];
    const std::string name = std::string(name_of(p.kind)) + "-" + std::to_string(p.id);
    if (p.kind == Kind::kStation) killed.insert(name + ".log");
    for (const char* end : {".csv", ".out", ".err"}) std::remove((name + end).c_str());
  }
  void kill_all() {
    while (!running.empty()) kill_pid(running.begin()->first);
  }

  // Starts an import of `cards` cards (now and then two at once) and kills one that runs at a random
  // moment within the time the last import that ended took: while it reads its file, while it
  // writes, or just after it ended.
  void kill_an_import(long cards) {
    for (long i = 0, at_once = 1 + static_cast<long>(random() % 2); i < at_once; ++i) start_import(cards);
    tend_for(true, static_cast<long>(random() % static_cast<unsigned>(import_ms * 5 / 4 + 1)));
    kill_one(Kind::kImport);
  }

  StationRun run;
  std::vector<std::string> logs;
  std::set<std::string> killed;
  std::vector<std::string> command_problems;
  std::map<pid_t, Program> running;
  std::map<Kind, int> started, kills;
  long import_ms = 100;  // how long the last import that ended by itself took, from its start
  std::mt19937 random{4242};
};

TEST_P(StationsSoak, EightStationsAtOnceLoseNothingAndReportEveryConflict) {
  make_file(24);
  long steps = steps_per_station(80);
  std::vector<pid_t> stations;
  for (int id = 1; id <= 8; ++id) stations.push_back(start(id, steps));
  for (pid_t pid : stations) {
    int status = wait_status(pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "station status " << status;
  }
  check_and_report();
  EXPECT_EQ(run.ended, 8);
  // Each station wrote about a third of its steps; the run must really have written.
  EXPECT_GT(run.done(true) + run.done(false) + run.done_deletes(), 8 * steps / 10);
}

TEST_P(StationsSoak, StationsKilledAtAnyMomentLoseNoWriteTheySawDone) {
  make_file(24);
  const long endless = 20000;  // more steps than a station gets through before it is killed
  for (int i = 0; i < 8; ++i) start_station(endless);
  // The kills begin once some station has stored a card (a slow start, as under the sanitizers,
  // would otherwise kill every station before its first write).
  tend(false, [&] { return some_store_done(); }, 30000);
  const long kill_count = steps_per_station(80) / 2;
  for (long k = 0; k < kill_count; ++k) {
    tend_for(false, 20 + static_cast<long>(random() % 120));
    ASSERT_TRUE(kill_one(Kind::kStation));
    start_station(endless);
  }
  kill_all();
  EXPECT_EQ(kills[Kind::kStation], kill_count + 8) << "a station ended before it was killed";
  reopen_and_check();
}

// A file from the generator; eight stations; two imports back to back, then three at once, while the
// stations write and an export and a find always read. Everything ends by itself: every import
// reports all its cards added, and every card is there once.
TEST_P(StationsSoak, EveryWriterAtOnceLosesNothing) {
  ASSERT_NO_FATAL_FAILURE(make_generated_file(setting("KESTROVA_SOAK_GENERATED_CARDS", 500)));
  const long steps = steps_per_station(80);
  for (int i = 0; i < 8; ++i) start_station(steps);
  // The imports begin once the stations have the file open and are writing.
  tend(true, [&] { return some_store_done(); }, 30000);
  const long cards = setting("KESTROVA_SOAK_IMPORT_CARDS", 3000);
  for (int at_once : {1, 1, 3}) {
    for (int i = 0; i < at_once; ++i) start_import(cards);
    tend_until(true, [&] { return count(Kind::kImport) == 0; });
  }
  tend_until(true, [&] { return count(Kind::kStation) == 0; });
  tend_until(false, [&] { return running.empty(); });
  check_and_report();
  EXPECT_EQ(run.ended, 8);
  ASSERT_EQ(run.imports.size(), 5u);
  for (const auto& [id, im] : run.imports) EXPECT_EQ(im.added, cards) << "import " << id;
  EXPECT_GE(started[Kind::kExport], 2) << "the exports did not read while the others wrote";
  EXPECT_GE(started[Kind::kFind], 2) << "the finds did not read while the others wrote";
}

// Eight stations, an export and a find always running, imports (one or two at once) started now
// and then: any of them killed with SIGKILL at random moments, and a new one started. Afterwards the
// file opens again, every write and import seen done is there, and a killed import left whole
// batches.
TEST_P(StationsSoak, AnyWriterKilledAtAnyMomentLosesNothingSeenDone) {
  make_file(24);
  const long endless = 20000;  // more steps than a station gets through before it is killed
  for (int i = 0; i < 8; ++i) start_station(endless);
  tend(true, [&] { return some_store_done(); }, 30000);
  // One import runs to its end first: the time it takes sets the moments at which imports are killed.
  // (The file grows by at most two imports for every four kills.)
  const long cards = setting("KESTROVA_SOAK_KILL_IMPORT_CARDS", 3000);
  start_import(cards);
  tend_until(true, [&] { return count(Kind::kImport) == 0; });
  const Kind kinds[] = {Kind::kStation, Kind::kImport, Kind::kExport, Kind::kFind};
  const long kill_count = steps_per_station(80) / 2;
  for (long k = 0; k < kill_count; ++k) {
    tend_for(true, 20 + static_cast<long>(random() % 120));
    Kind kind = kinds[random() % 4];
    if (kind == Kind::kImport) kill_an_import(cards);
    else if (kill_one(kind) && kind == Kind::kStation) start_station(endless);
  }
  kill_all();
  reopen_and_check();
  for (Kind k : kinds) EXPECT_GT(kills[k], 0) << "no " << name_of(k) << " was killed";
}

INSTANTIATE_TEST_SUITE_P(Engines, StationsSoak, ::testing::Values(Engine::kSqlite, Engine::kPostgres), engine_name);

// The checker itself, on small hand-made runs: each fault it must see, and a clean run it must pass.
class StationChecker : public HeadlessFixture {
 protected:
  // A file whose cards carry these versions, as record numbers 1, 2, ...; card 1 is a starting card.
  void file_with(const std::vector<std::string>& versions) {
    AddressRecord card;
    runtime::KeyedFile file(rt, "LAST.dat", address_declaration(), card.bytes());
    file.create();
    file.open_shared();
    for (const std::string& v : versions) {
      card = AddressRecord{};
      card.LAST = "Adams";
      card.NOTES = v;
      file.add();
      ASSERT_EQ(rt.error_code(), 0);
    }
    file.close();
  }
  // The problems of a run whose only log is `log`, with an export's and a find's output as given.
  // In the log, " @" after an export or find stands for the log's own length at that line: what is
  // logged above it was done before the reading began.
  std::vector<std::string> problems(const std::string& log, const std::string& export_text = "",
                                    const std::string& find_text = "") {
    StationRun run;
    run.initial[1] = "t0.1";
    std::string text;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      if (std::size_t at = line.find(" @"); at != std::string::npos)
        line.replace(at, 2, " station-1.log=" + std::to_string(text.size()));
      text += line + "\n";
    }
    std::ofstream("station-1.log") << text;
    std::ofstream("export-1.out", std::ios::binary) << export_text;
    std::ofstream("find-1.out", std::ios::binary) << find_text;
    std::vector<std::string> found;
    run.read_log("station-1.log", found);
    return run.check("LAST.dat", found);
  }
  void fresh_file(const std::vector<std::string>& versions) {
    for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(std::string("LAST.dat") + end);
    file_with(versions);
  }
  static bool mentions(const std::vector<std::string>& problems, const std::string& text) {
    for (const std::string& p : problems)
      if (p.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(StationChecker, FindsEveryKindOfLossAndPassesACleanRun) {
  struct Case {
    const char* what;
    std::vector<std::string> versions;
    std::string log;
    std::string expected;  // empty: no problem at all
  };
  const Case cases[] = {
      {"a clean history", {"t1.2", "t1.3", "t2.1"},
       "change 1 t0.1 t1.1\nchanged 1 t1.1\nchange 1 t1.1 t1.2\nchanged 1 t1.2\nadd t1.3\nadded t1.3 2\n"
       "conflict 1 t0.1 t1.2\nchange 7 t0.7 t2.1\nreadded t2.1 3\n",
       ""},
      {"a change stored anew where its station could not see", {"t0.1", "t2.1"},
       "change 7 t0.7 t2.1\nreadded t2.1 0\n", ""},
      {"a change stored on its card where its station could not see, then deleted", {},
       "change 1 t0.1 t1.1\nchanged 1 t1.1\nchange 1 t1.1 t2.1\nreadded t2.1 0\ndelete 1 t2.1\ndeleted 1\n", ""},
      {"an add reported at another card", {"t0.1", "t1.1"}, "add t1.1\nadded t1.1 5\n", "but that card began card 2"},
      {"a change written over a version its writer had not seen", {"t2.1"},
       "change 1 t0.1 t1.1\nchanged 1 t1.1\nchange 1 t0.1 t2.1\nchanged 1 t2.1\n", "change t1.1 (over t0.1) was lost"},
      {"a conflict reported where there was none", {"t0.1"}, "conflict 1 t0.1 t0.1\n", "not a later version"},
      {"an added card that vanished", {"t0.1"}, "add t1.1\nadded t1.1 2\n", "gone without a delete"},
      {"a card stored twice", {"t0.1", "t1.1", "t1.1"}, "add t1.1\nadded t1.1 2\n", "version t1.1 is on 2 cards"},
      {"a version nobody wrote", {"t9.9"}, "", "has no history"},
      {"a deleted card still there", {"t0.1"}, "delete 1 t0.1\ndeleted 1\n", "deleted, but still in the file"},
      {"a station that failed", {"t0.1"}, "failed add: DISK FULL\n", "DISK FULL"},
  };
  for (const Case& c : cases) {
    fresh_file(c.versions);
    std::vector<std::string> found = problems(c.log);
    if (c.expected.empty())
      EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found.front());
    else
      EXPECT_TRUE(mentions(found, c.expected)) << c.what << ": " << found.size() << " problems";
  }
}

// An export of cards carrying these versions, as CSV and as vCard.
std::string csv_of(const std::vector<std::string>& versions) {
  std::string out = "LAST,FIRST,STREET,CITY,STATE,ZIP,PHONE1,PHONE2,FAX,SECRETARY,NOTES\r\n";
  for (const std::string& v : versions) out += "Adams,,1 Batch Lane,,,,,,,," + v + "\r\n";
  return out;
}
std::string vcard_of(const std::vector<std::string>& versions) {
  std::string out;
  for (const std::string& v : versions) out += "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Adams\r\nNOTE:" + v + "\r\nEND:VCARD\r\n";
  return out;
}

TEST_F(StationChecker, AccountsForEveryImportCardAndEveryReading) {
  struct Case {
    const char* what;
    std::vector<std::string> versions;  // of the file's cards 1, 2, ...
    std::string log;
    std::string export_text, find_text;
    std::string expected;  // empty: no problem at all
  };
  const std::string ended = "import 1 4 2\nimported 1 4\n";  // four cards, two to a transaction
  const Case cases[] = {
      {"an import's cards, changed and deleted by stations, and read while they were",
       {"t0.1", "i1.1", "t1.1", "i1.3"},
       ended + "change 3 i1.2 t1.1\nchanged 3 t1.1\ndelete 5 i1.4\ndeleted 5\nexport 1 csv @\nexported 1\n"
               "find 1 i1. @\nfound 1\n",
       csv_of({"t0.1", "i1.1", "t1.1", "i1.3"}), "2 cards match \"i1.\"\n\tImport Adams\t1 Batch Lane; i1.1\n"
                                                 "\tImport Adams\t3 Batch Lane; i1.3\n",
       ""},
      {"a doubled import card", {"t0.1", "i1.1", "i1.2", "i1.3", "i1.4", "i1.2"}, ended, "", "", "card i1.2 is there 2 times"},
      {"a lost card of an import that ended", {"t0.1", "i1.1", "i1.2", "i1.4"}, ended, "", "",
       "batch 2 holds 1 of its 2 cards (i1.3 is missing)"},
      {"an import that reported fewer cards than it had", {"t0.1", "i1.1", "i1.2", "i1.3", "i1.4"},
       "import 1 4 2\nimported 1 3\n", "", "", "reported 3 cards added of its 4"},
      {"a killed import that left whole batches", {"t0.1", "i1.1", "i1.2"}, "import 1 5 2\n", "", "", ""},
      {"a killed import that left half a batch", {"t0.1", "i1.1", "i1.2", "i1.3"}, "import 1 5 2\n", "", "",
       "import 1: batch 2 holds 1 of its 2 cards (i1.4 is missing)"},
      {"a killed import whose later batch is there without the first", {"t0.1", "i1.3", "i1.4"}, "import 1 5 2\n", "",
       "", "batch 2 is there without batch 1 before it"},
      {"a card of an import that never began", {"t0.1", "i2.1"}, "", "", "", "has no history"},
      {"an export of half a batch", {"t0.1", "i1.1", "i1.2"}, "import 1 4 2\nexport 1 csv @\nexported 1\n",
       csv_of({"t0.1", "i1.1"}), "", "export 1 (csv): import 1: batch 1 holds 1 of its 2 cards"},
      {"an export of a card twice", {"t0.1", "t1.1"}, "add t1.1\nadded t1.1 2\nexport 1 csv @\nexported 1\n",
       csv_of({"t0.1", "t1.1", "t1.1"}), "", "lists version t1.1 2 times"},
      {"an export without an add done before it began", {"t0.1", "t1.1"},
       "add t1.1\nadded t1.1 2\nexport 1 vcard @\nexported 1\n", vcard_of({"t0.1"}), "",
       "t1.1 is not in it, though station-1.log saw it done before it began"},
      {"an export of a version replaced before it began", {"t1.1"},
       "change 1 t0.1 t1.1\nchanged 1 t1.1\nexport 1 csv @\nexported 1\n", csv_of({"t0.1"}), "",
       "lists t0.1, though station-1.log saw t1.1 replace it before it began"},
      {"an export of an import card deleted before it began", {"t0.1", "i1.1", "i1.2", "i1.3"},
       ended + "delete 5 i1.4\ndeleted 5\nexport 1 csv @\nexported 1\n", csv_of({"t0.1", "i1.1", "i1.2", "i1.3", "i1.4"}),
       "", "lists i1.4, though station-1.log saw its card 5 deleted before it began"},
      {"an export of fewer cards than the file held", {"t0.1", "i1.1", "i1.2", "i1.3", "i1.4"},
       ended + "export 1 csv @\nexported 1\n", csv_of({"i1.1", "i1.2", "i1.3", "i1.4"}), "",
       "lists 4 cards; the file held between 5 and 5"},
      {"an export of a version nobody wrote", {"t0.1"}, "export 1 csv @\nexported 1\n", csv_of({"t0.1", "t7.7"}), "",
       "lists version t7.7, which nobody wrote"},
      {"a vCard export cut short", {"t0.1"}, "export 1 vcard @\nexported 1\n",
       "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Adams\r\nNOTE:t0.1\r\n", "", "the last card has no END:VCARD"},
      {"a find of a card without the text", {"t0.1", "i1.1", "i1.2", "i1.3", "i1.4"}, ended + "find 1 i1. @\nfound 1\n", "",
       "1 card matches \"i1.\"\n\tImport Adams\tAdams; t0.1\n", "lists version t0.1, which does not hold the text"},
      {"a find that counts more cards than it lists", {"t0.1"}, "find 1 i1. @\nfound 1\n", "",
       "2 cards match \"i1.\"\n\tImport Adams\t1 Batch Lane; i1.1\n", "counts 2 cards, 1 follow"},
  };
  for (const Case& c : cases) {
    fresh_file(c.versions);
    std::vector<std::string> found = problems(c.log, c.export_text, c.find_text);
    if (c.expected.empty())
      EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found.front());
    else
      EXPECT_TRUE(mentions(found, c.expected)) << c.what << ": " << (found.empty() ? "no problem" : found.front());
  }
}

// The readers of the commands' output, on texts in every form they take and a fault of each.
TEST_F(StationChecker, ReadsTheNotesOfExportsAndFinds) {
  using Reader = std::string (*)(std::string_view, std::vector<std::string>&);
  struct Case {
    Reader read;
    std::string text;
    std::string notes;     // joined by '|'
    std::string expected;  // a part of the fault; empty when well-formed
  };
  const std::string header = "LAST,FIRST,STREET,CITY,STATE,ZIP,PHONE1,PHONE2,FAX,SECRETARY,NOTES\r\n";
  const std::string card = "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:A\r\n";
  const Case cases[] = {
      {command_output::csv, header + "A,,,,,,,,,,t1.1\r\n\"B, \"\"b\"\"\",,,,,,,,,,\"x, \"\"y\"\"\"\r\n", "t1.1|x, \"y\"", ""},
      {command_output::csv, header, "", ""},
      {command_output::csv, "LAST,FIRST\r\n", "", "no CSV header line"},
      {command_output::csv, header + "A,,,,,,,,,t1.1\r\n", "", "record 2 has 10 fields, not 11"},
      {command_output::csv, header + "A,,,,,,,,,,t1.1", "", "record 2 does not end with CRLF"},
      {command_output::csv, header + "A,,,,,,,,,,\"t1.1\r\n", "", "a quote is never closed"},
      {command_output::vcard, card + "NOTE:a\\, b\r\n c\r\nEND:VCARD\r\n" + card + "END:VCARD\r\n", "a, bc|", ""},
      {command_output::vcard, "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n", "", "instead of VERSION:4.0"},
      {command_output::vcard, "BEGIN:VCARD\r\nVERSION:4.0\r\nEND:VCARD\r\n", "", "ends a card without FN"},
      {command_output::vcard, card + card, "", "begins a card inside a card"},
      {command_output::vcard, "FN:A\r\n", "", "is outside a card"},
      {command_output::vcard, card + "END:VCARD", "", "does not end with CRLF"},
      {command_output::found, "no card matches \"x\"\n", "", ""},
      {command_output::found, "2 cards match \"x\"\n1\tA B\t1 Main St; t1.1\n\tA\tt1.2\n", "t1.1|t1.2", ""},
      {command_output::found, "1 card matches \"x\"\n\tA B\n", "", "has not three columns"},
      {command_output::found, "cards match\n", "", "gives no count"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> notes;
    const std::string fault = c.read(c.text, notes);
    std::string joined;
    for (const std::string& n : notes) joined += (&n == &notes.front() ? "" : "|") + n;
    if (c.expected.empty()) {
      EXPECT_EQ(fault, "") << c.text;
      EXPECT_EQ(joined, c.notes) << c.text;
    } else {
      EXPECT_NE(fault.find(c.expected), std::string::npos) << c.text << ": " << fault;
    }
  }
}

TEST_F(StationChecker, NamesACardStoredThatNoStationSawStored) {
  StationRun run;
  run.initial[1] = "t0.1";
  {
    std::ofstream out("station-1.log");
    out << "add t1.1\nadded t1.1 2\nadd t1.2\nretry 0 Disk error: card not stored\n";
  }
  std::vector<std::string> found;
  run.read_log("station-1.log", found);
  EXPECT_TRUE(run.unreported({{1, "t0.1"}, {2, "t1.1"}}).empty());
  std::vector<std::string> unseen = run.unreported({{1, "t0.1"}, {2, "t1.1"}, {3, "t1.2"}});
  ASSERT_EQ(unseen.size(), 1u);
  EXPECT_TRUE(mentions(unseen, "version t1.2 is stored, but no station saw it stored"));
  EXPECT_EQ(run.unreported({{1, "t9.9"}}).size(), 1u) << "a version nobody wrote";
}

}  // namespace
