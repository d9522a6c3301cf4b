// The keyed-file service in one process: the positioning rules the browse relies on, the key order,
// the round trip of every byte, record numbers, the checks of declaration and key on open and their
// repair, foreign, damaged and unreachable files, full disks, and record holds on a virtual clock.
// What does not depend on the engine runs on SQLite and on PostgreSQL alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/address_record.h"
#include "engine_fixture.h"
#include "headless_fixture.h"
#include "pc/code_page_437.h"
#include "runtime/clock.h"
#include "runtime/errors.h"
#include "runtime/keyed_file.h"
#include "sqlite_tool.h"
#include "store/file_format.h"
#include "store/open_ahead.h"

namespace {

namespace error = runtime::error;
using runtime::KeyedFile;

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The stream is closed when the function returns, so the bytes
// have been handed to the system before the code under test opens the file.
void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The names in the working directory, sorted.
std::vector<std::string> directory_listing() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child process and returns its exit status; for the tests that need the child to
// be an unprivileged user or to have a small file size limit. The parent holds no open connection.
int in_child(const std::function<int()>& body) {
  // _exit ends the child without destructors or exit handlers, so the copies of the fixture made
  // by the fork are not torn down a second time. Expectations that fail in the child do not reach
  // the parent's test result; the body has to report through its return value. An SQLite
  // connection must not be carried across a fork, which is why callers close the file first.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  // Only the low eight bits of the body's result arrive here. A child ended by a signal comes back
  // as 255, which no body in these tests returns, so a crash is not taken for success.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// Kept apart from the 0 and 1 that the bodies return and from the 255 of a crashed child, so that
// a test can skip instead of fail when the process may not change its user.
constexpr int kCannotDropPrivileges = 200;
constexpr uid_t kNobody = 65534;

class FileFixture : public HeadlessFixture {
 protected:
  // The file is bound to rec's bytes for its whole life: reads put a card into rec, and add and
  // put store what rec holds. Tests therefore fill rec before a write and look at it after a read,
  // without passing a card.
  explicit FileFixture(Engine e) : engine(e), file(rt, "LAST.dat", address_declaration(), rec.bytes()) {}

  // An ASSERT in a helper leaves just the helper, not the test that called it, so the calling test
  // still runs on after a failure here. On success the file is empty, open and has no card read
  // yet.
  void create_and_open() {
    file.create();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  }

  // Adds a card with the given last name (UTF-8) and returns its record number.
  int64_t add(std::string_view last, std::string_view first = "") {
    // Clearing the whole buffer first keeps fields of the card last read or added out of the new
    // one. The names are converted because the record holds code page 437 while the test sources
    // are UTF-8. The number returned is that of the new card, which add leaves current.
    rec = AddressRecord{};
    rec.LAST = pc::utf8_to_cp437(last);
    rec.FIRST = pc::utf8_to_cp437(first);
    file.add();
    EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
    return file.pointer();
  }

  // Record numbers of all cards, reading forward from the start of the key order.
  std::vector<int64_t> key_order() {
    // Walks the file through its public reads, so it moves the position and leaves the last card's
    // contents in rec. Callers that go on reading have to position again.
    std::vector<int64_t> order;
    file.set_start();
    for (;;) {
      file.next();
      if (rt.error_code() != 0) break;
      order.push_back(file.pointer());
    }
    // The loop stops on whatever error comes first. This makes sure that it was the end of the
    // file, since a walk broken off by damage would otherwise return a short list that looks like
    // a result.
    EXPECT_EQ(rt.error_code(), error::kRecordNotAvailable);
    return order;
  }

  // Without a number the position lies before the first card of that name; with one it lies at
  // that place among the equal names. The rest of the buffer is blank, because the key is taken
  // from the last name.
  void set_key(std::string_view last, std::optional<int64_t> record_number = std::nullopt) {
    rec = AddressRecord{};
    rec.LAST = pc::utf8_to_cp437(last);
    if (record_number) file.set_key(*record_number);
    else file.set_key();
  }

  // Text of one column of card `n` in the file LAST, as another tool reads it.
  std::string stored_text(const std::string& column, int64_t n) {
    // A column name cannot be a bound parameter, so it is pasted into the statement and just the
    // record number is bound. PostgreSQL folds unquoted names to lower case, hence the quotes
    // around LAST and the column there. A missing row gives the same text on both engines.
    if (!engine.on_postgres())
      return tool_text("LAST.dat", "SELECT " + column + " FROM cards WHERE recno = ?1", n);
    auto rows = engine.database->sql("SELECT \"" + column + "\" FROM \"LAST\".cards WHERE recno = $1",
                                     {std::to_string(n)});
    return rows.empty() ? "<no row>" : rows[0];
  }
  std::string stored_type(const std::string& column) {
    // tool_text binds one value, so each statement given to it has to use ?1 somewhere. Where
    // there is nothing to look up it is put to use in a LIMIT, as here, or in a condition that is
    // true anyway, such as ?1 = ?1.
    if (!engine.on_postgres()) return tool_text("LAST.dat", "SELECT typeof(" + column + ") FROM cards LIMIT ?1", 1);
    auto rows = engine.database->sql("SELECT pg_typeof(\"" + column + "\")::text FROM \"LAST\".cards LIMIT 1");
    return rows.empty() ? "<no row>" : rows[0];
  }
  // Everything the file LAST holds, to tell whether an operation changed it.
  std::string snapshot() {
    // Callers close the file before they take a snapshot: in WAL mode, committed changes may still
    // lie in the side file while a connection is open, and the bytes of LAST.dat alone would not
    // show them. On PostgreSQL the rows are sorted as text because a table has no order of its
    // own, and coalesce turns the NULL of an empty table into an empty string.
    if (!engine.on_postgres()) return file_bytes("LAST.dat");
    std::string all;
    for (const char* t : {"record_declaration", "field_declaration", "picture_declaration", "file_meta", "cards",
                          "holds", "kept"})
      for (const std::string& row : engine.database->sql(std::string("SELECT coalesce(string_agg(t::text, ';' ORDER "
                                                                     "BY t::text), '') FROM \"LAST\".") + t + " t"))
        all += row + "\n";
    return all;
  }
  // On PostgreSQL a data file is a schema of the same name without the .dat, so existence is asked
  // of the catalogue.
  bool file_exists(const std::string& name) {
    if (!engine.on_postgres()) return std::filesystem::exists(name + ".dat");
    return !engine.database->sql("SELECT 1 FROM pg_namespace WHERE nspname = $1", {name}).empty();
  }

  // The order of these members matters: they are built from top to bottom and destroyed the other
  // way round. rec has to exist before file is bound to its bytes, and file has to be gone before
  // the buffer is.
  EngineChoice engine;
  AddressRecord rec;
  KeyedFile file;
};

// The tests that hold on every engine.
class KeyedFileTest : public FileFixture, public testing::WithParamInterface<Engine> {
 protected:
  KeyedFileTest() : FileFixture(GetParam()) {}
  // UNIQUE.dat: the address declaration with a key that admits no duplicates, made and opened.
  std::unique_ptr<KeyedFile> open_unique_file() {
    runtime::FileDeclaration unique = address_declaration();
    unique.key_attributes = 0x20;
    // This file shares rec with the fixture's own file, so a test fills and inspects the same
    // buffer whichever of the two it uses, and a read through one replaces what the other had left
    // there.
    auto strict = std::make_unique<KeyedFile>(rt, "UNIQUE.dat", unique, rec.bytes());
    strict->create();
    strict->open_shared();
    EXPECT_EQ(rt.error_code(), 0);
    return strict;
  }
};
INSTANTIATE_TEST_SUITE_P(Engines, KeyedFileTest, testing::Values(Engine::kSqlite, Engine::kPostgres), engine_name);

// The tests of how an SQLite file lies in the file system and what other SQLite tools may do to it.
class SqliteFileTest : public FileFixture {
 protected:
  SqliteFileTest() : FileFixture(Engine::kSqlite) {}
};

// --- positioning and reading ---------------------------------------------------------------------

// The fixture: equal last names among others, added out of key order.
//   recno: 1 Smith, 2 Adams, 3 Smith, 4 Baker, 5 Smith, 6 Young
//   key order: Adams 2, Baker 4, Smith 1, Smith 3, Smith 5, Young 6
struct Step {
  char op;         // n next, p previous, b skip back
  int64_t card;    // record number the read returns; 0: the read fails with 33
  std::optional<bool> eof = std::nullopt, bof = std::nullopt;  // tests after the step, when given
};

// The function takes the base class because Positioning is declared only further down; the lambda
// called at in the test casts back to it.
struct PositionCase {
  const char* name;
  std::function<void(KeyedFileTest&)> position;
  bool eof, bof;  // tests right after positioning
  std::vector<Step> steps;
};

class Positioning : public KeyedFileTest {
 protected:
  // Added in this order to a new file, the names get the numbers 1 to 6, so card n is kNames[n -
  // 1]. The test uses that to check the buffer against the number returned, and changing the list
  // changes the expected steps too.
  static constexpr const char* kNames[] = {"Smith", "Adams", "Smith", "Baker", "Smith", "Young"};
  void SetUp() override {
    create_and_open();
    for (const char* name : kNames) add(name);
  }

 public:
  // These are public because the test calls them through a Positioning reference from a class
  // derived from it, and C++ refuses protected members on that path.
  void key(const char* last, std::optional<int64_t> n = std::nullopt) { set_key(last, n); }
  void start() { file.set_start(); }
  void get(int64_t n) { file.get(n); }
  // clear_low fills the key with the lowest value in place of a name. The optional number shows
  // that a number given along with it does not move the position past a card: with 99 the next
  // read still returns Adams, card 2.
  void low(std::optional<int64_t> n = std::nullopt) {
    file.clear_low();
    n ? file.set_key(*n) : file.set_key();
  }
  void high() {
    file.clear_high();
    file.set_key();
  }
};

INSTANTIATE_TEST_SUITE_P(Engines, Positioning, testing::Values(Engine::kSqlite, Engine::kPostgres), engine_name);

// A position is a place in the order of name and number together, and it need not be that of a
// card. Smith with 4 lies between Smith 3 and Smith 5, so forward gives 5 and backward gives 3. A
// position exactly at a card returns that card in either direction, whereas after a read the next
// one moves on from the card read.
TEST_P(Positioning, ReadsAndEndTestsFollowTheRulesTheBrowseReliesOn) {
  using F = Positioning;
  auto at = [](auto f) { return [f](KeyedFileTest& t) { f(static_cast<F&>(t)); }; };
  const PositionCase cases[] = {
      {"start, forward", at([](F& t) { t.start(); }), false, false,
       {{'n', 2, false, true}, {'n', 4, false, false}}},
      {"start, backward", at([](F& t) { t.start(); }), false, false, {{'p', 6, true, false}, {'p', 5}}},
      {"key of equal names, forward through them", at([](F& t) { t.key("Smith"); }), false, false,
       {{'n', 1, false, false}, {'n', 3}, {'n', 5}, {'n', 6, true, false}, {'n', 0, true}}},
      {"key of equal names, backward", at([](F& t) { t.key("Smith"); }), false, false,
       {{'p', 4, false, false}, {'p', 2, false, true}, {'p', 0, std::nullopt, true}}},
      {"key and record number of a card: forward returns it", at([](F& t) { t.key("Smith", 3); }), false, false,
       {{'n', 3}, {'n', 5}}},
      {"key and record number of a card: backward returns it", at([](F& t) { t.key("Smith", 3); }), false, false,
       {{'p', 3}, {'p', 1}}},
      {"between two equal names, forward", at([](F& t) { t.key("Smith", 4); }), false, false, {{'n', 5}}},
      {"between two equal names, backward", at([](F& t) { t.key("Smith", 4); }), false, false, {{'p', 3}}},
      {"just after a card (its number + 1)", at([](F& t) { t.key("Smith", 2); }), false, false, {{'n', 3}}},
      {"just before a card (its number - 1)", at([](F& t) { t.key("Smith", 2); }), false, false, {{'p', 1}}},
      {"after the last of equal names", at([](F& t) { t.key("Smith", 6); }), false, false, {{'n', 6}, {'p', 5}}},
      {"prefix in lower case finds the name", at([](F& t) { t.key("smi"); }), false, false, {{'n', 1}}},
      {"beyond every name", at([](F& t) { t.key("Zed"); }), true, false, {{'n', 0, true}, {'p', 6, true, false}}},
      {"before every name", at([](F& t) { t.key("Aaron"); }), false, true, {{'p', 0, std::nullopt, true}, {'n', 2}}},
      {"at the last card", at([](F& t) { t.key("Young", 6); }), false, false, {{'n', 6, true}}},
      {"just after the last card", at([](F& t) { t.key("Young", 7); }), true, false, {{'p', 6}}},
      {"at the first card", at([](F& t) { t.key("Adams", 2); }), false, false, {{'p', 2, false, true}}},
      {"just before the first card", at([](F& t) { t.key("Adams", 1); }), false, true, {{'n', 2}}},
      {"skip back after a forward read returns the card again", at([](F& t) { t.key("Smith"); }), false, false,
       {{'n', 1}, {'b', 0, false}, {'n', 1}, {'n', 3}}},
      {"skip back then backward reads the card before", at([](F& t) { t.key("Smith"); }), false, false,
       {{'n', 1}, {'b', 0}, {'p', 4}}},
      {"forward then backward returns the card before", at([](F& t) { t.key("Smith"); }), false, false,
       {{'n', 1}, {'n', 3}, {'p', 1}}},
      {"skip back over the first card", at([](F& t) { t.start(); }), false, false,
       {{'n', 2}, {'b', 0, false, true}, {'n', 2}}},
      {"read by number positions at the card", at([](F& t) { t.get(3); }), false, false, {{'n', 5}}},
      {"read by number, then backward", at([](F& t) { t.get(3); }), false, false, {{'p', 1}}},
      {"lowest value lies before every card", at([](F& t) { t.low(); }), false, true,
       {{'p', 0, std::nullopt, true}, {'n', 2}}},
      {"lowest value with a record number still lies before", at([](F& t) { t.low(99); }), false, true,
       {{'n', 2}}},
      {"highest value lies after every card", at([](F& t) { t.high(); }), true, false,
       {{'n', 0, true}, {'p', 6, true}}},
  };
  // The cases share one open file and run one after another, so each positioning also has to wipe
  // out what the case before left: a position at the end, a skip back or a current card.
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.position(*this);
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    // The end tests look ahead from the position without reading. At the last card eof is false,
    // because a forward read would still return it; after that read it is true.
    EXPECT_EQ(file.eof(), c.eof);
    EXPECT_EQ(file.bof(), c.bof);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      // Both are taken before the operation so that a step can be compared with the state it
      // started from: a failed read must leave the buffer, and a skip back must leave the current
      // card.
      AddressRecord before = rec;
      int64_t current = file.pointer();
      if (s.op == 'n') file.next();
      else if (s.op == 'p') file.previous();
      else file.skip_back();
      // A skip back reads nothing, so its 0 in the card column does not mean a failed read. It has
      // to be sorted out before the test for 0 below, or the step would be expected to report an
      // error.
      if (s.op == 'b') {
        EXPECT_EQ(rt.error_code(), 0);
        EXPECT_EQ(file.pointer(), current);
      } else if (s.card == 0) {
        EXPECT_EQ(rt.error_code(), error::kRecordNotAvailable);
        EXPECT_EQ(rec, before) << "a failed read leaves the buffer alone";
      } else {
        EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
        EXPECT_EQ(file.pointer(), s.card);
        EXPECT_EQ(rec.LAST.trimmed(), kNames[s.card - 1]) << "the buffer holds the card read";
      }
      if (s.eof) {
        EXPECT_EQ(file.eof(), *s.eof);
      }
      if (s.bof) {
        EXPECT_EQ(file.bof(), *s.bof);
      }
    }
  }
}

