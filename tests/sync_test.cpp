// The two-way sync against a real CardDAV server (a Radicale of each test's own) on both engines:
// the first sync and the URL it keeps, changes and deletions on either side, the vCard written back
// whole, a card changed on both sides, deleted on one side and changed on the other, a change on the
// server between the sync's read and its write, a card held on a form, a sync cut short (a stop, a
// lost server, Ctrl-C, termination, the program killed) completed without duplicates by the next, and
// a wrong password.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "dav_fixture.h"
#include "engine_fixture.h"
#include "exchange/card_text.h"
#include "exchange/stop_signals.h"
#include "exchange_fixture.h"
#include "headless_fixture.h"
#include "runtime/errors.h"
#include "sync/card_sync.h"
#include "sync/card_vcard.h"
#include "sync/credentials.h"

namespace {

using namespace dav_testing;
using exchange_testing::Captured;

// Only the three fields the tests compare are set; the rest of the record stays as its constructor
// left it.
AddressRecord card(const std::string& last, const std::string& first, const std::string& city = "") {
  AddressRecord c;
  c.LAST = last;
  c.FIRST = first;
  c.CITY = city;
  return c;
}

// Trimming makes the field usable as a plain key, so that a test can look a card up as
// cards_here()["Adams"].
std::string last_of(const AddressRecord& c) { return std::string(c.LAST.trimmed()); }

// Each test in this class runs once per Engine value. The helpers ending in _here work on the
// address file through a Station, those ending in _there ask the server directly, and sync() is
// the one thing that moves cards between the two.
class SyncTest : public HeadlessFixture, public testing::WithParamInterface<Engine> {
 protected:
  // The sync takes its password from the environment, so the variable has to be set before the
  // first sync() call. The book is made here too, because the tests put cards into it straight
  // away.
  void SetUp() override {
    setenv(cardsync::kPasswordVariable, kAlicePassword, 1);
    peer("PROPFIND", server_.url() + "alice/", "", {"Depth: 0"});
    make_book(book_url_, "Book");
  }
  // Taken out again so that a password set by one test, such as the wrong one below, does not
  // reach the next.
  void TearDown() override { unsetenv(cardsync::kPasswordVariable); }

  // The status starts at -1, which is none of the values the tests expect (0, 1, 3 or 130), so a
  // run that never got its result cannot pass for one that did.
  struct Run {
    int status = -1;
    std::string report, messages;
  };
  // Runs one sync with a buffer and a file object of its own, so that two runs share only what the
  // address file and the server hold. `before_write` becomes the hook called with the card's href
  // before a write to the server; tests use it to change the server, halt it or throw at that
  // moment.
  Run sync(const std::string& url, const std::function<void(const std::string&)>& before_write = {}) {
    AddressRecord buffer;
    // The file works directly on the bytes of `buffer`, which is therefore declared first and
    // outlives it.
    runtime::KeyedFile file(rt, "LAST.dat", address_declaration(), buffer.bytes());
    cardsync::SyncSettings s;
    s.url = url;
    s.before_server_write = before_write;
    Captured out, err;
    Run r;
    r.status = cardsync::sync_cards(file, buffer, s, out.get(), err.get());
    r.report = out.text();
    r.messages = err.text();
    return r;
  }
  // Passes the book's address explicitly. This is not the same as sync(""), which passes none and
  // relies on the address an earlier sync kept.
  Run sync() { return sync(url_); }

  // The address file as a station uses it.
  struct Station {
    // Must stay above `file`: members are built in the order of declaration, and `file` is built
    // over this buffer's bytes.
    AddressRecord buffer;
    runtime::KeyedFile file;
    explicit Station(runtime::Runtime& rt) : file(rt, "LAST.dat", address_declaration(), buffer.bytes()) {
      file.open_shared();
      // The first station of a test finds no address file yet, so it creates one and opens again.
      // Other errors are not handled here and show in the check below.
      if (runtime::rt().error_code() == runtime::error::kFileNotFound) {
        file.create();
        file.open_shared();
      }
      EXPECT_EQ(runtime::rt().error_code(), 0);
    }
    ~Station() { file.close(); }
  };

