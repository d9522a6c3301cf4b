// Stations on several computers under network faults: a station reaches its PostgreSQL server over
// TCP through a network of the test's own (network_fixture.h) that partitions while it browses,
// partitions while it stores (after the server took the write, before the COMMIT), loses the
// answer to its COMMIT (the server committed, the station never heard), or drops packets at random.
// The station names the lost server within the connection's time-outs, the form keeps the typed card
// and says so, and once the network heals the next key goes on and the same store goes through.
// Afterwards the server itself is asked: every card a station reported stored is there exactly once,
// and nothing else is.
#include <libpq-fe.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "form_fixture.h"
#include "network_fixture.h"

namespace {

using namespace runtime::key;
using Clock = std::chrono::steady_clock;

// Time-outs far below the built-in ones, so that a case with many faults takes seconds; the station
// takes them from its connection string as any user's would.
constexpr const char* kQuickTimeouts =
    " tcp_user_timeout=1500 keepalives_idle=1 keepalives_interval=1 keepalives_count=2 connect_timeout=2";
constexpr const char* kLostServer = "File Error: LAST.dat: DISK READ OR WRITE ERROR";
constexpr const char* kNotStored = "Disk error: card not stored";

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
    reset_globals();
    runtime::set_database("");
  }
  void SetUp() override {
    if (!net.why().empty()) GTEST_SKIP() << net.why();
    ASSERT_TRUE(net.ready());
  }
  // The station's connection: libpq's and Kestrova's defaults, or the quick time-outs.
  void connect(bool quick) { runtime::set_database(net.station_connection() + (quick ? kQuickTimeouts : "")); }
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
  EXPECT_EQ(said, kNotStored);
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

}  // namespace