// With no cards there is nothing on either side of a position, so both end tests hold at once,
// from the start of the order as well as from a key. Code that takes eof to mean that a card lies
// behind would go wrong here.
TEST_P(KeyedFileTest, AnEmptyFileIsAtBothEndsAndReadsNothing) {
  create_and_open();
  file.set_start();
  EXPECT_TRUE(file.eof());
  EXPECT_TRUE(file.bof());
  file.next();
  EXPECT_EQ(rt.error_code(), error::kRecordNotAvailable);
  file.previous();
  EXPECT_EQ(rt.error_code(), error::kRecordNotAvailable);
  set_key("Smith");
  EXPECT_TRUE(file.eof());
  EXPECT_TRUE(file.bof());
}

TEST_P(KeyedFileTest, ReadByNumberMakesTheCardCurrentOrReportsItMissing) {
  create_and_open();
  int64_t smith = add("Smith", "Anna");
  add("Jones", "Bob");
  file.get(smith);
  EXPECT_EQ(rt.error_code(), 0);
  EXPECT_EQ(file.pointer(), smith);
  EXPECT_EQ(rec.FIRST.trimmed(), "Anna");

  // 0 and -1 lie below the first number and 99 above the last. Smith is read again each time so
  // that there is a current card to lose: the failed read leaves the buffer as it was but drops
  // the current card, and the two must not be confused.
  for (int64_t missing : {0, 99, -1}) {
    file.get(smith);
    AddressRecord before = rec;
    file.get(missing);
    EXPECT_EQ(rt.error_code(), error::kRecordNotFound) << missing;
    EXPECT_EQ(rec, before);
    EXPECT_EQ(file.pointer(), 0) << "no current card after a failed read";
  }
  // Rests on the last pass of the loop, whose failed read left no current card. Were Smith still
  // current, this would delete a card the caller did not mean.
  file.remove();
  EXPECT_EQ(rt.error_code(), error::kRecordNotAvailable) << "nothing to delete without a current card";
}

// The second open has already returned Adams, at that time the last card, when Baker is added
// through the first. Its next read has to go to the file again; a list of cards fetched in advance
// would report the end.
TEST_P(KeyedFileTest, CardsAddedMeanwhileAppearInTheNextRead) {
  create_and_open();
  add("Adams");
  AddressRecord other_buffer;
  KeyedFile other(rt, "LAST.dat", address_declaration(), other_buffer.bytes());
  other.open_shared();
  ASSERT_EQ(rt.error_code(), 0);
  other.set_start();
  other.next();
  ASSERT_EQ(rt.error_code(), 0);
  add("Baker");
  other.next();
  EXPECT_EQ(rt.error_code(), 0);
  EXPECT_EQ(other_buffer.LAST.trimmed(), "Baker");
}

TEST_P(KeyedFileTest, SearchShowsStoredTextsAndHandsOverTheWantedCardsInNumberOrder) {
  create_and_open();
  const std::vector<std::pair<const char*, const char*>> cards = {
      {"Zoë", "Anna"}, {"Adams", "Bob"}, {"Émile", "Cy"}, {"Baker", "Dee"}, {"Straße", "Eve"}};
  std::vector<int64_t> numbers;
  for (const auto& [last, first] : cards) numbers.push_back(add(last, first));
  std::vector<std::string> seen_lasts;
  std::vector<std::pair<int64_t, std::string>> taken;
  // The first function hands out a filter, which sees the fields of a card as stored in UTF-8; the
  // second is called for the cards the filter accepted, with the card in rec in code page 437. Of
  // the five cards Adams fails on the last name and Baker on the first name Dee, which leaves
  // numbers 1, 3 and 5.
  file.search(
      [&]() -> KeyedFile::RowFilter {
        return [&](std::span<const std::string_view> fields) {
          EXPECT_EQ(fields.size(), address_declaration().fields.size());
          seen_lasts.emplace_back(fields[0]);
          return fields[0] != "Adams" && fields[1] != "Dee";
        };
      },
      [&] {
        taken.emplace_back(file.pointer(), std::string(rec.LAST.trimmed()));
        return true;
      });
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  // Zoë comes first although she is last in key order: the search goes by record number, and so
  // does the order in which accepted cards are handed over.
  EXPECT_EQ(seen_lasts, (std::vector<std::string>{"Zoë", "Adams", "Émile", "Baker", "Straße"}));
  const std::vector<std::pair<int64_t, std::string>> wanted = {{numbers[0], pc::utf8_to_cp437("Zoë")},
                                                               {numbers[2], pc::utf8_to_cp437("Émile")},
                                                               {numbers[4], pc::utf8_to_cp437("Straße")}};
  EXPECT_EQ(taken, wanted);
  // The cards were current just while the second function ran. After the search none is, so a put
  // or remove that follows needs a read first.
  EXPECT_EQ(file.pointer(), 0);
  int calls = 0;
  // The filter accepts all five cards, but the second function returns false on its second call.
  // That ends the search early and is not an error, so two calls are made and the code stays 0.
  file.search([] { return [](std::span<const std::string_view>) { return true; }; }, [&] { return ++calls < 2; });
  EXPECT_EQ(rt.error_code(), 0);
  EXPECT_EQ(calls, 2);
}

// --- kept properties ------------------------------------------------------------------------------

