// Several stations on one address file, each a real process with its own connection: concurrent
// adds, changes and deletes checked card by card, stations creating the file at once, a station
// waiting for a held card, a holder and a writer killed with signal 9, and the hold time-out, on
// every engine. The processes talk to the test through pipes, so every step is ordered by messages,
// not by sleeping.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/address_record.h"
#include "engine_fixture.h"
#include "pc/machine.h"
#include "real_time_console.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/keyed_file.h"
#include "runtime/runtime.h"

namespace {

using runtime::KeyedFile;

// One station: a child process running `body`, with a pipe each way.
class Station {
 public:
  explicit Station(const std::function<int(Station&)>& body) {
    if (pipe(to_child_) != 0 || pipe(from_child_) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      ::close(to_child_[1]);
      ::close(from_child_[0]);
      _exit(body(*this));
    }
    ::close(to_child_[0]);
    ::close(from_child_[1]);
  }
  ~Station() {
    if (pid_ > 0 && !finished_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    ::close(to_child_[1]);
    ::close(from_child_[0]);
  }
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // --- the test's side ---
  void send(char c) { ASSERT_EQ(write(to_child_[1], &c, 1), 1); }
  // Whether the station says `c` within the time.
  bool says(char c, int timeout_ms) {
    char got = 0;
    return receive(&got, 1, timeout_ms) && got == c;
  }
  bool says_nothing_for(int ms) {
    char got = 0;
    return !receive(&got, 1, ms);
  }
  bool tells(int32_t& value, int timeout_ms) { return receive(&value, sizeof value, timeout_ms); }
  int finish() {
    int status = 0;
    waitpid(pid_, &status, 0);
    finished_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void kill_hard() { kill(pid_, SIGKILL); }

  // --- the station's side ---
  void say(char c) { (void)!write(from_child_[1], &c, 1); }
  void tell(int32_t value) { (void)!write(from_child_[1], &value, sizeof value); }
  char await() {
    char c = 0;
    return read(to_child_[0], &c, 1) == 1 ? c : '\0';
  }

 private:
  bool receive(void* out, std::size_t size, int timeout_ms) {
    pollfd p{from_child_[0], POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1 || (p.revents & POLLIN) == 0) return false;
    return read(from_child_[0], out, size) == static_cast<ssize_t>(size);
  }

  pid_t pid_ = -1;
  int to_child_[2] = {-1, -1}, from_child_[2] = {-1, -1};
  bool finished_ = false;
};

constexpr int kPatience = 5000;  // ms a step may take before the test calls it lost

class Stations : public ::testing::TestWithParam<Engine> {
 protected:
  Stations() : engine(GetParam()), rt(machine, console) {
    char pattern[] = "/tmp/kestrova-stations-XXXXXX";
    dir = mkdtemp(pattern);
    old_dir = std::filesystem::current_path();
    std::filesystem::current_path(dir);
  }
  ~Stations() override {
    std::filesystem::current_path(old_dir);
    std::filesystem::remove_all(dir);
  }

  // A file with `cards` cards, closed again before any station starts.
  void make_file(int cards) {
    AddressRecord card;
    KeyedFile f(rt, "LAST.dat", address_declaration(), card.bytes());
    f.create();
    f.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    for (int i = 1; i <= cards; ++i) {
      card.LAST = "Card" + std::to_string(i);
      f.add();
    }
    f.close();
  }

  // A station that holds card 1, says 'h', and releases it when told 'r' (saying 'R'); it ends on 'q'.
  static int holder(Station& s, runtime::Runtime& rt) {
    AddressRecord card;
    KeyedFile f(rt, "LAST.dat", address_declaration(), card.bytes());
    f.open_shared();
    f.hold_next();
    f.get(1);
    if (rt.error_code() != 0) return 1;
    s.say('h');
    for (char c = s.await(); c != 'q' && c != '\0'; c = s.await()) {
      if (c == 'r') {
        f.release();
        s.say('R');
      }
    }
    return 0;
  }

  // A station that gets card 1 with a hold (waiting as long as it must), tells how many hundredths
  // it waited, says 'g', and with 'w' writes its name into the card; it ends on 'q', releasing then.
  static int waiter(Station& s, runtime::Runtime& rt, int hold_wait, const char* name) {
    rt.set_hold_wait(hold_wait);
    AddressRecord card;
    KeyedFile f(rt, "LAST.dat", address_declaration(), card.bytes());
    f.open_shared();
    int32_t start = rt.clock();
    f.hold_next();
    f.get(1);
    if (rt.error_code() != 0) return 1;
    s.tell(runtime::elapsed(start, rt.clock()));
    s.say('g');
    for (char c = s.await(); c != 'q' && c != '\0'; c = s.await()) {
      if (c == 'w') {
        card.FIRST = name;
        f.put();
        s.say(rt.error_code() == 0 ? 'p' : 'x');
      }
    }
    return 0;
  }

  std::string first_name_of_card_1() {
    AddressRecord card;
    KeyedFile f(rt, "LAST.dat", address_declaration(), card.bytes());
    f.open_shared();
    f.get(1);
    return std::string(card.FIRST.trimmed());
  }

  // Lets stations that each said 'o' (open) go at once with 'g', and waits until each ended well.
  static void go_together(std::vector<std::unique_ptr<Station>>& stations) {
    for (auto& s : stations) ASSERT_TRUE(s->says('o', kPatience));
    for (auto& s : stations) s->send('g');
    for (auto& s : stations) EXPECT_EQ(s->finish(), 0);
  }

  // Removes the file LAST, so that the next make_file starts afresh.
  void remove_file() {
    if (engine.on_postgres()) engine.database->sql("DROP SCHEMA \"LAST\" CASCADE");
    else std::filesystem::remove("LAST.dat");
  }

  EngineChoice engine;
  pc::Machine machine;
  RealTimeConsole console;
  runtime::Runtime rt;
  std::filesystem::path dir, old_dir;
};

INSTANTIATE_TEST_SUITE_P(Engines, Stations, testing::Values(Engine::kSqlite, Engine::kPostgres), engine_name);

TEST_P(Stations, FourStationsAddingAtOnceLoseNoCard) {
  make_file(0);
  constexpr int kStations = 4, kCards = 150;
  std::vector<std::unique_ptr<Station>> stations;
  for (int n = 0; n < kStations; ++n) {
    stations.push_back(std::make_unique<Station>([this, n](Station& s) {
      AddressRecord card;
      KeyedFile f(rt, "LAST.dat", address_declaration(), card.bytes());
      f.open_shared();
      if (rt.error_code() != 0) return 1;
      s.say('o');
      if (s.await() != 'g') return 2;
      for (int i = 0; i < kCards; ++i) {
        card.LAST = "Station" + std::to_string(n);
        card.FIRST = std::to_string(i);
        f.add();
        if (rt.error_code() != 0) return 3;
      }
      return 0;
    }));
  }
  go_together(stations);

  AddressRecord card;
  KeyedFile f(rt, "LAST.dat", address_declaration(), card.bytes());
  f.open_shared();
  std::map<std::string, std::set<std::string>> cards;
  std::set<int64_t> numbers;
  f.set_start();
  for (f.next(); rt.error_code() == 0; f.next()) {
    cards[std::string(card.LAST.trimmed())].insert(std::string(card.FIRST.trimmed()));
    numbers.insert(f.pointer());
  }
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(kStations * kCards));
  ASSERT_EQ(cards.size(), static_cast<std::size_t>(kStations));
  for (const auto& [name, firsts] : cards) EXPECT_EQ(firsts.size(), static_cast<std::size_t>(kCards)) << name;
}

TEST_P(Stations, StationsStartingInAnEmptyDirectoryShareOneNewFile) {
  constexpr int kStations = 4;
  std::vector<std::unique_ptr<Station>> stations;
  for (int n = 0; n < kStations; ++n) {
    stations.push_back(std::make_unique<Station>([this, n](Station& s) {
      if (s.await() != 'g') return 2;
      AddressRecord card;
      KeyedFile f(rt, "LAST.dat", address_declaration(), card.bytes());
      // As the file manager does: a missing file is created, then opened; a station that lost the
      // race to create it opens the one the winner made.
      f.open_shared();
      if (rt.error_code() == runtime::error::kFileNotFound) {
        f.create();
        f.close();
        f.open_shared();
      }
      if (rt.error_code() != 0) return 1;
      card.LAST = "Station" + std::to_string(n);
      f.add();
      return rt.error_code() == 0 ? 0 : 3;
    }));
  }
  for (auto& s : stations) s->send('g');
  for (auto& s : stations) EXPECT_EQ(s->finish(), 0);

  AddressRecord card;
  KeyedFile f(rt, "LAST.dat", address_declaration(), card.bytes());
  f.open_shared();
  int cards = 0;
  f.set_start();
  for (f.next(); rt.error_code() == 0; f.next()) ++cards;
  EXPECT_EQ(cards, kStations);
  f.close();
  if (!engine.on_postgres()) {
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(".")) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"LAST.dat"}) << "no half-built file is left behind";
  }
}