  // Reads the whole file into a map by last name. Each record lands in the same buffer, so it is
  // copied into the map before the next one is read.
  std::map<std::string, AddressRecord> cards_here() {
    Station s(rt);
    std::map<std::string, AddressRecord> out;
    s.file.read_all(runtime::KeyedFile::Order::kRecordNumber, [&] {
      // Two cards of the same last name are both kept: a second "Adams" gets the key "Adams+", a
      // third "Adams++", in the order of their record numbers.
      std::string key = last_of(s.buffer);
      while (out.count(key) != 0) key += "+";
      out[key] = s.buffer;
      return true;
    });
    return out;
  }
  // Returns the record number of the card with this last name. Of several such cards the last in
  // record order wins, since `n` is overwritten. If there is none the check fails but 0 is still
  // returned, and the caller goes on with it.
  int64_t number_of(const std::string& last) {
    Station s(rt);
    int64_t n = 0;
    s.file.read_all(runtime::KeyedFile::Order::kRecordNumber, [&] {
      if (last_of(s.buffer) == last) n = s.file.pointer();
      return true;
    });
    EXPECT_NE(n, 0) << last;
    return n;
  }
  void add_here(const AddressRecord& c) {
    Station s(rt);
    s.buffer = c;
    s.file.add();
    EXPECT_EQ(runtime::rt().error_code(), 0);
  }
  // A change as the form makes it: the card held, read, changed and written back, its kept text left
  // as it is.
  void change_here(const std::string& last, const std::function<void(AddressRecord&)>& change) {
    // Looked up before the station below is opened; number_of() opens and closes one of its own.
    const int64_t n = number_of(last);
    Station s(rt);
    // The hold is asked for first and applies to the read that follows. Without it the card would
    // be changed without being held as a form holds it.
    s.file.hold_next();
    s.file.get(n);
    change(s.buffer);
    s.file.put();
    EXPECT_EQ(runtime::rt().error_code(), 0);
  }
  void delete_here(const std::string& last) {
    const int64_t n = number_of(last);
    Station s(rt);
    // As in change_here(): the hold comes before the read, and the read makes the card the current
    // one that remove() takes out.
    s.file.hold_next();
    s.file.get(n);
    s.file.remove();
    EXPECT_EQ(runtime::rt().error_code(), 0);
  }

  // The server's cards by file name, as another client reads them (line ends as LF).
  std::map<std::string, std::string> cards_there() {
    const std::string query =
        "<?xml version=\"1.0\"?><C:addressbook-query xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
        "<D:prop><C:address-data/></D:prop></C:addressbook-query>";
    PeerAnswer list = peer("REPORT", book_url_, query, {"Depth: 1", "Content-Type: application/xml"});
    EXPECT_EQ(list.status, 207) << list.body;
    std::map<std::string, std::string> out;
    // Group 1 is the file name and group 2 the card's text. The lazy middle part stops at the
    // first address-data after the href, so a name is paired with its own card and not with a
    // later one. The text ends at the next "<".
    const std::regex member("<href>/alice/book/([^<]+)</href>[\\s\\S]*?address-data>([^<]*)</");
    for (auto it = std::sregex_iterator(list.body.begin(), list.body.end(), member); it != std::sregex_iterator(); ++it) {
      std::string text = (*it)[2];
      // With the carriage returns gone a test can look for a whole line by ending its text in
      // "\n".
      std::erase(text, '\r');
      out[(*it)[1]] = text;
    }
    return out;
  }
  // The server's cards that hold `text`.
  int there_with(const std::string& text) {
    // Counts cards, not occurrences: a card that holds the text twice still adds 1.
    int n = 0;
    for (const auto& [name, body] : cards_there()) n += body.find(text) != std::string::npos ? 1 : 0;
    return n;
  }

