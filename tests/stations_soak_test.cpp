// Several real station processes (tools/kestrova-station) on one address file at once: each runs the
// program with a random script of moves, locator jumps and writes. Afterwards the checker
// (station_checker.h) proves from the logs and the file that no card was lost, doubled or silently
// overwritten. One run lets every station finish; the other kills stations with SIGKILL at random
// moments (also while one holds a card it is about to write) and starts new ones, then checks that
// the file opens again and holds every write a station saw done. Both runs are made on SQLite and on
// PostgreSQL (the test server). KESTROVA_SOAK_STEPS sets the steps of each station (make soak runs
// longer).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/address_record.h"
#include "engine_fixture.h"
#include "headless_fixture.h"
#include "runtime/keyed_file.h"
#include "station_checker.h"

namespace {

long steps_per_station(long fallback) {
  const char* text = std::getenv("KESTROVA_SOAK_STEPS");
  return text != nullptr && std::atol(text) > 0 ? std::atol(text) : fallback;
}

class StationsSoak : public HeadlessFixture, public ::testing::WithParamInterface<Engine> {
 protected:
  EngineChoice engine{GetParam()};

  // The starting file: `n` cards with the versions t0.1 ... t0.n.
  void make_file(int n) {
    AddressRecord card;
    runtime::KeyedFile file(rt, "LAST.dat", ADDRESS_DECLARATION(), card.bytes());
    file.create();
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    const char* names[] = {"Adams", "Baker", "Clark", "Davis", "Evans", "Fox", "Green", "Hill"};
    for (int i = 1; i <= n; ++i) {
      card = AddressRecord{};
      card.LAST = names[i % 8];
      card.FIRST = "Start";
      card.NOTES = "t0." + std::to_string(i);
      file.add();
      ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
      run.initial[file.pointer()] = "t0." + std::to_string(i);
    }
    file.close();
  }

  // Starts station `id` in the test's directory; returns its process id.
  pid_t start(int id, long steps) {
    pid_t pid = fork();
    if (pid == 0) {
      if (engine.on_postgres()) setenv("KESTROVA_DATABASE", engine.database->connection().c_str(), 1);
      std::string seed = std::to_string(1000 + id), n = std::to_string(steps), station = std::to_string(id);
      execl(KESTROVA_STATION, KESTROVA_STATION, "--seed", seed.c_str(), "--steps", n.c_str(), "--station",
            station.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    logs.push_back("station-" + std::to_string(id) + ".log");
    return pid;
  }

  static int wait_status(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  void check_and_report() {
    std::vector<std::string> problems;
    for (const std::string& log : logs)
      // A station killed before it could open its log did nothing.
      if (!killed.count(log) || std::filesystem::exists(log)) run.read_log(log, problems);
    if (engine.on_postgres()) {
      std::map<int64_t, std::string> cards;
      for (const std::string& row : engine.database->sql("SELECT recno, \"NOTES\" FROM \"LAST\".cards")) {
        auto bar = row.find('|');
        cards[std::stoll(row.substr(0, bar))] = row.substr(bar + 1);
      }
      problems = run.check_cards(cards, problems);
    } else {
      problems = run.check("LAST.dat", problems);
    }
    for (const std::string& p : problems) ADD_FAILURE() << p;
    std::cout << "adds done " << run.done(true) << ", changes done " << run.done(false) << ", deletes done "
              << run.done_deletes() << ", conflicts reported " << run.conflicts.size() << "\n";
  }

  StationRun run;
  std::vector<std::string> logs;
  std::set<std::string> killed;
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
  std::mt19937 random(4242);
  const long endless = 20000;  // more than a station gets through before it is killed
  std::map<int, pid_t> running;
  int next_id = 1;
  for (; next_id <= 8; ++next_id) running[next_id] = start(next_id, endless);
  // The kills begin once some station has stored a card (a slow start, as under the sanitizers,
  // would otherwise kill every station before its first write).
  auto some_store_done = [&] {
    for (const std::string& log : logs) {
      std::ifstream in(log);
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("added ", 0) == 0 || line.rfind("changed ", 0) == 0) return true;
    }
    return false;
  };
  for (int waited = 0; waited < 300 && !some_store_done(); ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  int kills = static_cast<int>(steps_per_station(80) / 2);
  for (int k = 0; k < kills; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 120));
    auto victim = running.begin();
    std::advance(victim, static_cast<long>(random() % running.size()));
    kill(victim->second, SIGKILL);
    killed.insert("station-" + std::to_string(victim->first) + ".log");
    int status = wait_status(victim->second);
    EXPECT_TRUE(WIFSIGNALED(status)) << "station " << victim->first << " ended before it was killed: " << status;
    running.erase(victim);
    running[next_id] = start(next_id, endless);
    ++next_id;
  }
  for (auto& [id, pid] : running) {
    kill(pid, SIGKILL);
    killed.insert("station-" + std::to_string(id) + ".log");
    wait_status(pid);
  }
  // The file opens again for the program (rebuilding its key when a kill left it stale), and a
  // station that only opens and leaves ends normally.
  pid_t after = start(next_id, 0);
  int status = wait_status(after);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the program could not open the file again";
  check_and_report();
  EXPECT_GT(run.done(true) + run.done(false) + run.done_deletes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, StationsSoak, ::testing::Values(Engine::kSqlite, Engine::kPostgres), engine_name);

// The checker itself, on small hand-made runs: each fault it must see, and a clean run it must pass.
class StationChecker : public HeadlessFixture {
 protected:
  // A file whose cards carry these versions, as record numbers 1, 2, ...; card 1 is a starting card.
  void file_with(const std::vector<std::string>& versions) {
    AddressRecord card;
    runtime::KeyedFile file(rt, "LAST.dat", ADDRESS_DECLARATION(), card.bytes());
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
  std::vector<std::string> problems(const std::string& log) {
    StationRun run;
    run.initial[1] = "t0.1";
    {
      std::ofstream out("station-1.log");
      out << log;
    }
    std::vector<std::string> found;
    run.read_log("station-1.log", found);
    return run.check("LAST.dat", found);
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
    std::filesystem::remove("LAST.dat");
    std::filesystem::remove("LAST.dat-wal");
    std::filesystem::remove("LAST.dat-shm");
    file_with(c.versions);
    std::vector<std::string> found = problems(c.log);
    if (c.expected.empty())
      EXPECT_TRUE(found.empty()) << c.what << ": " << (found.empty() ? "" : found.front());
    else
      EXPECT_TRUE(mentions(found, c.expected)) << c.what << ": " << found.size() << " problems";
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