// What a card cannot hold lies beside it by record number: written with the card or on its own, read
// with it or on its own, left alone by a change that knows nothing of it, gone with the card.
TEST_P(KeyedFileTest, KeptPropertiesTravelWithTheirCardAndGoWithItsDelete) {
  create_and_open();
  std::string kept = "EMAIL:anna@example.org\nORG:Acme";
  // The file keeps the pointer, not a copy of the text: from here on add stores whatever kept
  // holds at the time. Clearing it before Bob is added is what gives him no kept text, and the
  // string has to outlive its use by the file.
  file.use_kept(&kept);
  const int64_t anna = add("Smith", "Anna");
  kept.clear();
  const int64_t bob = add("Jones", "Bob");
  file.use_kept(nullptr);
  // The text starts with rubbish so that the two reads below show it being replaced, by Anna's
  // text first and by an empty one for Bob.
  std::string text = "stale";
  file.read_kept(anna, text);
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  EXPECT_EQ(text, "EMAIL:anna@example.org\nORG:Acme");
  file.read_kept(bob, text);
  EXPECT_EQ(text, "") << "a card added with an empty kept buffer has none";

  // A change that knows nothing of kept texts (the form) keeps them.
  file.get(anna);
  // The kept buffer was detached above, so this put has no kept text to store. It must take that
  // as nothing to say and leave the stored text, not as an empty text that would delete it.
  rec.CITY = "Boston";
  file.put();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  file.read_kept(anna, text);
  EXPECT_EQ(text, "EMAIL:anna@example.org\nORG:Acme");

  // With the kept buffer, reads fill it and a change stores it in the same transaction.
  file.write_kept(bob, "TEL;TYPE=cell:+1 212 555 0100");
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  file.use_kept(&kept);
  file.get(anna);
  EXPECT_EQ(kept, "EMAIL:anna@example.org\nORG:Acme");
  EXPECT_EQ(rec.CITY.trimmed(), "Boston");
  // With the buffer attached again, the same put now replaces the stored text. A caller that
  // attaches it must therefore have read the card first, or it would store text left from another
  // card.
  kept = "EMAIL:anna@work.example.org";
  file.put();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  file.hold_next();
  file.get(bob);
  EXPECT_EQ(kept, "TEL;TYPE=cell:+1 212 555 0100") << "a held read fills it too";
  file.release();
  std::vector<std::pair<int64_t, std::string>> all;
  // Key order puts Jones before Smith, so Bob comes first here although his number is higher. The
  // search below goes by number and sees Anna first.
  file.read_all(KeyedFile::Order::kKey, [&] {
    all.emplace_back(file.pointer(), kept);
    return true;
  });
  EXPECT_EQ(all, (std::vector<std::pair<int64_t, std::string>>{{bob, "TEL;TYPE=cell:+1 212 555 0100"},
                                                                {anna, "EMAIL:anna@work.example.org"}}));
  std::vector<std::string> seen;
  file.search(
      [&]() -> KeyedFile::RowFilter {
        return [&](std::span<const std::string_view> texts) {
          // An attached kept buffer adds one text to what the filter sees, after the fields of the
          // declaration, which is why it is taken with back(). Filters that look at fields by
          // index are not disturbed by it.
          EXPECT_EQ(texts.size(), address_declaration().fields.size() + 1);
          seen.emplace_back(texts.back());
          return texts.back().find("EMAIL") != std::string_view::npos;
        };
      },
      [&] {
        EXPECT_EQ(file.pointer(), anna);
        EXPECT_EQ(kept, "EMAIL:anna@work.example.org");
        return true;
      });
  EXPECT_EQ(seen, (std::vector<std::string>{"EMAIL:anna@work.example.org", "TEL;TYPE=cell:+1 212 555 0100"}));

  // The delete takes them along; nothing is kept for a card that is not there.
  file.get(anna);
  file.remove();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  // A card that is not there is reported as not found, while a card without kept text reads as an
  // empty text with no error. Callers can tell the two apart by the code.
  file.read_kept(anna, text);
  EXPECT_EQ(rt.error_code(), error::kRecordNotFound);
  file.write_kept(anna, "EMAIL:ghost@example.org");
  EXPECT_EQ(rt.error_code(), error::kRecordNotFound);
  const std::string rows = engine.on_postgres()
                               ? engine.database->sql("SELECT count(*) FROM \"LAST\".kept").at(0)
                               : tool_text("LAST.dat", "SELECT count(*) FROM kept WHERE recno <> ?1", 0);
  EXPECT_EQ(rows, "1") << "only Bob's kept text is left in the table";
  file.write_kept(bob, "");
  file.read_kept(bob, text);
  EXPECT_EQ(text, "") << "an empty text removes them";
}

// --- the file's format -------------------------------------------------------------------------

// A file as the program made it before file formats were counted (format 1: no format row, no
// kept table), checked in; three cards.
const std::string kFormerFormatSample = std::string(KESTROVA_TEST_SAMPLES) + "/format1.dat";
// Built from the format constant, so that raising it by one needs no change here. The test below
// stores a format exactly one higher, which is the first number named in the text.
const std::string kNewerFormatText = "DATA FILE MADE BY A NEWER KESTROVA (FILE FORMAT " +
                                     std::to_string(store::kFileFormat + 1) + ", THIS PROGRAM KNOWS " +
                                     std::to_string(store::kFileFormat) + ")";