  EngineChoice engine_{GetParam()};
  RadicaleServer server_;
  // This address and the next are built from server_.url(), so both must stay below `server_`. The
  // first is for the tests' own requests as another client, the second is the one handed to the
  // sync.
  const std::string book_url_ = server_.url() + "alice/book/";
  const std::string url_ = server_.url_of(kAlice);
};

TEST_P(SyncTest, TheFirstSyncBringsTheServersCardsAndSendsOursAndTheUrlIsKept) {
  put_card(book_url_ + "a.vcf", vcard("a", "Adams", "Ann"));
  put_card(book_url_ + "b.vcf", vcard("b", "Baker", "Bob"));
  add_here(card("Clark", "Cy", "Boston"));
  Run first = sync();
  EXPECT_EQ(first.status, 0) << first.messages;
  // Adams and Baker come in and Clark goes out, which leaves three cards on either side.
  EXPECT_EQ(first.report, "2 added here, 1 sent\n") << first.messages;
  EXPECT_EQ(cards_here().size(), 3u);
  EXPECT_EQ(cards_there().size(), 3u);
  EXPECT_EQ(there_with("Clark"), 1);
  EXPECT_EQ(there_with("Boston"), 1);
  // A plain sync repeats the address kept; nothing is left to do.
  Run again = sync("");
  EXPECT_EQ(again.status, 0) << again.messages;
  EXPECT_EQ(again.report, "in step: nothing to sync\n");
}

TEST_P(SyncTest, ChangesAndDeletionsOnEitherSideReachTheOther) {
  for (const char* last : {"Adams", "Baker", "Clark", "Dunn"})
    put_card(book_url_ + last + ".vcf", vcard(last, last, "First"));
  ASSERT_EQ(sync().status, 0);
  // The same file name and UID as before, so the server sees a new version of the card and not
  // another card.
  put_card(book_url_ + "Adams.vcf", vcard("Adams", "Adams", "Amy"));
  EXPECT_EQ(peer("DELETE", book_url_ + "Baker.vcf").status, 200);
  change_here("Clark", [](AddressRecord& c) { c.CITY = "Chicago"; });
  delete_here("Dunn");
  add_here(card("Evans", "Eve"));
  Run r = sync("");
  EXPECT_EQ(r.status, 0) << r.messages;
  // Adams was changed there (1 changed here), Baker deleted there (1 deleted here), Clark changed
  // and Evans added here (2 sent), and Dunn deleted here (1 deleted on the server). Of the four
  // cards two are gone and one is new, so each side ends with three.
  EXPECT_EQ(r.report, "1 changed here, 1 deleted here, 2 sent, 1 deleted on the server\n") << r.messages;
  std::map<std::string, AddressRecord> here = cards_here();
  EXPECT_EQ(here.size(), 3u);
  EXPECT_EQ(std::string(here["Adams"].FIRST.trimmed()), "Amy");
  EXPECT_EQ(here.count("Baker"), 0u);
  std::map<std::string, std::string> there = cards_there();
  EXPECT_EQ(there.size(), 3u);
  EXPECT_EQ(there.count("Dunn.vcf"), 0u);
  EXPECT_NE(there["Clark.vcf"].find("Chicago"), std::string::npos) << there["Clark.vcf"];
  EXPECT_EQ(there_with("Evans"), 1);
  EXPECT_EQ(sync("").report, "in step: nothing to sync\n");
}

TEST_P(SyncTest, ACardIsWrittenBackWithEveryPropertyItCameWithAndOnlyItsChangedField) {
  // This card holds more than the address record can: three telephones, properties of its own, and
  // a street and a note too long for their fields. What the record cannot hold has to survive the
  // trip back.
  const std::string theirs =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:full-1\r\nFN:Ann Smith\r\nN:Smith;Ann;;Dr.;\r\n"
      "EMAIL;TYPE=work:ann@example.com\r\nORG:Acme Widgets Incorporated\r\nBDAY:1980-04-01\r\n"
      "TEL;TYPE=cell:905-666-1234\r\nTEL;TYPE=work:416-555-0100\r\nTEL;TYPE=home:212-555-0199\r\n"
      "ADR;TYPE=home:;;1234 Long Street Name Avenue Apartment 5;Springfield;IL;62704;USA\r\n"
      "NOTE:A note far longer than the twenty-five characters a card holds\r\nEND:VCARD\r\n";
  put_card(book_url_ + "full-1.vcf", theirs);
  ASSERT_EQ(sync().status, 0);
  AddressRecord here = cards_here()["Smith"];
  // The field keeps 25 characters of the street. The card is sent back below with another city,
  // and the server must still get the whole street, because that field was not changed here.
  EXPECT_EQ(std::string(here.STREET.trimmed()), "1234 Long Street Name Ave");  // cut to the card
  change_here("Smith", [](AddressRecord& c) { c.CITY = "Shelbyville"; });
  Run r = sync("");
  EXPECT_EQ(r.report, "1 sent\n") << r.messages;
  const std::string back = cards_there()["full-1.vcf"];
  std::string expected = theirs;
  // "Springfield" is 11 characters long. The city is the one difference between the card sent and
  // the card expected back.
  expected.replace(expected.find("Springfield"), 11, "Shelbyville");
  // Compared as sets of lines, so the order of the properties does not matter, while a lost, added
  // or altered one shows.
  std::set<std::string> want, got;
  for (const std::string& l : cardsync::content_lines(expected)) want.insert(l);
  for (const std::string& l : cardsync::content_lines(back)) got.insert(l);
  EXPECT_EQ(got, want) << back;
}

TEST_P(SyncTest, ACardChangedOnBothSidesIsKeptTwiceOnBothSides) {
  put_card(book_url_ + "a.vcf", vcard("a", "Adams", "Ann"));
  ASSERT_EQ(sync().status, 0);
  put_card(book_url_ + "a.vcf", vcard("a", "Adams", "Server"));
  change_here("Adams", [](AddressRecord& c) { c.FIRST = "Here"; });
  Run r = sync("");
  // Status 3 tells of a conflict; a sync that only leaves a card for later still ends with 0, as
  // the tests below check.
  EXPECT_EQ(r.status, 3) << r.messages;
  EXPECT_NE(r.report.find("Adams, Here: changed here and on the server since the last sync: both kept"), std::string::npos)
      << r.report;
  // Each side had one card and receives the other's version as a second one: one added here, one
  // sent.
  EXPECT_NE(r.report.find("1 added here, 1 sent, 1 conflict: see above"), std::string::npos) << r.report;
  std::map<std::string, AddressRecord> here = cards_here();
  // Both cards are named Adams and sit in the map as "Adams" and "Adams+", so the first names are
  // gathered instead of being looked up by key.
  std::set<std::string> firsts;
  for (const auto& [k, c] : here) firsts.insert(std::string(c.FIRST.trimmed()));
  EXPECT_EQ(firsts, (std::set<std::string>{"Here", "Server"}));
  EXPECT_EQ(cards_there().size(), 2u);
  EXPECT_EQ(there_with("FN:Here Adams"), 1);
  EXPECT_EQ(there_with("FN:Server Adams"), 1);
  // Once both versions are on both sides the conflict is over: it is not reported a second time
  // and makes no further copies.
  Run next = sync("");
  EXPECT_EQ(next.status, 0) << next.messages;
  EXPECT_EQ(next.report, "in step: nothing to sync\n");
}

TEST_P(SyncTest, AChangeBeatsADeleteOnEitherSide) {
  put_card(book_url_ + "a.vcf", vcard("a", "Adams", "Ann"));
  put_card(book_url_ + "b.vcf", vcard("b", "Baker", "Bob"));
  ASSERT_EQ(sync().status, 0);
  // Deleted here, changed there: the server's card comes back here.
  delete_here("Adams");
  put_card(book_url_ + "a.vcf", vcard("a", "Adams", "Changed"));
  // Deleted there, changed here: this card goes back to the server.
  EXPECT_EQ(peer("DELETE", book_url_ + "b.vcf").status, 200);
  change_here("Baker", [](AddressRecord& c) { c.CITY = "Berlin"; });
  Run r = sync("");
  // A change against a deletion is settled without the user, so it is reported but is no conflict
  // and the status stays 0.
  EXPECT_EQ(r.status, 0) << r.messages;
  EXPECT_NE(r.report.find("Adams, Changed: deleted here but changed on the server: the server's card is back here"),
            std::string::npos)
      << r.report;
  EXPECT_NE(r.report.find("Baker, Bob: deleted on the server but changed here: sent back to it"), std::string::npos)
      << r.report;
  std::map<std::string, AddressRecord> here = cards_here();
  EXPECT_EQ(std::string(here["Adams"].FIRST.trimmed()), "Changed");
  EXPECT_EQ(here.size(), 2u);
  EXPECT_EQ(cards_there().size(), 2u);
  EXPECT_EQ(there_with("Berlin"), 1);
  EXPECT_EQ(sync("").report, "in step: nothing to sync\n");
}

TEST_P(SyncTest, AChangeOnTheServerBetweenTheSyncsReadAndItsWriteIsNeverOverwritten) {
  put_card(book_url_ + "a.vcf", vcard("a", "Adams", "Ann"));
  ASSERT_EQ(sync().status, 0);
  change_here("Adams", [](AddressRecord& c) { c.CITY = "Here"; });
  Run r = sync("", [this](const std::string& href) {
    // The href begins with a slash and the server's address ends in one, so the first character is
    // dropped: "/alice/book/a.vcf" is appended as "alice/book/a.vcf".
    put_card(server_.url() + href.substr(1), vcard("a", "Adams", "Meanwhile"));
  });
  EXPECT_EQ(r.status, 0) << r.messages;
  EXPECT_NE(r.report.find("Adams, Ann: changed on the server since this sync read it: left for the next sync"),
            std::string::npos)
      << r.report;
  EXPECT_EQ(there_with("Meanwhile"), 1);
  // The next sync sees both changes: both kept.
  Run next = sync("");
  // The refused write left the card's own change pending, and the server's change is now seen as
  // well, so this run finds a card changed on both sides and ends with status 3.
  EXPECT_EQ(next.status, 3) << next.report;
  EXPECT_EQ(cards_there().size(), 2u);
  EXPECT_EQ(there_with("Meanwhile"), 1);
  EXPECT_EQ(there_with("Here"), 1);
}

TEST_P(SyncTest, ACardHeldOnAFormIsLeftForTheNextSync) {
  put_card(book_url_ + "a.vcf", vcard("a", "Adams", "Ann"));
  ASSERT_EQ(sync().status, 0);
  put_card(book_url_ + "a.vcf", vcard("a", "Adams", "Newer"));
  {
    Station form(rt);
    form.file.hold_next();
    // number_of() reads through a station of its own, so the hold asked for on form.file is still
    // there for this get().
    form.file.get(number_of("Adams"));
    ASSERT_EQ(runtime::rt().error_code(), 0);
    Run r = sync("");
    EXPECT_EQ(r.status, 0) << r.messages;
    EXPECT_NE(r.report.find("Adams, Ann: held on a form at another station: left for the next sync"), std::string::npos)
        << r.report;
    EXPECT_EQ(std::string(cards_here()["Adams"].FIRST.trimmed()), "Ann");
    // Lets the card go; the station itself closes at the end of the block, before the next sync
    // runs.
    form.file.release();
  }
  Run r = sync("");
  EXPECT_EQ(r.report, "1 changed here\n") << r.messages;
  EXPECT_EQ(std::string(cards_here()["Adams"].FIRST.trimmed()), "Newer");
}

TEST_P(SyncTest, ASyncCutShortByAStopOrALostServerIsCompletedWithoutDuplicates) {
  for (int i = 0; i < 300; ++i) put_card(book_url_ + "s" + std::to_string(i) + ".vcf", vcard("s" + std::to_string(i), "There" + std::to_string(i), "T"));
  for (int i = 0; i < 300; ++i) add_here(card("Here" + std::to_string(i), "H"));
  int writes = 0;
  // A stop after 260 cards were sent (more than a batch), as Ctrl-C would.
  Run stopped = sync(url_, [&writes](const std::string&) {
    // The exception leaves the hook inside sync_cards(), which turns it into status 130 and the
    // message checked below.
    if (++writes == 260) throw exchange::Interrupted{};
  });
  EXPECT_EQ(stopped.status, 130);
  EXPECT_NE(stopped.messages.find("interrupted: what was done is kept, and the next sync completes it"), std::string::npos);
  // The server goes away in the middle of the next.
  writes = 0;
  Run lost = sync("", [&](const std::string&) {
    // Counted from 0 again, so this run also gets some cards across before the server goes.
    if (++writes == 20) server_.halt();
  });
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.messages.find("cannot reach"), std::string::npos) << lost.messages;
  server_.resume();
  Run done = sync("");
  EXPECT_EQ(done.status, 0) << done.messages;
  // 300 cards from the server and 300 from here. A card sent or fetched twice by the three runs
  // would push one of the counts above 600.
  EXPECT_EQ(cards_here().size(), 600u);
  EXPECT_EQ(cards_there().size(), 600u);
  for (int i : {0, 150, 299}) {
    // The first, a middle and the last card stand for the rest. The newline ties the match to the
    // whole name.
    EXPECT_EQ(there_with("FN:H Here" + std::to_string(i) + "\n"), 1) << i;
    EXPECT_EQ(cards_here().count("There" + std::to_string(i)), 1u) << i;
  }
  EXPECT_EQ(sync("").report, "in step: nothing to sync\n");
}