TEST_P(Stations, AStationWaitsForAHeldCardUntilItIsReleased) {
  make_file(1);
  Station a([this](Station& s) { return holder(s, rt); });
  ASSERT_TRUE(a.says('h', kPatience));
  Station b([this](Station& s) { return waiter(s, rt, 60, "B"); });
  EXPECT_TRUE(b.says_nothing_for(400)) << "the second station must wait while the card is held";
  a.send('r');
  ASSERT_TRUE(a.says('R', kPatience));
  int32_t waited = 0;
  ASSERT_TRUE(b.tells(waited, kPatience));
  EXPECT_TRUE(b.says('g', kPatience));
  b.send('w');
  EXPECT_TRUE(b.says('p', kPatience));
  a.send('q');
  b.send('q');
  EXPECT_EQ(a.finish(), 0);
  EXPECT_EQ(b.finish(), 0);
  EXPECT_EQ(first_name_of_card_1(), "B");
}

TEST_P(Stations, AHolderKilledWithSignal9DoesNotBlockTheOthers) {
  for (bool reaped : {true, false}) {
    SCOPED_TRACE(reaped ? "killed and reaped" : "killed, not yet reaped by its parent");
    if (!reaped) remove_file();
    make_file(1);
    Station a([this](Station& s) { return holder(s, rt); });
    ASSERT_TRUE(a.says('h', kPatience));
    a.kill_hard();
    if (reaped) a.finish();
    Station b([this](Station& s) { return waiter(s, rt, 60, "B"); });
    int32_t waited = -1;
    ASSERT_TRUE(b.tells(waited, kPatience));
    EXPECT_TRUE(b.says('g', kPatience));
    EXPECT_LT(waited, 100) << "no waiting for a dead holder";
    b.send('q');
    EXPECT_EQ(b.finish(), 0);
  }
}

