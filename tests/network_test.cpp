// Stations on several computers under network faults: a station reaches its PostgreSQL server over
// TCP through a network of the test's own (network_fixture.h) that partitions while it browses,
// partitions while it stores (after the server took the write, before the COMMIT), loses the
// answer to its COMMIT (the server committed, the station never heard), or drops packets at random.
// The station names the lost server within the connection's time-outs, the form keeps the typed card
// and says so, and once the network heals the next key goes on and the same store goes through.
// Afterwards the server itself is asked: every card a station reported stored is there exactly once,
// and nothing else is.
#include <libpq-fe.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/address_record.h"
#include "engine_fixture.h"
#include "form_fixture.h"
#include "network_fixture.h"
#include "program/kestrova.h"
#include "station_checker.h"

namespace {

using namespace runtime::key;
using Clock = std::chrono::steady_clock;

// Time-outs far below the built-in ones, so that a case with many faults takes seconds; the station
// takes them from its connection string as any user's would.
constexpr const char* kQuickTimeouts =
    " tcp_user_timeout=1500 keepalives_idle=1 keepalives_interval=1 keepalives_count=2 connect_timeout=2";
constexpr const char* kLostServer = "File Error: database \"postgres\" schema \"LAST\": DISK READ OR";
constexpr const char* kNotStored = "Disk error: card not stored";
constexpr const char* kNotDeleted = "Disk error: card not deleted";

// Holds the station's next write of a card at the server until a fault is in place: in the statement
// that writes the card (the fault then falls before the COMMIT is sent), or in its COMMIT (the fault
// falls after the server took the COMMIT and before its answer leaves). A trigger on the cards waits
// for a lock that the gate holds and gives up once it has seen the write wait and made the fault.
class Gate {
 public:
  enum class At { kWrite, kCommit };
  static constexpr int kLock = 7301;