TEST_P(SyncTest, AWrongPasswordFailsWithoutShowingOrKeepingIt) {
  put_card(book_url_ + "a.vcf", vcard("a", "Adams", "Ann"));
  add_here(card("Clark", "Cy"));
  setenv(cardsync::kPasswordVariable, "wrong-pw-314159", 1);
  Run r = sync();
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.messages.find("refused the login (HTTP 401)"), std::string::npos) << r.messages;
  EXPECT_EQ(r.messages.find("what was done is kept"), std::string::npos) << "nothing was done: " << r.messages;
  EXPECT_EQ((r.messages + r.report).find("wrong-pw-314159"), std::string::npos);
  // Only Clark: the server's Adams must not have come in through a refused login.
  EXPECT_EQ(cards_here().size(), 1u);
  setenv(cardsync::kPasswordVariable, kAlicePassword, 1);
  // A sync with the right password has to succeed first, so that the file really holds the
  // settings and cards searched below.
  ASSERT_EQ(sync().status, 0);
  // Neither password is anywhere in the data file.
  std::string stored;
  if (engine_.on_postgres()) {
    for (const std::string& row : engine_.database->sql("SELECT name || value FROM \"LAST\".sync_settings")) stored += row;
    for (const std::string& row : engine_.database->sql("SELECT href || uid || etag FROM \"LAST\".sync_cards")) stored += row;
    for (const std::string& row : engine_.database->sql("SELECT properties FROM \"LAST\".kept")) stored += row;
  } else {
    // The write-ahead log is read too, since SQLite may still have recent writes there and not yet
    // in the main file.
    for (const char* f : {"LAST.dat", "LAST.dat-wal"})
      if (std::filesystem::exists(f)) stored += exchange_testing::file_bytes(f);
  }
  // Shows that the search works at all: the address that was kept is found, so the missing
  // passwords mean something.
  EXPECT_NE(stored.find("alice/book/"), std::string::npos);
  EXPECT_EQ(stored.find(kAlicePassword), std::string::npos);
  EXPECT_EQ(stored.find("wrong-pw-314159"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, SyncTest, testing::Values(Engine::kSqlite, Engine::kPostgres), engine_name);

// The program stopped by a signal while it sends new cards: Ctrl-C (SIGINT) and termination
// (SIGTERM) end it at once with its message and status 130, a kill (SIGKILL) with neither; each time
// the next run sends the rest, none twice.
class SyncSignalTest : public testing::TestWithParam<int> {};

TEST_P(SyncSignalTest, AProgramStoppedInTheMiddleOfASyncLeavesWhatTheNextCompletes) {
  const int signal_sent = GetParam();
  RadicaleServer server;
  peer("PROPFIND", server.url() + "alice/", "", {"Depth: 0"});
  make_book(server.url() + "alice/book/", "Book");
  const std::filesystem::path dir = scratch_path("stopped-" + std::to_string(signal_sent));
  std::filesystem::create_directories(dir);
  std::string cards;
  for (int i = 0; i < 800; ++i) cards += vcard("k" + std::to_string(i), "Killed" + std::to_string(i), "K");
  std::ofstream(dir / "cards.vcf") << cards;
  setenv(cardsync::kPasswordVariable, kAlicePassword, 1);
  const std::string url = server.url_of(kAlice, "alice/book/");
  // After sh -c and the script, the first argument is "$0" (the directory) and the others are "$@"
  // (the command). The program thus runs in the directory while the test's own stays where it is,
  // and exec makes the status the program's own.
  auto in_dir = [&dir](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"sh", "-c", "cd \"$0\" && exec \"$@\"", dir.string()});
    return argv;
  };
  ASSERT_EQ(run_program(in_dir({KESTROVA_PROGRAM, "import", "cards.vcf"})).status, 0);
  const std::string messages = (dir / "messages").string();
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child leaves by _exit(), which runs none of the test program's exit handlers. 99 means
    // that the directory could not be entered, 98 below that the program could not be started;
    // neither passes for 130.
    if (chdir(dir.c_str()) != 0) _exit(99);
    int quiet = ::open("/dev/null", O_WRONLY);
    int told = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(quiet, 1);
    dup2(told, 2);
    // Started without a shell between, so `pid` is the program itself and the signal goes to it.
    execl(KESTROVA_PROGRAM, KESTROVA_PROGRAM, "sync", url.c_str(), static_cast<char*>(nullptr));
    _exit(98);
  }
  // Stopped once some cards are on the server, and fewer than all.
  auto on_server = [&] {
    PeerAnswer list = peer("PROPFIND", server.url() + "alice/book/", "", {"Depth: 1"});
    std::size_t n = 0;
    // Counts the names ending in .vcf; the entry of the book itself has no such ending. The step
    // of one past a match keeps the search from finding it again.
    for (std::size_t at = 0; (at = list.body.find(".vcf</href>", at)) != std::string::npos; ++at) ++n;
    return n;
  };
  // Gives up after 600 pauses of 20 ms, 12 seconds besides the requests. The signal is then sent
  // all the same, and the count of at least 300 below fails.
  for (int tries = 0; tries < 600 && on_server() < 300; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, signal_sent);
  int status = 0;
  // Only after the child has ended is the count on the server final.
  waitpid(pid, &status, 0);
  if (signal_sent == SIGKILL) {
    // SIGKILL cannot be caught, so the child ends by the signal itself; the other two are caught
    // and become an ordinary exit with 130.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  } else {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130) << status;
    EXPECT_EQ(exchange_testing::file_bytes(messages),
              "kestrova: interrupted: what was done is kept, and the next sync completes it\n");
  }
  const std::size_t sent_before = on_server();
  EXPECT_GE(sent_before, 300u);
  EXPECT_LT(sent_before, 800u) << "the sync ended before it was stopped";
  // No address is given, so the stopped run must already have kept it.
  ProgramRun again = run_program(in_dir({KESTROVA_PROGRAM, "sync"}));
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(on_server(), 800u);
  ProgramRun exported = run_program(in_dir({KESTROVA_PROGRAM, "export", "csv"}));
  // One heading line and 800 cards of one line each.
  EXPECT_EQ(std::count(exported.out.begin(), exported.out.end(), '\n'), 801);
  EXPECT_EQ(run_program(in_dir({KESTROVA_PROGRAM, "sync"})).out, "in step: nothing to sync\n");
  unsetenv(cardsync::kPasswordVariable);
  std::filesystem::remove_all(dir);
}

// sigabbrev_np() gives the short names, so the tests end in INT, TERM and KILL.
INSTANTIATE_TEST_SUITE_P(Signals, SyncSignalTest, testing::Values(SIGINT, SIGTERM, SIGKILL),
                         [](const testing::TestParamInfo<int>& i) { return std::string(sigabbrev_np(i.param)); });

}  // namespace