TEST_P(Stations, AWriterKilledInTheMiddleOfAWriteLeavesTheFileWhole) {
  make_file(3);
  Station writer([this](Station& s) {
    AddressRecord card;
    KeyedFile f(rt, "LAST.dat", address_declaration(), card.bytes());
    f.open_shared();
    int added = 0;
    f.add_many([&] {
      if (added == 500) {
        s.say('w');  // inside the write transaction, with cards not yet committed
        s.await();
      }
      card.LAST = "Uncommitted" + std::to_string(added++);
      return true;
    });
    return 0;
  });
  ASSERT_TRUE(writer.says('w', kPatience));
  writer.kill_hard();
  writer.finish();

  AddressRecord card;
  KeyedFile f(rt, "LAST.dat", address_declaration(), card.bytes());
  f.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  card.LAST = "After";
  f.add();
  EXPECT_EQ(rt.error_code(), 0) << "the dead writer's lock is gone";
  int cards = 0;
  f.set_start();
  for (f.next(); rt.error_code() == 0; f.next()) ++cards;
  EXPECT_EQ(cards, 4) << "none of the uncommitted cards, all of the committed ones";
}

TEST_P(Stations, AHoldOlderThanTheTimeOutIsCleared) {
  make_file(1);
  Station a([this](Station& s) { return holder(s, rt); });
  ASSERT_TRUE(a.says('h', kPatience));
  Station b([this](Station& s) { return waiter(s, rt, 1, "B"); });
  int32_t waited = 0;
  ASSERT_TRUE(b.tells(waited, kPatience));
  ASSERT_TRUE(b.says('g', kPatience));
  EXPECT_GE(waited, 100) << "the hold is cleared only after the time-out";

  // The first holder's release does not free the card the second station now holds.
  a.send('r');
  ASSERT_TRUE(a.says('R', kPatience));
  Station c([this](Station& s) { return waiter(s, rt, 60, "C"); });
  EXPECT_TRUE(c.says_nothing_for(400));
  b.send('q');
  EXPECT_EQ(b.finish(), 0);
  ASSERT_TRUE(c.tells(waited, kPatience));
  EXPECT_TRUE(c.says('g', kPatience));
  c.send('w');
  EXPECT_TRUE(c.says('p', kPatience));
  a.send('q');
  c.send('q');
  EXPECT_EQ(a.finish(), 0);
  EXPECT_EQ(c.finish(), 0);
  EXPECT_EQ(first_name_of_card_1(), "C");
}