  Gate(std::string local, At at) : local_(std::move(local)) {
    server_sql(local_, "CREATE FUNCTION \"LAST\".gate() RETURNS trigger LANGUAGE plpgsql AS "
                       "$$ BEGIN PERFORM pg_advisory_xact_lock_shared(" + std::to_string(kLock) +
                       "); RETURN NULL; END $$");
    server_sql(local_, at == At::kWrite
                           ? "CREATE TRIGGER gate AFTER INSERT OR UPDATE OR DELETE ON \"LAST\".cards FOR EACH ROW "
                             "EXECUTE FUNCTION \"LAST\".gate()"
                           : "CREATE CONSTRAINT TRIGGER gate AFTER INSERT OR UPDATE OR DELETE ON \"LAST\".cards "
                             "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION \"LAST\".gate()");
    control_ = PQconnectdb(local_.c_str());
    EXPECT_TRUE(query("SELECT pg_advisory_lock(" + std::to_string(kLock) + ")"));
  }
  ~Gate() {
    if (watcher_.joinable()) watcher_.join();
    PQfinish(control_);
    server_sql(local_, "DROP TRIGGER gate ON \"LAST\".cards");
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // From now on: once a write waits at the gate, `fault` is made and the write goes on.
  void arm(std::function<void()> fault) {
    watcher_ = std::thread([this, fault = std::move(fault)] {
      for (int i = 0; i < 3000 && !write_waits(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      reached_ = write_waits();
      fault();
      query("SELECT pg_advisory_unlock(" + std::to_string(kLock) + ")");
    });
  }
  // Whether a write came to the gate (after the fault was made).
  bool reached() {
    if (watcher_.joinable()) watcher_.join();
    return reached_;
  }

 private:
  bool query(const std::string& sql) {
    PGresult* r = PQexec(control_, sql.c_str());
    bool rows = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
    PQclear(r);
    return rows;
  }
  bool write_waits() {
    return query("SELECT 1 FROM pg_locks WHERE locktype = 'advisory' AND objid = " + std::to_string(kLock) +
                 " AND NOT granted");
  }

  std::string local_;
  PGconn* control_ = nullptr;
  std::thread watcher_;
  bool reached_ = false;
};

class StationOnANetwork : public FormFixture {
 protected:
  StationOnANetwork() : net(dir.string()) {}
  ~StationOnANetwork() override {
    reset_program();
    store::set_database("");
  }
  void SetUp() override {
    if (!net.why().empty()) GTEST_SKIP() << net.why();
    ASSERT_TRUE(net.ready());
  }
  // The station's connection: libpq's and Kestrova's defaults, or the quick time-outs.
  void connect(bool quick) { store::set_database(net.station_connection() + (quick ? kQuickTimeouts : "")); }
  // The last names of the cards on the server, as the server itself lists them.
  std::vector<std::string> names_on_server() {
    return server_sql(net.local_connection(), "SELECT \"LAST\" FROM \"LAST\".cards ORDER BY \"LAST\", recno");
  }

  TestNetwork net;
};

TEST_F(StationOnANetwork, APartitionWhileBrowsingIsNamedWithinTheDefaultTimeOutsAndTheNextKeyGoesOnOnceItHeals) {
  connect(false);
  make_file(numbered(30));
  Clock::time_point cut;
  double seconds = 0;
  bool named = false;
  std::vector<std::string> after_page;
  std::string after_panel;
  int after_row = 0;
  press(kDown);
  at_wait([&] {
    net.partition();
    cut = Clock::now();
  });
  press(kCtrlPgDn);
  at_wait([&] {
    seconds = std::chrono::duration<double>(Clock::now() - cut).count();
    named = screen_shows(kLostServer);
  });
  press(kEnter);
  at_wait([&] { net.heal(); });
  press(kDown);
  at_wait([&] {
    after_page = list_names();
    after_row = highlighted_row();
    after_panel = panel_last();
  });
  press(kEsc);
  run_browse();

  EXPECT_TRUE(named) << "the stop prompt names the lost server";
  // TCP alone retransmits for about a quarter of an hour before it gives up.
  EXPECT_LT(seconds, 40) << "the lost server was named only after " << seconds << " s";
  std::cout << "the lost server was named " << seconds << " s after the partition\n";
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(after_page.front(), "Name01") << "the page is read afresh";
  ASSERT_GT(after_row, 0);
  EXPECT_EQ(after_panel, after_page[static_cast<std::size_t>(after_row - 1)]);
}

TEST_F(StationOnANetwork, AStationCutOffInTheMiddleOfAStoreHoldsUpTheOtherStationsForSecondsOnly) {
  connect(true);
  make_file({"Adams", "Baker"});
  Gate gate(net.local_connection(), Gate::At::kWrite);
  double seconds = -1;
  press(kIns);
  type("Patient");
  at_wait([&] { gate.arm([&] { net.partition(); }); });
  press(f(2));
  at_wait([&] {
    // The cut-off station's transaction holds the file's writer row until the server ends its
    // session; another station (here over the server's socket) waits for it.
    Clock::time_point asked = Clock::now();
    server_sql(net.local_connection(),
               "DO $$ BEGIN PERFORM set_config('lock_timeout', '60s', true); "
               "PERFORM 1 FROM \"LAST\".file_meta WHERE name = 'writer' FOR UPDATE; END $$");
    seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    net.heal();
  });
  press(f(7));
  press(kEsc);
  run_browse();

  EXPECT_TRUE(gate.reached());
  // The server alone would keep the session for the quarter of an hour of its retransmissions.
  EXPECT_GE(seconds, 0);
  EXPECT_LT(seconds, 40) << "the other stations could not write for " << seconds << " s";
  std::cout << "the other stations could write again after " << seconds << " s\n";
  EXPECT_EQ(names_on_server(), (std::vector<std::string>{"Adams", "Baker"}));
}

// A store hit by a fault: which write, where the fault falls, and the fault.
enum class Write { kAdd, kChange, kDelete };
struct StoreFault {
  const char* name;
  Write write;
  Gate::At at;
  bool answers_only;  // only what the server sends is lost (else a partition)
};

void PrintTo(const StoreFault& fault, std::ostream* out) { *out << fault.name; }

class StoreOnANetwork : public StationOnANetwork, public ::testing::WithParamInterface<StoreFault> {};

TEST_P(StoreOnANetwork, TheFormKeepsTheTypedCardAndTheSameStoreGoesThroughOnceAfterTheNetworkHeals) {
  const StoreFault& c = GetParam();
  connect(true);
  make_file({"Adams", "Baker", "Clark"});
  Gate gate(net.local_connection(), c.at);
  // The list opens on Adams, the first card in key order.
  const int store_key = c.write == Write::kDelete ? kEnter : f(2);
  if (c.write == Write::kAdd) {
    press(kIns);
    type("Patient");
  } else if (c.write == Write::kChange) {
    press(kEnter);
    type("Dixon");
  } else {
    press(kDel);
  }
  at_wait([&] {
    gate.arm([&] {
      if (c.answers_only)
        net.lose_answers();
      else
        net.partition();
    });
  });
  press(store_key);
  bool kept = false;
  std::string said, shown;
  at_wait([&] {
    kept = form_open();
    said = status();
    shown = std::string(runtime::trim_right(console.text_at(8, 46, 15)));
    net.heal();
  });
  // A delete the form kept goes back to the card, where Ctrl-Enter (F2) deletes, as it stores.
  press(f(2));
  bool left = false;
  at_wait([&] { left = !form_open(); });
  press(kEsc);
  run_browse();

  EXPECT_TRUE(gate.reached()) << "the store never came to the server";
  EXPECT_TRUE(kept) << "the form stays while the server is lost";
  EXPECT_EQ(said, c.write == Write::kDelete ? kNotDeleted : kNotStored);
  EXPECT_EQ(shown, c.write == Write::kAdd ? "Patient" : c.write == Write::kChange ? "Dixon" : "Adams")
      << "the typed card stays on the form";
  EXPECT_TRUE(left) << "the same store goes through once the network heals";
  EXPECT_TRUE(console.script_done());
  const std::vector<std::string> expected =
      c.write == Write::kAdd      ? std::vector<std::string>{"Adams", "Baker", "Clark", "Patient"}
      : c.write == Write::kChange ? std::vector<std::string>{"Baker", "Clark", "Dixon"}
                                  : std::vector<std::string>{"Baker", "Clark"};
  EXPECT_EQ(names_on_server(), expected) << "each card stored exactly once, and nothing else";
}

const StoreFault kStoreFaults[] = {
    {"AddPartitionedBeforeCommit", Write::kAdd, Gate::At::kWrite, false},
    {"AddCommitAnswerLost", Write::kAdd, Gate::At::kCommit, true},
    {"ChangePartitionedBeforeCommit", Write::kChange, Gate::At::kWrite, false},
    {"ChangeCommitAnswerLost", Write::kChange, Gate::At::kCommit, true},
    {"DeletePartitionedBeforeCommit", Write::kDelete, Gate::At::kWrite, false},
    {"DeleteCommitAnswerLost", Write::kDelete, Gate::At::kCommit, true},
};
INSTANTIATE_TEST_SUITE_P(Faults, StoreOnANetwork, ::testing::ValuesIn(kStoreFaults),
                         [](const testing::TestParamInfo<StoreFault>& fault) { return std::string(fault.param.name); });

// Station processes (tools/kestrova-station) browse and store through the program's own form while
// packets to and from the server vanish at random; as people would, they store again what the form
// kept and go on at the stop prompt of a lost server. The short run loses 20 % of the packets and
// gives the stations the quick time-outs, so that statements fail now and then and the stores are
// tried again. KESTROVA_NETWORK_SOAK_STEPS (make soak) asks for a long run instead: that many steps,
// 30 % lost, the built-in time-outs a user has.
class StationsSoakUnderPacketLoss : public StationOnANetwork {
 protected:
  struct Plan {
    long steps = 10;
    int loss = 20;
    bool quick = true;
  };
  static Plan plan() {
    const char* text = std::getenv("KESTROVA_NETWORK_SOAK_STEPS");
    if (text != nullptr && std::atol(text) > 0) return {std::atol(text), 30, false};
    return {};
  }
  // The starting file: `n` cards with the versions t0.1 ... t0.n.
  void make_cards(int n) {
    AddressRecord card;
    runtime::KeyedFile file(rt, "LAST.dat", address_declaration(), card.bytes());
    file.create();
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    const char* names[] = {"Adams", "Baker", "Clark", "Davis"};
    for (int i = 1; i <= n; ++i) {
      card = AddressRecord{};
      card.LAST = names[i % 4];
      card.NOTES = "t0." + std::to_string(i);
      file.add();
      ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
      run.initial[file.pointer()] = "t0." + std::to_string(i);
    }
    file.close();
  }
  // Starts station `id` in the test's directory and namespace.
  pid_t start(int id, long steps, bool quick) {
    std::string database = net.station_connection() + (quick ? kQuickTimeouts : "");
    pid_t pid = fork();
    if (pid == 0) {
      setenv("KESTROVA_DATABASE", database.c_str(), 1);
      std::string seed = std::to_string(2000 + id), n = std::to_string(steps), station = std::to_string(id);
      execl(KESTROVA_STATION, KESTROVA_STATION, "--seed", seed.c_str(), "--steps", n.c_str(), "--station",
            station.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    EXPECT_GT(pid, 0);
    logs.push_back("station-" + std::to_string(id) + ".log");
    return pid;
  }
  // How many lines of the logs begin with `kind`.
  int lines(const std::string& kind) const {
    int n = 0;
    for (const std::string& log : logs) {
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);) n += line == kind || line.rfind(kind + " ", 0) == 0 ? 1 : 0;
    }
    return n;
  }

  StationRun run;
  std::vector<std::string> logs;
};

TEST_F(StationsSoakUnderPacketLoss, StationsLosingPacketsStoreEveryCardTheyReportOnceAndNothingElse) {
  const Plan chosen = plan();
  connect(false);
  make_cards(12);
  std::vector<pid_t> stations;
  for (int id = 1; id <= 3; ++id) stations.push_back(start(id, chosen.steps, chosen.quick));
  // The packets begin to vanish once every station has opened the file: a program that cannot open
  // its file at start-up stops, and a person starts it again.
  for (int waited = 0; waited < 600 && lines("ready") < 3; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(lines("ready"), 3);
  net.lose_packets(chosen.loss);
  for (pid_t pid : stations) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "station status " << status;
  }
  net.heal();
  std::vector<std::string> problems;
  for (const std::string& log : logs) run.read_log(log, problems);
  std::map<int64_t, std::string> stored;
  for (const std::string& row : server_sql(net.local_connection(), "SELECT recno, \"NOTES\" FROM \"LAST\".cards")) {
    auto bar = row.find('|');
    stored[std::stoll(row.substr(0, bar))] = row.substr(bar + 1);
  }
  problems = run.check_cards(stored, problems);
  for (const std::string& p : run.unreported(stored)) problems.push_back(p);
  for (const std::string& p : problems) ADD_FAILURE() << p;
  if (!problems.empty())
    for (const std::string& log : logs) {
      std::ifstream in(log);
      std::cout << "--- " << log << "\n" << in.rdbuf();
    }
  EXPECT_EQ(run.ended, 3);
  EXPECT_GT(run.done(true) + run.done(false) + run.done_deletes(), 0);
  std::cout << "adds done " << run.done(true) << ", changes done " << run.done(false) << ", deletes done "
            << run.done_deletes() << ", stores tried again " << lines("retry") << ", stop prompts passed "
            << lines("continued") << "\n";
}

}  // namespace