TEST_F(SqliteFileTest, AFileOfTheFormerFormatIsBroughtUpInPlaceWithItsCardsAsTheyWere) {
  // The upgrade changes the file in place, so it works on a copy and the checked-in sample stays
  // as it is for the next run.
  std::filesystem::copy_file(kFormerFormatSample, "LAST.dat");
  // These two checks guard the sample itself: had it the format row or the kept table already,
  // opening it would upgrade nothing and the rest of the test would pass without proving anything.
  ASSERT_EQ(tool_text("LAST.dat", "SELECT value FROM file_meta WHERE name = 'format' AND ?1", 1), "<no row>");
  ASSERT_EQ(tool_text("LAST.dat", "SELECT name FROM sqlite_schema WHERE name = 'kept' AND ?1", 1), "<no row>");
  file.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  std::vector<std::string> names;
  file.read_all(KeyedFile::Order::kKey, [&] {
    names.push_back(pc::cp437_to_utf8(rec.LAST.trimmed()) + "|" + pc::cp437_to_utf8(rec.CITY.trimmed()));
    return true;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Adams|Boston", "Émile|Québec", "Smith|New York"}));
  // Writing a kept text uses the table that the upgrade has to add, so the test covers a table
  // that works and not just a format number that was raised.
  file.write_kept(1, "EMAIL:one@example.org");
  EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
  file.close();
  EXPECT_EQ(tool_text("LAST.dat", "SELECT value FROM file_meta WHERE name = 'format' AND ?1", 1),
            std::to_string(store::kFileFormat));
  EXPECT_EQ(tool_text("LAST.dat", "SELECT properties FROM kept WHERE recno = ?1", 1), "EMAIL:one@example.org");
  file.open_shared();
  EXPECT_EQ(rt.error_code(), 0) << "the file opens again as it is now: " << rt.error_text();
}

// The steps and the format row are one transaction: a step that fails leaves the file as it was.
TEST_F(SqliteFileTest, AnUpgradeThatFailsLeavesTheFileAsItWas) {
  std::filesystem::copy_file(kFormerFormatSample, "LAST.dat");
  // Another tool keeps the format row from being written, after the steps have run.
  tool_script("LAST.dat",
              "CREATE TRIGGER no_format BEFORE INSERT ON file_meta WHEN NEW.name = 'format' "
              "BEGIN SELECT RAISE(ABORT, 'no format here'); END");
  // The trigger fails the insert with ABORT, which in SQLite undoes just that one statement and
  // leaves the transaction open. What the earlier steps changed goes away only if the whole
  // upgrade is rolled back, and the byte comparison below shows whether it was.
  const std::string before = file_bytes("LAST.dat");
  const std::vector<std::string> listing = directory_listing();
  file.open_shared();
  EXPECT_NE(rt.error_code(), 0);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(file_bytes("LAST.dat"), before);
  EXPECT_EQ(directory_listing(), listing);
  EXPECT_EQ(tool_text("LAST.dat", "SELECT name FROM sqlite_schema WHERE name = 'kept' AND ?1", 1), "<no row>");
}

TEST_P(KeyedFileTest, AFileOfANewerFormatIsRefusedSayingSoAndLeftAlone) {
  create_and_open();
  add("Smith");
  file.close();
  if (engine.on_postgres())
    engine.database->sql("UPDATE \"LAST\".file_meta SET value = value + 1 WHERE name = 'format'");
  else
    tool_sql("LAST.dat", "UPDATE file_meta SET value = value + 1 WHERE name = 'format'");
  const std::string before = snapshot();
  file.open_shared();
  EXPECT_EQ(rt.error_code(), error::kFileMismatch);
  EXPECT_EQ(rt.error_text(), kNewerFormatText);
  EXPECT_FALSE(file.is_open());
  // build_keys is tried as well because it is the way out that other refused opens offer. A
  // rebuild that accepted this file would write to a layout the program does not know.
  file.build_keys();
  EXPECT_EQ(rt.error_text(), kNewerFormatText) << "nor does the rebuild take it";
  EXPECT_EQ(snapshot(), before);
}

// --- key order and record contents ---------------------------------------------------------------

TEST_P(KeyedFileTest, KeyOrderIgnoresCaseAndAccentsAndKeepsEqualNamesByNumber) {
  create_and_open();
  const char* names[] = {"Zoë", "émile", "Eaton", "Émile", "EMILE", "smith", "Smith",
                         "Ängström", "Adams", "Ñúñez", "Nunez", "Fox", "Æsop"};
  for (const char* n : names) add(n);
  // adams, aesop, angstrom, eaton, emile x3, fox, nunez x2, smith x2, zoe
  const std::vector<int64_t> expected = {9, 13, 8, 3, 2, 4, 5, 12, 10, 11, 6, 7, 1};
  EXPECT_EQ(key_order(), expected);

  struct Locate {
    const char* typed;
    int64_t found;
  };
  // A typed text finds the first card at or after it once case and accents are gone. ñu becomes nu
  // and finds Ñúñez, number 10, ahead of Nunez, number 11. Eb matches no name and lands on the
  // next one after it, émile, number 2, since Eaton sorts before it.
  for (const Locate& l : {Locate{"EMI", 2}, Locate{"ang", 8}, Locate{"ñu", 10}, Locate{"z", 1}, Locate{"Eb", 2}}) {
    set_key(l.typed);
    file.next();
    EXPECT_EQ(file.pointer(), l.found) << l.typed;
  }
}

TEST_P(KeyedFileTest, BlankLastNameSortsBeforeEveryOther) {
  // The exclamation mark is the lowest printable character after the space, so !Bang is the
  // nearest rival of a blank name. Three spaces count as blank like an empty name; the two are
  // equal and stand in order of number, 2 before 5.
  create_and_open();
  add("Baker");
  int64_t blank1 = add("");
  add("!Bang");
  add("Adams");
  int64_t blank2 = add("   ");
  std::vector<int64_t> order = key_order();
  ASSERT_EQ(order.size(), 5u);
  EXPECT_EQ(order[0], blank1);
  EXPECT_EQ(order[1], blank2);
}

TEST_P(KeyedFileTest, EveryByteOfARecordReadsBackUnchangedAndIsStoredAsUtf8Text) {
  create_and_open();
  std::vector<AddressRecord> stored;
  for (int shift = 0; shift < 254; shift += 23) {
    AddressRecord r;
    std::span<char> bytes = r.bytes();
    // The values run from 1 to 254, so 0 and 255 do not occur. 7 has no factor in common with 254,
    // so a value does not come back within 254 bytes: i = 36 gives 253 and i = 37 wraps to 6. The
    // shifts from 0 to 253 in steps of 23 make twelve records, each with the pattern moved along.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(1 + (i * 7 + shift) % 254);
    r.NOTES = "ends in spaces";  // trailing spaces are trimmed in the file and padded again on reading
    stored.push_back(r);
    rec = r;
    file.add();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  }
  // Closing and opening again makes the comparison one with the file, not with anything the first
  // open may still have held in memory. The buffer is cleared before each read for the same
  // reason.
  file.close();
  file.open_shared();
  ASSERT_EQ(rt.error_code(), 0);
  for (std::size_t n = 0; n < stored.size(); ++n) {
    rec = AddressRecord{};
    // A new file numbers its cards from 1 in the order of the adds, so element n of the vector is
    // card n + 1.
    file.get(static_cast<int64_t>(n + 1));
    EXPECT_EQ(rec, stored[n]) << "record " << n + 1;
  }
  std::vector<int64_t> order = key_order();
  EXPECT_EQ(order.size(), stored.size());

  const std::string first_name = pc::cp437_to_utf8(stored[0].FIRST.view());
  EXPECT_EQ(stored_text("FIRST", 1), first_name);
  EXPECT_EQ(stored_text("NOTES", 1), "ends in spaces");
  EXPECT_EQ(stored_type("LAST"), "text");
}

TEST_P(KeyedFileTest, RecordNumbersAreNeverReused) {
  create_and_open();
  add("A");
  add("B");
  int64_t third = add("C");
  // The highest number is the one that tells: a scheme that took the largest number in use plus
  // one would give C's 3 to D. D gets 4 instead.
  file.get(third);
  file.remove();
  ASSERT_EQ(rt.error_code(), 0);
  EXPECT_EQ(add("D"), third + 1);
  // Empties the file, passing over number 3, which is gone already. After closing and opening
  // there is no card left to count from, and E still gets 5, so the last number given has to be
  // recorded in the file itself.
  for (int64_t n = 1; n <= third + 1; ++n) {
    file.get(n);
    if (rt.error_code() == 0) file.remove();
  }
  EXPECT_TRUE(key_order().empty());
  file.close();
  file.open_shared();
  EXPECT_EQ(add("E"), third + 2);
}

TEST_P(KeyedFileTest, ChangingACardMovesItInKeyOrderAndKeepsItsNumber) {
  create_and_open();
  int64_t adams = add("Adams");
  int64_t baker = add("Baker");
  file.get(adams);
  // The key follows the last name: put has to store a new key along with the name, which takes
  // card 1 from before Baker to after him while its number stays. References by number therefore
  // outlive a change of name.
  rec.LAST = "Zimmer";
  file.put();
  ASSERT_EQ(rt.error_code(), 0);
  EXPECT_EQ(file.pointer(), adams);
  EXPECT_EQ(key_order(), (std::vector<int64_t>{baker, adams}));

  // This second file uses the same buffer as the first, so reading Baker through it overwrites
  // rec. The test reads Adams again through the first file before it goes on.
  KeyedFile other(rt, "LAST.dat", address_declaration(), rec.bytes());
  other.open_shared();
  other.get(baker);
  other.remove();
  file.get(adams);
  // Adams is current until this read fails. The put after it must report that there is no card,
  // since it would otherwise write the buffer over Adams, the card read before.
  file.get(baker);
  EXPECT_EQ(rt.error_code(), error::kRecordNotFound);
  file.put();
  EXPECT_EQ(rt.error_code(), error::kRecordNotAvailable) << "no current card";
}

TEST_P(KeyedFileTest, AKeyWithoutDuplicatesRefusesASecondEqualValue) {
  std::unique_ptr<KeyedFile> unique = open_unique_file();
  KeyedFile& strict = *unique;
  rec.LAST = "Smith";
  strict.add();
  ASSERT_EQ(rt.error_code(), 0);
  // Equality is judged on the folded key, so a name that differs just in case is a duplicate. The
  // put further down tries the same by another way: Jones, just added and current, is to be
  // renamed to smith.
  rec.LAST = "SMITH";
  strict.add();
  EXPECT_EQ(rt.error_code(), error::kDuplicateKey);
  rec.LAST = "Jones";
  strict.add();
  rec.LAST = "smith";
  strict.put();
  EXPECT_EQ(rt.error_code(), error::kDuplicateKey);
  strict.set_start();
  // Jones and Smith are the two cards stored, in that order, and a third read must find the end.
  // That shows the refused put left Jones in place as well.
  strict.next();
  strict.next();
  EXPECT_EQ(rec.LAST.trimmed(), "Smith");
  strict.next();
  EXPECT_EQ(rt.error_code(), error::kRecordNotAvailable) << "the refused add stored nothing";
}

TEST_P(KeyedFileTest, BulkAdditionsCommitWholeBatchesAndARefusedCardUndoesOnlyItsOwn) {
  std::unique_ptr<KeyedFile> unique = open_unique_file();
  KeyedFile& strict = *unique;
  // 2,500 names in batches of 1,000; the 2,300th repeats the first, which this key refuses.
  int n = 0;
  std::vector<int64_t> committed;
  strict.add_batches(
      1000,
      [&] {
        if (n == 2500) return false;
        rec = AddressRecord{};
        // n counts from 0, so n = 2299 is the 2,300th card, and it takes the name of card 0. That
        // is the 300th card of the third batch, whose first 299 cards have to be undone with it.
        rec.LAST = "Name" + std::to_string(n == 2299 ? 0 : n);
        ++n;
        return true;
      },
      [&](int64_t added) { committed.push_back(added); });
  EXPECT_EQ(rt.error_code(), error::kDuplicateKey);
  // The callback gets the total committed so far, not the size of the batch. It is called once a
  // batch is in, so the last value is the number of cards that survive the failure.
  EXPECT_EQ(committed, (std::vector<int64_t>{1000, 2000}));
  strict.set_start();
  int stored = 0;
  for (strict.next(); rt.error_code() == 0; strict.next()) ++stored;
  EXPECT_EQ(stored, 2000) << "the third batch is undone whole, the first two stay";

  // The same load with nothing refused stores every card, and adds after it go on from its numbers.
  create_and_open();
  // n has to start again at 0 and the list of totals empty, as both still hold the results of the
  // refused load.
  n = 0;
  committed.clear();
  file.add_batches(
      1000,
      [&] {
        rec = AddressRecord{};
        rec.LAST = "Name" + std::to_string(n);
        // The call that finds n at 2500 fills the buffer and then returns false, so that card is
        // not added. The last batch is a short one of 500, and the next add gets number 2501.
        return n++ < 2500;
      },
      [&](int64_t added) { committed.push_back(added); });
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  EXPECT_EQ(committed, (std::vector<int64_t>{1000, 2000, 2500}));
  EXPECT_EQ(add("Zulu"), 2501);
  EXPECT_EQ(key_order().size(), 2501u);
  if (GetParam() == Engine::kSqlite) {
    file.close();
    EXPECT_EQ(tool_text("LAST.dat", "SELECT count(*) FROM key_check WHERE ?1 = ?1", 0), "0")
        << "no card of the load is left to be checked on the next open";
  }
}

// --- opening, declaration and key checks ---------------------------------------------------------

TEST_P(KeyedFileTest, OpenReportsMissingAndAlreadyOpenFiles) {
  file.open_shared();
  EXPECT_EQ(rt.error_code(), error::kFileNotFound);
  EXPECT_EQ(rt.error_text(), "FILE NOT FOUND");
  create_and_open();
  add("Smith");
  // The refused second open must not disturb the first: the file stays open and usable. The check
  // matters because a failed open in the other tests leaves the file closed.
  file.open_shared();
  EXPECT_EQ(rt.error_code(), error::kFileAlreadyOpen);
  EXPECT_TRUE(file.is_open());
  file.close();
  const std::string before = snapshot();
  // create never replaces a file. A caller that takes a missing file as its cue to create cannot
  // wipe out one that turned up in between.
  file.create();
  EXPECT_EQ(rt.error_code(), error::kFileExists);
  EXPECT_EQ(snapshot(), before);
}

TEST_P(KeyedFileTest, CreatingOpeningAndRebuildingSayNothingOnStandardError) {
  // Whatever the engine or its server tells the program on the way ("... does not exist, skipping")
  // must not reach standard error, which is the terminal the full screen is drawn on.
  testing::internal::CaptureStderr();
  create_and_open();
  add("Smith");
  file.close();
  file.build_keys();
  file.open_shared();
  // The capture takes the standard error descriptor itself, so what a library writes past the C++
  // streams is caught too. It is ended before the expectations, so that their own messages are not
  // swallowed.
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
  EXPECT_EQ(said, "");
}

TEST_F(SqliteFileTest, AMissingDirectoryIsReportedAndCreatingLeavesNoOtherFile) {
  // A missing directory has a code of its own, apart from that of a missing file: creating the
  // file is the answer to the one but would fail on the other.
  KeyedFile elsewhere(rt, "no-such-dir/LAST.dat", address_declaration(), rec.bytes());
  elsewhere.open_shared();
  EXPECT_EQ(rt.error_code(), error::kPathNotFound);
  create_and_open();
  file.close();
  file.create();
  EXPECT_EQ(rt.error_code(), error::kFileExists);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1)
      << "no file is left behind from building a new one";
}

TEST_P(KeyedFileTest, ADeclarationThatDiffersIsReportedAndTheFileLeftAlone) {
  create_and_open();
  add("Smith");
  file.close();
  const std::string before = snapshot();
  struct Change {
    const char* name;
    std::function<void(runtime::FileDeclaration&)> apply;
  };
  // Each change touches one property of the declaration, so a comparison that forgets a property
  // fails under the name of its row.
  const Change changes[] = {
      {"record name", [](auto& d) { d.record_name = "CARD"; }},
      {"prefix", [](auto& d) { d.prefix = "ADR"; }},
      {"field width", [](auto& d) { d.fields[3].width = 16; }},
      {"field order", [](auto& d) { std::swap(d.fields[1], d.fields[2]); }},
      {"field type", [](auto& d) { d.fields[6].picture = false; }},
      {"picture", [](auto& d) { d.pictures[0] = "p###-###-####p"; }},
      {"extra field", [](auto& d) { d.fields.push_back({"LAS:EMAIL", false, 169, 30, 0}); }},
      {"key attributes", [](auto& d) { d.key_attributes = 0x20; }},
      {"key field", [](auto& d) { d.key_field = 1; }},
  };
  for (const Change& c : changes) {
    runtime::FileDeclaration other = address_declaration();
    c.apply(other);
    // The added field starts at 169 and is 30 wide, so that declaration needs 199 bytes. A buffer
    // that was too short would be refused with the same code, and the row would pass for the wrong
    // reason.
    std::vector<char> big(200);
    KeyedFile f(rt, "LAST.dat", other, big);
    f.open_shared();
    EXPECT_EQ(rt.error_code(), error::kFileMismatch) << c.name;
    EXPECT_EQ(rt.error_text(), "DATA FILE DOES NOT MATCH PROGRAM");
    EXPECT_FALSE(f.is_open());
    f.build_keys();
    EXPECT_EQ(rt.error_code(), error::kFileMismatch) << "no rebuild for another layout: " << c.name;
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_P(KeyedFileTest, ADeclarationThatDoesNotFitTheBufferIsRefused) {
  create_and_open();
  file.close();
  std::vector<char> short_buffer(100);
  runtime::FileDeclaration bad_key = address_declaration();
  bad_key.key_field = 11;
  struct Misfit {
    const char* name;
    runtime::FileDeclaration declaration;
    std::span<char> buffer;
  };
  const Misfit misfits[] = {
      {"buffer shorter than the record", address_declaration(), short_buffer},
      {"key field that does not exist", bad_key, rec.bytes()},
  };
  for (const Misfit& m : misfits) {
    KeyedFile f(rt, "LAST.dat", m.declaration, m.buffer);
    f.open_shared();
    EXPECT_EQ(rt.error_code(), error::kFileMismatch) << m.name;
    // create has to make the same check before it touches the disk. A file made from such a
    // declaration could not be opened by the program that made it.
    KeyedFile g(rt, "OTHER.dat", m.declaration, m.buffer);
    g.create();
    EXPECT_EQ(rt.error_code(), error::kFileMismatch) << m.name;
    EXPECT_FALSE(file_exists("OTHER"));
  }
}

struct KeyDamage {
  const char* name;
  std::vector<std::string> sql;  // the last statement takes the values
  std::vector<SqlValue> values;
  int code;
  const char* first_after_rebuild;  // the tool's card that then leads the key order; nullptr: order as before
  std::size_t cards_after = 40;
};

TEST_F(SqliteFileTest, KeyDamageIsFoundOnOpenAndRepairedByTheRebuild) {
  // Two kinds of damage get two codes. A missing or different index or trigger is a key mismatch;
  // sound structures whose key values may not fit the names ask for a rebuild. The same build_keys
  // mends both.
  const KeyDamage damages[] = {
      {"index dropped", {"DROP INDEX cards_by_LAST_KEY"}, {}, error::kKeyMismatch, nullptr},
      {"index on other columns", {"DROP INDEX cards_by_LAST_KEY", "CREATE INDEX k ON cards(LAST)"}, {},
       error::kKeyMismatch, nullptr},
      {"index in the other direction",
       {"DROP INDEX cards_by_LAST_KEY", "CREATE INDEX k ON cards(LAST_KEY DESC, recno)"}, {}, error::kKeyMismatch,
       nullptr},
      {"index with another collation",
       {"DROP INDEX cards_by_LAST_KEY", "CREATE INDEX k ON cards(LAST_KEY COLLATE NOCASE, recno)"}, {},
       error::kKeyMismatch, nullptr},
      {"check trigger dropped", {"DROP TRIGGER cards_key_changed"}, {}, error::kKeyMismatch, nullptr},
      {"key made by another fold", {"UPDATE file_meta SET value = ?1 WHERE name = ?2"}, {int64_t{0}, "key_version"},
       error::kRebuildKeys, nullptr},
      {"key value edited by a tool", {"UPDATE cards SET LAST_KEY = ?1 WHERE recno = ?2"}, {"zzz", int64_t{20}},
       error::kRebuildKeys, nullptr},
      {"last name edited by a tool", {"UPDATE cards SET LAST = ?1 WHERE recno = ?2"}, {"Aardvark", int64_t{21}},
       error::kRebuildKeys, "Aardvark"},
      {"card inserted by a tool", {"INSERT INTO cards(LAST_KEY, LAST) VALUES (?1, ?2)"}, {"", "Abbott"},
       error::kRebuildKeys, "Abbott", 41},
  };
  const char* names[] = {"Smith", "Jones", "Émile", "Brown", "Young"};
  for (const KeyDamage& d : damages) {
    SCOPED_TRACE(d.name);
    std::filesystem::remove("LAST.dat");
    create_and_open();
    // Forty cards over five names give eight of each, so the order after the rebuild also depends
    // on the numbers among equal names. The first name holds i to tell them apart.
    for (int i = 0; i < 40; ++i) add(names[i % 5], std::to_string(i));
    std::vector<int64_t> before = key_order();
    file.close();
    // The values belong to the last statement alone; those before it take none and get an empty
    // list.
    for (std::size_t i = 0; i < d.sql.size(); ++i)
      tool_sql("LAST.dat", d.sql[i], i + 1 == d.sql.size() ? d.values : std::vector<SqlValue>{});

    file.open_shared();
    EXPECT_EQ(rt.error_code(), d.code);
    EXPECT_FALSE(file.is_open());
    file.build_keys();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    std::vector<int64_t> after = key_order();
    // The rebuild takes the last name as the truth and computes the key from it. An edited key
    // value is simply put right and the order comes back, while an edited or inserted name moves:
    // Aardvark and Abbott then lead the list, ahead of Brown.
    if (d.first_after_rebuild == nullptr) {
      EXPECT_EQ(after, before) << "every card back in its place";
    } else {
      EXPECT_EQ(after.size(), d.cards_after);
      file.get(after.front());
      EXPECT_EQ(rec.LAST.trimmed(), d.first_after_rebuild);
    }
    file.close();
  }
}

TEST_F(SqliteFileTest, ACorrectEditByAnotherToolNeedsNoRebuild) {
  create_and_open();
  for (const char* n : {"Smith", "Jones", "Brown"}) add(n);
  file.close();
  // The tool sets the name and its folded key together, so the check of the changed card on open
  // finds them in agreement. Jones, number 2, is now Ames and leads Brown and Smith.
  tool_sql("LAST.dat", "UPDATE cards SET LAST = ?1, LAST_KEY = ?2 WHERE recno = ?3", {"Ames", "ames", int64_t{2}});
  file.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  EXPECT_EQ(key_order(), (std::vector<int64_t>{2, 3, 1}));
}

// Indexes another tool made are examined by their names, whatever those hold: the key index under
// another name still serves, and a name written as SQL is only a name.
TEST_F(SqliteFileTest, IndexesUnderAnyNameAreExaminedAsNames) {
  // Inside a quoted SQL name a doubled quote stands for one quote. The second name would end the
  // quoting and drop the cards table if it were pasted into a statement as it is, so the test sees
  // all three cards afterwards only if it is not.
  const std::vector<std::string> changes[] = {
      {"DROP INDEX cards_by_LAST_KEY", "CREATE INDEX \"another \"\"tool's\"\" key\" ON cards(LAST_KEY, recno)"},
      {"CREATE INDEX \"x\"\"); DROP TABLE cards; --\" ON cards(CITY)"},
  };
  for (const std::vector<std::string>& change : changes) {
    SCOPED_TRACE(change.back());
    std::filesystem::remove("LAST.dat");
    create_and_open();
    for (const char* n : {"Smith", "Jones", "Brown"}) add(n);
    file.close();
    for (const std::string& statement : change) tool_sql("LAST.dat", statement);
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    EXPECT_EQ(key_order(), (std::vector<int64_t>{3, 2, 1}));
    file.close();
  }
}

TEST_F(SqliteFileTest, AFileThatIsNoDataFileIsRefusedAndLeftByteForByte) {
  struct Foreign {
    const char* name;
    std::function<void()> make;
  };
  // The cases fail at different depths: no SQLite header, no bytes at all, a true header with
  // nothing usable after it, and a sound database with a cards table of its own. The last shows
  // that the name of a table is not enough to make a file ours.
  const Foreign files[] = {
      {"text", [] { write_file("LAST.dat", "Smith, Anna, 12 Elm Street\nJones, Bob, 3 Oak Road\n"); }},
      {"empty", [] { write_file("LAST.dat", ""); }},
      {"header and rubbish", [] { write_file("LAST.dat", std::string("SQLite format 3\0", 16) + std::string(4000, 'x')); }},
      {"another program's database",
       [] {
         sqlite3* db = nullptr;
         sqlite3_open("LAST.dat", &db);
         sqlite3_exec(db, "CREATE TABLE cards(name TEXT); CREATE TABLE notes(x)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       }},
  };
  for (const Foreign& f : files) {
    SCOPED_TRACE(f.name);
    std::filesystem::remove("LAST.dat");
    f.make();
    const std::string before = file_bytes("LAST.dat");
    file.open_shared();
    EXPECT_EQ(rt.error_code(), error::kNotADataFile);
    EXPECT_EQ(rt.error_text(), "NOT A DATA FILE");
    file.build_keys();
    EXPECT_EQ(rt.error_code(), error::kNotADataFile);
    EXPECT_EQ(file_bytes("LAST.dat"), before);
    EXPECT_FALSE(std::filesystem::exists("LAST.dat-wal"));
    EXPECT_FALSE(std::filesystem::exists("LAST.dat-journal"));
  }
  std::filesystem::remove("LAST.dat");
  // A directory can be opened for reading on Linux, but reading from it fails, so it takes another
  // path than a missing file and still has to end in the same refusal.
  std::filesystem::create_directory("LAST.dat");
  file.open_shared();
  EXPECT_EQ(rt.error_code(), error::kNotADataFile) << "a directory of that name";
}

TEST_F(SqliteFileTest, ADamagedFileIsReportedAndLeftAsItWas) {
  create_and_open();
  // Two hundred cards make the file larger than three pages of 4096 bytes, so there are data pages
  // to damage besides the one that is kept.
  for (int i = 0; i < 200; ++i) add("Name" + std::to_string(i), "some first name");
  file.close();
  std::string bytes = file_bytes("LAST.dat");
  ASSERT_GT(bytes.size(), 3 * 4096u);
  // Keep the first page (the schema) and scribble over every other.
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
  write_file("LAST.dat", bytes);
  file.open_shared();
  EXPECT_EQ(rt.error_code(), error::kFileDamaged) << rt.error_text();
  // With the first page whole the schema can still be read and the file is known for one of ours,
  // which is why the code is that of a damaged file. An open that tried to mend or checkpoint it
  // would show in the bytes.
  EXPECT_EQ(file_bytes("LAST.dat"), bytes);
}

TEST_F(SqliteFileTest, ARefusedFileInWalModeIsLeftExactlyAsItWasWithNoSideFiles) {
  struct Refusal {
    const char* name;
    std::function<void()> damage;
    int code;
  };
  // The rows reach the refusal at different stages of the open: tables, declaration, pages, the
  // numbers in use, the next number to give, and the format. At whichever stage it gives up, the
  // open has to leave no trace.
  const Refusal refusals[] = {
      {"missing table", [] { tool_sql("LAST.dat", "DROP TABLE holds"); }, error::kNotADataFile},
      {"declaration mismatch", [] { tool_sql("LAST.dat", "UPDATE field_declaration SET width = 16 WHERE number = 4"); },
       error::kFileMismatch},
      {"truncated",
       [] {
         std::string bytes = file_bytes("LAST.dat");
         write_file("LAST.dat", bytes.substr(0, 3 * 4096));
       },
       error::kFileDamaged},
      {"record number out of range", [] { tool_sql("LAST.dat", "UPDATE cards SET recno = -5 WHERE recno = 3"); },
       error::kFileDamaged},
      {"next record number out of range",
       [] { tool_sql("LAST.dat", "UPDATE sqlite_sequence SET seq = ?1 WHERE name = 'cards'", {runtime::kLastRecordNumber}); },
       error::kFileDamaged},
      {"newer format", [] { tool_sql("LAST.dat", "UPDATE file_meta SET value = value + 1 WHERE name = 'format'"); },
       error::kFileMismatch},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    std::filesystem::remove("LAST.dat");
    create_and_open();
    int n = 0;
    // The 120 cards take the file beyond the three pages that the truncated case keeps; with fewer
    // there would be nothing to cut off.
    file.add_many([&] {
      rec = AddressRecord{};
      rec.LAST = "Name" + std::to_string(n);
      rec.FIRST = "a first name";
      return n++ < 120;
    });
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    file.close();
    // Byte 18 of an SQLite header is the write version, and 2 stands for WAL. Without that mode,
    // opening would make no side files and the directory checks would prove nothing.
    ASSERT_EQ(file_bytes("LAST.dat").at(18), 2) << "the header's write version says WAL";
    r.damage();
    const std::string before = file_bytes("LAST.dat");
    const std::vector<std::string> listing = directory_listing();
    // The last connection to close removes the side files, so the listing starts clean. A -wal or
    // -shm file seen later must come from the refused open or rebuild.
    ASSERT_EQ(listing, (std::vector<std::string>{"LAST.dat"}));
    file.open_shared();
    EXPECT_EQ(rt.error_code(), r.code) << rt.error_text();
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(directory_listing(), listing);
    file.build_keys();
    EXPECT_EQ(rt.error_code(), r.code) << "the rebuild refuses it too: " << rt.error_text();
    EXPECT_EQ(directory_listing(), listing);
    EXPECT_EQ(file_bytes("LAST.dat"), before);
  }
}

// The cards table rebuilt by another tool with the record number in another shape: only the
// table's own row number (INTEGER PRIMARY KEY, in any letter case, with or without AUTOINCREMENT)
// is unique and never NULL as the service needs; every other shape is another layout.
TEST_F(SqliteFileTest, ACardsTableWhoseRecordNumberIsNotTheRowNumberIsRefused) {
  struct Shape {
    const char* name;
    const char* recno;       // replaces "recno INTEGER PRIMARY KEY AUTOINCREMENT"
    const char* table_tail;  // after the closing parenthesis of the columns
    int code;
  };
  const Shape shapes[] = {
      {"row number in other letters", "recno integer primary key", "", error::kNone},
      {"INT is not the row number", "recno INT PRIMARY KEY", "", error::kFileMismatch},
      {"descending key has an index of its own", "recno INTEGER PRIMARY KEY DESC", "", error::kFileMismatch},
      {"key of two columns", "recno INTEGER, PRIMARY KEY(recno, \"LAST\")", "", error::kFileMismatch},
      {"table without row numbers", "recno INTEGER PRIMARY KEY", " WITHOUT ROWID", error::kFileMismatch},
      {"no key at all", "recno INTEGER", "", error::kFileMismatch},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    std::filesystem::remove("LAST.dat");
    create_and_open();
    for (const char* n : {"Adams", "Baker", "Clark"}) add(n);
    file.close();
    // The table's own CREATE statement serves as the pattern, so the copy differs from it in the
    // record number and not in any other column, whatever the declaration holds.
    std::string table = tool_text("LAST.dat", "SELECT sql FROM sqlite_schema WHERE name = 'cards' AND ?1 = ?1", 0);
    const std::string own = "recno INTEGER PRIMARY KEY AUTOINCREMENT";
    ASSERT_NE(table.find(own), std::string::npos) << table;
    table.replace(table.find(own), own.size(), shape.recno);
    table.replace(table.find("cards"), 5, "copy");
    // The columns after the record number: the primary key clause of two columns comes after them.
    if (std::string_view(shape.recno).find(", PRIMARY KEY") != std::string_view::npos) {
      // SQL wants table constraints after all the columns. The clause went in with the record
      // number, so it is cut out there and put before the last closing parenthesis.
      const std::string clause = std::string(shape.recno).substr(std::string_view(shape.recno).find(", PRIMARY KEY"));
      table.replace(table.find(clause), clause.size(), "");
      table.insert(table.rfind(')'), clause);
    }
    // Dropping a table drops its indexes and triggers with it, so their statements are collected
    // first and run again after the rename. Without them the open would complain about the key and
    // never show what it makes of the record number.
    const std::string keep = tool_text("LAST.dat",
                                       "SELECT group_concat(sql, ';') FROM sqlite_schema WHERE tbl_name = 'cards' AND "
                                       "type IN ('index', 'trigger') AND ?1 = ?1",
                                       0);
    tool_script("LAST.dat", table + shape.table_tail + "; INSERT INTO copy SELECT * FROM cards; DROP TABLE cards; " +
                                "ALTER TABLE copy RENAME TO cards; " + keep + ";");
    const std::string before = file_bytes("LAST.dat");
    file.open_shared();
    EXPECT_EQ(rt.error_code(), shape.code) << rt.error_text();
    if (shape.code == error::kNone) {
      file.set_start();
      file.next();
      EXPECT_EQ(rec.LAST.trimmed(), "Adams");
      file.close();
    } else {
      EXPECT_FALSE(file.is_open());
      EXPECT_EQ(file_bytes("LAST.dat"), before);
    }
  }
}

// --- opening ahead -------------------------------------------------------------------------------

// A file opened ahead is taken by the open of the same file under the same declaration and reads as
// any open does; one opened ahead under another name or declaration is closed, never taken.
TEST_F(SqliteFileTest, AFileOpenedAheadIsTakenOnlyByTheOpenOfTheSameFile) {
  create_and_open();
  // OTHER.dat gets one card with a different name. If the open took the wrong file, the order
  // would have one card in it instead of these two.
  const int64_t adams = add("Adams"), baker = add("Baker");
  file.close();
  {
    KeyedFile other(rt, "OTHER.dat", address_declaration(), rec.bytes());
    other.create();
    other.open_shared();
    rec = AddressRecord{};
    rec.LAST = "Other";
    other.add();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  }
  runtime::FileDeclaration wider = address_declaration();
  wider.fields[3].width = 16;
  struct Ahead {
    const char* name;
    std::string path;
    runtime::FileDeclaration declaration;
  };
  const Ahead aheads[] = {
      {"the same file", "LAST.dat", address_declaration()},
      {"another file", "OTHER.dat", address_declaration()},
      {"another declaration", "LAST.dat", wider},
  };
  for (const Ahead& a : aheads) {
    SCOPED_TRACE(a.name);
    store::open_ahead(a.path, a.declaration);
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    EXPECT_EQ(key_order(), (std::vector<int64_t>{adams, baker}));
    // After the open there must be nothing left to take, whether the file opened ahead was used or
    // turned away. A connection handed out twice would have two owners.
    EXPECT_EQ(store::take_opened_ahead(a.path, a.declaration), nullptr) << "given out once";
    file.close();
    // An SQLite connection that was still open would keep its -wal and -shm files in the
    // directory, so the plain listing shows that the unused one was closed.
    EXPECT_EQ(directory_listing(), (std::vector<std::string>{"LAST.dat", "OTHER.dat"})) << "nothing left open";
  }
}

// An open ahead that fails leaves nothing behind: the open that follows reports the file as a plain
// open does, and a missing file is created as ever.
TEST_F(SqliteFileTest, AnOpenAheadThatFailsChangesNothing) {
  struct Failure {
    const char* name;
    std::function<void()> make;
    int code;
  };
  const Failure failures[] = {
      {"missing file", [] {}, error::kFileNotFound},
      {"foreign file", [] { tool_sql("LAST.dat", "DROP TABLE holds"); }, error::kNotADataFile},
      {"key to rebuild", [] { tool_sql("LAST.dat", "UPDATE file_meta SET value = 0 WHERE name = 'key_version'"); },
       error::kRebuildKeys},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    std::filesystem::remove("LAST.dat");
    // The first case needs the file to be absent; the others need a sound file to damage. The code
    // expected doubles as the mark that tells them apart.
    if (f.code != error::kFileNotFound) {
      create_and_open();
      add("Adams");
      file.close();
    }
    f.make();
    const std::vector<std::string> listing = directory_listing();
    store::open_ahead("LAST.dat", address_declaration());
    file.open_shared();
    EXPECT_EQ(rt.error_code(), f.code) << rt.error_text();
    EXPECT_FALSE(file.is_open());
    EXPECT_EQ(directory_listing(), listing);
    // A failed open ahead must not leave an empty file behind, as SQLite does when it opens a
    // missing path with leave to create. create would then report that the file exists.
    if (f.code == error::kFileNotFound) {
      create_and_open();
      EXPECT_TRUE(key_order().empty());
      file.close();
    }
  }
}

TEST_F(SqliteFileTest, TheLastRecordNumbersOfTheRangeAreGivenAndNoneBeyond) {
  create_and_open();
  for (const char* n : {"Adams", "Baker", "Clark"}) add(n);
  file.close();
  // Moves Clark to the last number but one, which leaves exactly one number to give. Davis gets
  // it, and Evans is refused with the code of a full disk.
  tool_sql("LAST.dat", "UPDATE cards SET recno = ?1 WHERE recno = 3", {runtime::kLastRecordNumber - 1});
  file.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << "room for one more card: " << rt.error_text();
  EXPECT_EQ(add("Davis"), runtime::kLastRecordNumber);
  file.get(runtime::kLastRecordNumber);
  EXPECT_EQ(rec.LAST.trimmed(), "Davis");
  rec = AddressRecord{};
  rec.LAST = "Evans";
  file.add();
  EXPECT_EQ(rt.error_code(), error::kDiskFull) << "no number is left for another card";
  EXPECT_EQ(key_order().size(), 4u) << "the refused card is not stored";
  file.close();
  // Opening was allowed while one number was left and is refused now that there is none. The file
  // is not harmed by the refused add, as the four cards above show, but it cannot be opened for
  // more.
  file.open_shared();
  EXPECT_EQ(rt.error_code(), error::kFileDamaged);
  EXPECT_EQ(rt.error_text(), "RECORD NUMBER OUT OF RANGE");
}

TEST_F(SqliteFileTest, AFailureKeepsSqlitesOwnWordsAfterTheRollback) {
  create_and_open();
  for (const char* n : {"Smith", "Jones", "Brown"}) add(n);
  file.close();
  // Another tool leaves a key value to repair and a trigger that refuses every change of a card.
  tool_sql("LAST.dat", "UPDATE cards SET LAST_KEY = ?1 WHERE recno = ?2", {"zzz", int64_t{2}});
  // The trigger has to come after the edit above, since it would refuse that edit as well. The
  // rebuild must correct card 2 and so runs into it.
  tool_sql("LAST.dat",
           "CREATE TRIGGER guard BEFORE UPDATE ON cards BEGIN "
           "SELECT RAISE(ABORT, 'cards are frozen by the archive'); END");
  file.open_shared();
  ASSERT_EQ(rt.error_code(), error::kRebuildKeys);
  file.build_keys();
  EXPECT_EQ(rt.error_code(), error::kFileDamaged);
  // SQLite's message belongs to the most recent call on the connection, so the rollback would
  // replace it. The text has to be fetched before the rollback for the tool's own words to appear
  // here.
  EXPECT_EQ(rt.error_text(), "DATA FILE IS DAMAGED: cards are frozen by the archive");
}

TEST_F(SqliteFileTest, CardsRenumberedOrRekeyedWhileTheFileIsOpenAreNeverReadAsOtherCards) {
  create_and_open();
  for (const char* n : {"Adams", "Baker", "Clark", "Davis"}) add(n);
  // Another tool renumbers Baker out of range while the file is open: reading on from Adams stops
  // there instead of giving Baker under a number that is not his.
  tool_sql("LAST.dat", "UPDATE cards SET recno = ?1 WHERE recno = 2", {int64_t{INT64_MAX}});
  file.set_start();
  file.next();
  ASSERT_EQ(file.pointer(), 1);
  file.next();
  EXPECT_EQ(rt.error_code(), error::kFileDamaged);
  EXPECT_EQ(rt.error_text(), "RECORD NUMBER OUT OF RANGE");
  EXPECT_EQ(rec.LAST.trimmed(), "Adams") << "the buffer keeps the card last read";
  // Numbers outside the range are answered as not found even though a card with INT64_MAX is in
  // the table at this moment. A read by number must not give out a card that a walk in key order
  // refuses.
  for (int64_t n : {int64_t{0}, int64_t{-5}, int64_t{INT64_MAX}}) {
    file.get(n);
    EXPECT_EQ(rt.error_code(), error::kRecordNotFound) << n;
  }
  // A key value that is no longer text cannot be placed among the others: the read stops at it.
  tool_sql("LAST.dat", "UPDATE cards SET recno = 2 WHERE recno = ?1", {int64_t{INT64_MAX}});
  tool_sql("LAST.dat", "UPDATE cards SET LAST_KEY = CAST(?1 AS BLOB) WHERE recno = 3", {"clark"});
  // The walk has to be placed again by hand, because the read before ended in an error. The
  // position is exactly at Baker, so the first forward read returns him.
  rec.LAST = "Baker";
  file.set_key(2);
  file.next();
  ASSERT_EQ(file.pointer(), 2);
  // SQLite sorts every text before any blob, so Clark, whose key is now a blob, has moved behind
  // Davis. The reads go 2, 4 and then stop at 3, with Davis still in the buffer.
  file.next();
  ASSERT_EQ(file.pointer(), 4) << "a text key value sorts before any other value";
  file.next();
  EXPECT_EQ(rt.error_code(), error::kRebuildKeys);
  EXPECT_EQ(rec.LAST.trimmed(), "Davis");
}

TEST_F(SqliteFileTest, BuildingFilesLeftByDeadProcessesAreClearedOnOpenAndThoseOfLiveOnesKept) {
  create_and_open();
  file.close();
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // The child must be reaped, not just ended: until then its process id still exists and it would
  // count as alive.
  waitpid(child, nullptr, 0);
  // The name carries the process id of the builder and a second number. Clearing goes by that id,
  // so the file under the test's own id stays, and so does its -wal file.
  const std::string dead = "LAST.dat-new-" + std::to_string(child) + "-77";
  const std::string live = "LAST.dat-new-" + std::to_string(getpid()) + "-88";
  for (const std::string& name : {dead, dead + "-wal", dead + "-shm", live, live + "-wal"}) write_file(name, "x");
  // Names that only look alike are someone else's.
  for (const char* name : {"LAST.dat-new-notes", "LAST.dat-new-12x-3", "OTHER.dat-new-1-1"}) write_file(name, "x");
  // The look-alikes break the pattern in one place each: no numbers, a number with a letter in it,
  // and another data file's name. All three have to survive the open.
  file.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  file.close();
  std::vector<std::string> kept = {"LAST.dat", live, live + "-wal", "LAST.dat-new-12x-3", "LAST.dat-new-notes",
                                   "OTHER.dat-new-1-1"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(directory_listing(), kept);
}

// --- access and space ----------------------------------------------------------------------------

// As root, permission bits do not stop the process, so the check runs in a child that has become
// an ordinary user.
int as_ordinary_user(const std::function<int()>& body) {
  return in_child([&] {
    // The group has to go first, as a process that has given up root may no longer change it. A
    // process that is not root to begin with runs the body as it is.
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) return kCannotDropPrivileges;
    return body();
  });
}

// The file already there opens read-only (tests/read_only_file_test.cpp has the rest); a new one
// cannot be made.
TEST_F(SqliteFileTest, ADirectoryWithoutWritePermissionOpensReadOnlyAndMakesNoNewFile) {
  create_and_open();
  add("Smith");
  file.close();
  const std::string before = file_bytes("LAST.dat");
  // The file itself stays writable for everyone, so it is the directory that makes the open
  // read-only: SQLite cannot create its side files there.
  chmod(".", 0555);
  chmod("LAST.dat", 0666);
  int result = as_ordinary_user([&] {
    KeyedFile again(rt, "LAST.dat", address_declaration(), rec.bytes());
    again.open_shared();
    const bool read_only = rt.error_code() == 0 && again.read_only();
    again.close();
    KeyedFile fresh(rt, "NEW.dat", address_declaration(), rec.bytes());
    fresh.create();
    int create_code = rt.error_code();
    return read_only && create_code == error::kAccessDenied && rt.error_text() == "ACCESS DENIED" ? 0 : 1;
  });
  // Put back before the skip below, because GTEST_SKIP leaves the test at once and the directory
  // would stay closed to writing.
  chmod(".", 0700);
  if (result == kCannotDropPrivileges) GTEST_SKIP() << "cannot become an ordinary user here";
  EXPECT_EQ(result, 0);
  EXPECT_EQ(file_bytes("LAST.dat"), before);
  EXPECT_FALSE(std::filesystem::exists("NEW.dat"));
}

TEST_F(SqliteFileTest, AFileWithoutReadPermissionIsAccessDeniedAndOneWithoutWritePermissionOpensReadOnly) {
  create_and_open();
  file.close();
  // Anyone may write to the directory here, so the mode of the file alone decides the outcome. The
  // test above has it the other way round.
  chmod(".", 0777);
  struct Mode {
    mode_t mode;
    const char* name;
    int code;
  };
  for (Mode m : {Mode{0000, "no permission", error::kAccessDenied}, Mode{0444, "read only", error::kNone}}) {
    chmod("LAST.dat", m.mode);
    int result = as_ordinary_user([&] {
      KeyedFile again(rt, "LAST.dat", address_declaration(), rec.bytes());
      again.open_shared();
      // read_only has to be false after a refused open, so it cannot be read as a sign that the
      // file is open.
      return rt.error_code() == m.code && again.read_only() == (m.code == error::kNone) ? 0 : 1;
    });
    if (result == kCannotDropPrivileges) GTEST_SKIP() << "cannot become an ordinary user here";
    EXPECT_EQ(result, 0) << m.name;
  }
  chmod(".", 0700);
}

// What a station saw when the file system refused its writes: cards stored before the refusal,
// the error code, and the cards found on opening the file again.
struct Refusal {
  // 0 stored means that the limit could not be set up, and -1 that the first open failed.
  // Otherwise the count includes the card that was in the file beforehand, so that it can be
  // compared with found directly. found stays -1 if the file could not be opened again.
  int32_t stored = 0;
  int code = 0;
  int32_t found = -1;
};

// In a child process: `limit` makes the file system refuse writes past some point (or returns false
// when it cannot); then cards are added until a write is refused, and the file is opened again.
Refusal add_until_refused(runtime::Runtime& rt, const std::string& path,
                          const std::function<bool()>& limit) {
  // An exit status has room for a single byte, so the result comes back through a pipe. The struct
  // is far smaller than a pipe's buffer, so the child can write it and end although the parent
  // does not read until after the wait.
  int fds[2];
  Refusal r;
  if (pipe(fds) != 0) return r;
  int status = in_child([&] {
    Refusal seen;
    if (limit()) {
      AddressRecord card;
      KeyedFile f(rt, path, address_declaration(), card.bytes());
      f.open_shared();
      // Starts at 1 for the card that the caller stored before the limit came into force. The loop
      // breaks on the first refused add, so the count stops at the last card reported as stored.
      seen.stored = rt.error_code() == 0 ? 1 : -1;
      for (int i = 0; seen.stored > 0 && i < 100000; ++i) {
        card.LAST = "Card" + std::to_string(i);
        card.NOTES = std::string(25, 'n');
        f.add();
        if (rt.error_code() != 0) break;
        ++seen.stored;
      }
      seen.code = rt.error_code();
      // The limit still holds while the file is closed and opened again, so recovery has to manage
      // with what little space there is.
      f.close();
      f.open_shared();
      if (rt.error_code() == 0) {
        seen.found = 0;
        f.set_start();
        for (f.next(); rt.error_code() == 0; f.next()) ++seen.found;
      }
    }
    return write(fds[1], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen) ? 0 : 1;
  });
  // Reads only if the child said that it wrote. The parent still holds the writing end itself, so
  // a read from an empty pipe would not see an end but wait for good.
  if (status == 0 && read(fds[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = Refusal{};
  close(fds[0]);
  close(fds[1]);
  return r;
}

TEST_F(SqliteFileTest, AFullDiskRefusesTheWriteAndLosesNoStoredCard) {
  create_and_open();
  add("Before");
  file.close();
  std::filesystem::create_directory("small");
  Refusal r = add_until_refused(rt, "small/LAST.dat", [] {
    // A private mount namespace with a tiny file system over "small", holding a copy of the file.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (mount("tmpfs", "small", "tmpfs", 0, "size=256k") != 0) return false;
    std::error_code ignored;
    return std::filesystem::copy_file("LAST.dat", "small/LAST.dat", ignored);
  });
  // 0 comes from the default result or from a limit that could not be set. A failed open gives -1
  // and does not skip, so it shows up as a failure below.
  if (r.stored == 0) GTEST_SKIP() << "cannot mount a small file system here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(r.code, error::kDiskFull);
  EXPECT_GT(r.stored, 5);
  EXPECT_EQ(r.found, r.stored) << "every committed card is there";
}

TEST_F(SqliteFileTest, AWriteRefusedByTheFileSizeLimitIsReportedAndLosesNoStoredCard) {
  create_and_open();
  add("Before");
  file.close();
  Refusal r = add_until_refused(rt, "LAST.dat", [] {
    // The signal would end the child by default. Ignored, it lets the write fail with an error of
    // its own, which is why a disk error is expected here and not the full disk of the test above.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // The limit holds for each file the child writes, so the side files count against it
    // separately. The extra 128 KB leave room for more than five cards before a write is refused.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(std::filesystem::file_size("LAST.dat") + 128 * 1024);
    return setrlimit(RLIMIT_FSIZE, &limit) == 0;
  });
  EXPECT_EQ(r.code, error::kDiskError);
  EXPECT_GT(r.stored, 5);
  EXPECT_EQ(r.found, r.stored) << "every committed card is there";
}

// --- holds on a virtual clock --------------------------------------------------------------------

class Holds : public KeyedFileTest {
 protected:
  // Two stations are played by two KeyedFile objects in one process, each with its own buffer.
  // They share the runtime, so rt.error_code() is that of whichever acted last.
  void SetUp() override {
    create_and_open();
    add("Smith");
    add("Jones");
    other.open_shared();
    ASSERT_EQ(rt.error_code(), 0);
  }
  // hold_next does nothing by itself; it makes the read that follows take the hold. The two calls
  // have to stay together, with no other read between them.
  void hold(KeyedFile& f, int64_t n) {
    f.hold_next();
    f.get(n);
  }
  // Hundredths of virtual time the other station spends getting card n with a hold.
  int32_t other_waits_for(int64_t n) {
    // Time is that of the headless console, so a wait of a minute costs the test nothing, and 0
    // means that the card was given at once.
    int32_t start = console.clock();
    hold(other, n);
    return runtime::elapsed(start, console.clock());
  }
  AddressRecord other_rec;
  KeyedFile other{rt, "LAST.dat", address_declaration(), other_rec.bytes()};
};

INSTANTIATE_TEST_SUITE_P(Engines, Holds, testing::Values(Engine::kSqlite, Engine::kPostgres), engine_name);

TEST_P(Holds, AWaitingStationClearsAHoldAfterTheTimeOut) {
  // Two seconds are 200 hundredths. The other station must not break the hold earlier, and the 20
  // hundredths on top leave room for the step between its tries.
  rt.set_hold_wait(2);
  hold(file, 1);
  ASSERT_EQ(rt.error_code(), 0);
  int32_t waited = other_waits_for(1);
  EXPECT_EQ(rt.error_code(), 0);
  EXPECT_GE(waited, 200);
  EXPECT_LT(waited, 220);
  EXPECT_EQ(other.pointer(), 1);
  EXPECT_EQ(other_rec.LAST.trimmed(), "Smith");
  // The hold now belongs to the other station: our release does not free it for a third.
  file.release();
  AddressRecord third_rec;
  KeyedFile third(rt, "LAST.dat", address_declaration(), third_rec.bytes());
  third.open_shared();
  int32_t start = console.clock();
  third.hold_next();
  third.get(1);
  EXPECT_GE(runtime::elapsed(start, console.clock()), 200);
}

TEST_P(Holds, TheTimeOutIsMeasuredAcrossMidnight) {
  // The clock starts one second before midnight and the time-out is three, so it ends at about 200
  // hundredths of the new day. Plain subtraction of the two times would give a negative wait.
  console.set_clock(runtime::kHundredthsPerDay - 100);
  rt.set_hold_wait(3);
  hold(file, 1);
  int32_t waited = other_waits_for(1);
  EXPECT_GE(waited, 300);
  EXPECT_LT(waited, 320);
  EXPECT_LT(console.clock(), 300) << "the clock went past midnight";
}

TEST_P(Holds, AWaitingStationProceedsWhenTheHolderReleases) {
  rt.set_hold_wait(60);
  hold(file, 1);
  // The release is put into the console's script for 50 hundredths later and runs while the other
  // station waits. With a time-out of 6000, a wait below 100 can come only from noticing the
  // release.
  console.advance(50).call([this] { file.release(); });
  int32_t waited = other_waits_for(1);
  EXPECT_EQ(rt.error_code(), 0);
  EXPECT_GE(waited, 50);
  EXPECT_LT(waited, 100);
}

TEST_P(Holds, ACardFoundGoneOnAnotherTryLeavesNoHoldBehind) {
  // The first try holds the card; another station deletes it meanwhile; the next try finds it gone.
  hold(file, 1);
  ASSERT_EQ(rt.error_code(), 0);
  if (engine.on_postgres()) engine.database->sql("DELETE FROM \"LAST\".cards WHERE recno = 1");
  else tool_sql("LAST.dat", "DELETE FROM cards WHERE recno = 1");
  hold(file, 1);
  EXPECT_EQ(rt.error_code(), error::kRecordNotFound);
  EXPECT_EQ(file.pointer(), 0);
  auto holds_left = [this] {
    if (engine.on_postgres()) return engine.database->sql("SELECT count(*) FROM \"LAST\".holds").at(0);
    return tool_text("LAST.dat", "SELECT count(*) FROM holds WHERE recno = ?1", 1);
  };
  EXPECT_EQ(holds_left(), "0") << "the hold of the card that went is gone with it";
}

TEST_P(Holds, WritesAndCloseEndTheHold) {
  rt.set_hold_wait(60);
  struct Ending {
    const char* name;
    std::function<void(KeyedFile&)> end;
    int code_for_other;
  };
  // remove comes last because card 1 is gone after it, which is also why the other station gets
  // not found instead of the card. The row with another card shows that a station has one hold at
  // a time: taking card 2 gives up card 1.
  const Ending endings[] = {
      {"put", [](KeyedFile& f) { f.put(); }, 0},
      {"release", [](KeyedFile& f) { f.release(); }, 0},
      {"close", [](KeyedFile& f) { f.close(); }, 0},
      {"hold of another card", [this](KeyedFile& f) { hold(f, 2); }, 0},
      {"remove", [](KeyedFile& f) { f.remove(); }, error::kRecordNotFound},
  };
  for (const Ending& e : endings) {
    SCOPED_TRACE(e.name);
    // The close case leaves the file closed for the case after it.
    if (!file.is_open()) file.open_shared();
    hold(file, 1);
    ASSERT_EQ(rt.error_code(), 0);
    e.end(file);
    EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
    // The time-out is a minute, so any hold left over would show as a wait of 6000 hundredths
    // instead of none.
    EXPECT_EQ(other_waits_for(1), 0);
    EXPECT_EQ(rt.error_code(), e.code_for_other);
    // Both stations let go so that the next case starts without holds; after the case with another
    // card the first one still has card 2.
    other.release();
    file.release();
  }
}

TEST_P(Holds, OwnHoldsAndHoldsOfDeadProcessesDoNotWait) {
  rt.set_hold_wait(60);
  hold(file, 1);
  hold(file, 1);
  EXPECT_EQ(rt.error_code(), 0) << "holding again what this station holds";
  file.release();

  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  struct Holder {
    const char* name;
    int64_t pid, started;
  };
  // A process id alone does not name a holder, as the system gives it out again. The second row
  // has the id of this very process, which is alive, with a start time that is not its own, so the
  // hold must count as abandoned.
  std::vector<Holder> holders = {{"process that ended", dead, 0}, {"reused process id", getpid(), 1}};
  // On a server a holder is a session: a token whose session lock nobody keeps is a session that ended.
  if (engine.on_postgres()) holders = {{"session that ended", 0, 0}};
  for (Holder h : holders) {
    if (engine.on_postgres())
      engine.database->sql("INSERT INTO \"LAST\".holds VALUES (2, 12345, now())");
    else
      tool_sql("LAST.dat", "INSERT OR REPLACE INTO holds VALUES (?1, ?2, ?3, ?4, ?5)",
               {int64_t{2}, h.pid, h.started, int64_t{12345}, int64_t{0}});
    // The hold rows are written straight into the table, with no station behind them. With a
    // time-out of 60 seconds, a wait of 0 shows that the holder was checked and found gone, not
    // waited out.
    EXPECT_EQ(other_waits_for(2), 0) << h.name;
    EXPECT_EQ(rt.error_code(), 0);
    other.release();
  }
}

TEST_P(Holds, WithoutATimeOutTheStationWaitsForTheHolder) {
  rt.set_hold_wait(0);
  hold(file, 1);
  // A time-out of 0 means waiting without end, which a test cannot wait for. The idle limit of
  // 3000 hundredths makes the console throw out of the wait, and reaching that exception is the
  // proof that the station had not given up or broken the hold.
  console.set_idle_limit(3000);
  EXPECT_THROW(hold(other, 1), console::HeadlessConsole::ScriptEnd) << "still waiting after 30 seconds";
}

}  // namespace