// Four stations adding, changing and deleting their own cards and counting up two shared cards
// under holds, in random order; each writes down what it was told was stored. The checker then
// finds every card a station stored, as it was last stored, none it deleted, and every count.
TEST_P(Stations, FourStationsAddingChangingAndDeletingLoseNothing) {
  make_file(2);
  constexpr int kStations = 4, kSteps = 200;
  std::vector<std::unique_ptr<Station>> stations;
  for (int n = 0; n < kStations; ++n) {
    stations.push_back(std::make_unique<Station>([this, n](Station& s) {
      rt.set_hold_wait(60);
      AddressRecord card;
      KeyedFile f(rt, "LAST.dat", address_declaration(), card.bytes());
      f.open_shared();
      if (rt.error_code() != 0) return 1;
      s.say('o');
      if (s.await() != 'g') return 2;
      std::mt19937 random(static_cast<unsigned>(n + 1));
      std::map<int64_t, std::string> mine;  // record number -> first name last stored
      int counted[2] = {0, 0};
      auto pick = [&] {
        auto it = mine.begin();
        std::advance(it, static_cast<long>(random() % mine.size()));
        return it->first;
      };
      for (int i = 0; i < kSteps; ++i) {
        const std::string first = std::to_string(i);
        switch (mine.empty() ? 0 : random() % 4) {
          case 0:
            card = AddressRecord{};
            card.LAST = "Station" + std::to_string(n);
            card.FIRST = first;
            f.add();
            if (rt.error_code() != 0) return 3;
            mine[f.pointer()] = first;
            break;
          case 1: {
            int64_t r = pick();
            f.hold_next();
            f.get(r);
            if (rt.error_code() != 0) return 4;
            card.FIRST = first;
            f.put();
            if (rt.error_code() != 0) return 5;
            mine[r] = first;
            break;
          }
          case 2: {
            int64_t r = pick();
            f.get(r);
            f.remove();
            if (rt.error_code() != 0) return 6;
            mine.erase(r);
            break;
          }
          default: {
            int32_t shared = static_cast<int32_t>(1 + random() % 2);
            f.hold_next();
            f.get(shared);
            if (rt.error_code() != 0) return 7;
            card.CITY = std::to_string(std::atoi(std::string(card.CITY.trimmed()).c_str()) + 1);
            f.put();
            if (rt.error_code() != 0) return 8;
            ++counted[shared - 1];
          }
        }
      }
      std::ofstream out("station-" + std::to_string(n));
      out << counted[0] << ' ' << counted[1] << '\n';
      for (const auto& [r, first] : mine) out << r << ' ' << first << '\n';
      return out ? 0 : 9;
    }));
  }
  go_together(stations);

  AddressRecord card;
  KeyedFile f(rt, "LAST.dat", address_declaration(), card.bytes());
  f.open_shared();
  std::map<int64_t, std::pair<std::string, std::string>> found;  // number -> last, first
  f.set_start();
  for (f.next(); rt.error_code() == 0; f.next())
    found[f.pointer()] = {std::string(card.LAST.trimmed()), std::string(card.FIRST.trimmed())};
  int counts[2] = {0, 0};
  std::size_t stored = 2;
  for (int n = 0; n < kStations; ++n) {
    std::ifstream in("station-" + std::to_string(n));
    int a = 0, b = 0;
    ASSERT_TRUE(in >> a >> b) << "station " << n;
    counts[0] += a;
    counts[1] += b;
    int64_t r = 0;
    std::string first;
    while (in >> r >> first) {
      ++stored;
      EXPECT_EQ(found[r], std::make_pair("Station" + std::to_string(n), first)) << "card " << r;
    }
  }
  EXPECT_EQ(found.size(), stored) << "no card a station deleted is still there";
  for (int32_t shared : {1, 2}) {
    f.get(shared);
    EXPECT_EQ(std::atoi(std::string(card.CITY.trimmed()).c_str()), counts[shared - 1])
        << "every count on shared card " << shared;
  }
}

}  // namespace
