// The look-up's two ways of deciding a card: on the field texts the file stores (before anything is
// converted) and on the card read into its record must always agree, on accented and tricky text;
// and the search of the keyed-file service, which reads a large file in parts at once, must hand
// over the same cards in the same order as a plain scan, so the look-up prints the same lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "core/address_record.h"
#include "exchange/find.h"
#include "exchange_fixture.h"
#include "runtime/keyed_file.h"
#include "store/key_value.h"
#include "store/record_layout.h"

namespace {

using namespace exchange_testing;
using Stored = std::vector<std::string>;  // the eleven field texts, LAST to NOTES, as stored (UTF-8)

AddressRecord record_of(const Stored& stored) {
  const store::RecordLayout layout(address_declaration());
  AddressRecord card;
  for (int i = 0; i < layout.field_count(); ++i) layout.set_field(card.bytes(), i, stored[static_cast<std::size_t>(i)]);
  return card;
}

bool stored_match(const std::string& text, const Stored& stored) {
  std::vector<std::string_view> views(stored.begin(), stored.end());
  exchange::CardMatcher matcher(text);
  return matcher.matches_stored(views);
}

bool record_match(const std::string& text, const Stored& stored) {
  exchange::CardMatcher matcher(text);
  return matcher.matches(record_of(stored));
}

TEST(FindMatch, StoredTextsAndTheirRecordAlwaysAgree) {
  const std::vector<Stored> rows = {
      {"Smith", "John", "1 Main St", "Boston", "MA", "02110", "(212)-555-1234", "", "(617)-555-0199", "", "Writer"},
      {"Straße", "Émile", "12 Rue de l'Église", "Montréal", "QC", "H2X1Y", "", "(514)-555-0100", "", "Maëlle", "Café"},
      {"Æbeltoft", "Søren", "Øster Allé 4", "Århus", "", "", "", "", "", "Zoë Adams", "ﬁ ligature ł"},
      // Longer than the fields: only what fits is on the card.
      {"Bartholomew-Fitzgerald", "Maximilian-Alexander", "", "", "", "", "(212)-555-12345678", "", "", "", ""},
      // Trailing spaces and control characters another tool may have stored.
      {"Smith  ", "John   ", "", "", "", "", "", "", "", "", "tab\there\x01"},
      {"", "", "", "", "", "", "", "", "", "", ""},
  };
  const std::vector<std::string> texts = {
      "smith",    "SMITH",      "john smith", "n s",       "ss",      "strasse",   "STRASSE",      "straße",
      "ae",       "aebeltoft",  "æbeltoft",   "emile",     "ÉMILE",   "église",    "montreal",     "soren",
      "zoe",      "5551234",    "555-1234",   "+1 (212) 555-1234",   "12125551234", "0199",   "02110",
      "bartholomew-fi", "fitzgerald", "maximilian-alex", "ander", "12345678", "é", "ß", "ø", "l",
      "cafe",     "writer",     "tab",        "\there",    "smith\xC2\xA0", "john\xC2\xA0", "h ", "x",
      "",         "  ",         "q",
  };
  for (const Stored& row : rows)
    for (const std::string& text : texts)
      EXPECT_EQ(stored_match(text, row), record_match(text, row)) << "\"" << text << "\" in " << row[0];
}

TEST(FindMatch, StoredTextsAreMatchedByTheCardsRules) {
  const Stored plain = {"Smith", "John", "1 Main St", "Boston", "MA", "02110", "(212)-555-1234", "", "", "", ""};
  const Stored accented = {"Straße", "Émile", "", "Montréal", "", "", "", "", "", "Æbeltoft", ""};
  const Stored cut = {"Bartholomew-Fitzgerald", "", "", "", "", "", "", "", "", "", ""};
  struct Case {
    const char* text;
    const Stored& row;
    bool found;
  };
  const Case cases[] = {
      {"JOHN SMITH", plain, true},   {"5551234", plain, true},      {"+1 212 555 1234", plain, true},
      {"02110", plain, true},        {"5551235", plain, false},     {"strasse", accented, true},
      {"emile", accented, true},     {"montreal", accented, true},  {"aebeltoft", accented, true},
      {"emile strasse", accented, true}, {"bartholomew-fi", cut, true}, {"fitzgerald", cut, false},
      {"", plain, false},
  };
  for (const Case& k : cases) EXPECT_EQ(stored_match(k.text, k.row), k.found) << k.text;
}

// A file large enough to be read in several parts, with gaps where cards were removed.
class FindSearchTest : public ExchangeTest {
 protected:
  static constexpr int kCards = 60000;
  void SetUp() override {
    ExchangeTest::SetUp();
    std::vector<AddressRecord> cards;
    for (int n = 0; n < kCards; ++n) {
      AddressRecord c = accented_card(n);
      c.FIRST = std::to_string(n);
      cards.push_back(c);
    }
    fill("LAST.dat", cards);
    auto b = book();
    b->file.open_shared();
    for (int64_t number : {int64_t{1}, int64_t{20001}, int64_t{30000}, int64_t{30001}, int64_t{kCards}}) {
      b->file.hold_next();
      b->file.get(number);
      ASSERT_EQ(rt.error_code(), 0);
      b->file.remove();
      ASSERT_EQ(rt.error_code(), 0);
    }
    b->file.close();
  }
};

TEST_F(FindSearchTest, SearchHandsOverTheWantedCardsOfAPlainScanInRecordOrder) {
  auto wanted = [](std::string_view first) { return !first.empty() && (first.back() == '3' || first.back() == '0'); };
  std::vector<std::pair<int64_t, AddressRecord>> scanned, searched;
  auto b = book();
  b->file.open_shared();
  b->file.read_all(runtime::KeyedFile::Order::kRecordNumber, [&] {
    if (wanted(b->buffer.FIRST.trimmed())) scanned.emplace_back(b->file.pointer(), b->buffer);
    return true;
  });
  ASSERT_EQ(rt.error_code(), 0);
  int filters = 0;
  b->file.search(
      [&]() -> runtime::KeyedFile::RowFilter {
        ++filters;
        return [&wanted](std::span<const std::string_view> fields) { return wanted(fields[1]); };
      },
      [&] {
        searched.emplace_back(b->file.pointer(), b->buffer);
        return true;
      });
  ASSERT_EQ(rt.error_code(), 0);
  EXPECT_EQ(b->file.pointer(), 0);
  if (std::thread::hardware_concurrency() > 1) {
    EXPECT_GT(filters, 1) << "the file was read in one part";
  }
  ASSERT_EQ(searched.size(), scanned.size());
  EXPECT_GT(scanned.size(), static_cast<std::size_t>(kCards / 10));
  for (std::size_t i = 0; i < scanned.size(); ++i) {
    EXPECT_EQ(searched[i].first, scanned[i].first) << i;
    EXPECT_TRUE(searched[i].second == scanned[i].second) << i;
  }
  // A search stops where the caller says.
  std::size_t taken = 0;
  b->file.search([] { return [](std::span<const std::string_view>) { return true; }; },
                 [&] { return ++taken < 100; });
  EXPECT_EQ(rt.error_code(), 0);
  EXPECT_EQ(taken, 100u);
  b->file.close();
}

TEST_F(FindSearchTest, FindPrintsWhatTheCardsThemselvesMatch) {
  std::vector<std::pair<int64_t, AddressRecord>> cards;
  {
    auto b = book();
    b->file.open_shared();
    b->file.read_all(runtime::KeyedFile::Order::kRecordNumber, [&] {
      cards.emplace_back(b->file.pointer(), b->buffer);
      return true;
    });
    b->file.close();
  }
  for (const char* text : {"ssberg", "aeberg-12", "montreal", "ÉBERG-4", "lle o", "2345", "(20", "o\\brien", "59999"}) {
    exchange::CardMatcher matcher(text);
    // (key value, record number, place in `cards`): the cards that match, in key order.
    std::vector<std::tuple<std::string, int64_t, std::size_t>> order;
    for (std::size_t i = 0; i < cards.size(); ++i)
      if (matcher.matches(cards[i].second))
        order.emplace_back(store::key_value(cards[i].second.LAST.view()), cards[i].first, i);
    std::sort(order.begin(), order.end());
    std::string expected;
    for (const auto& found : order) expected += exchange::found_line(cards[std::get<2>(found)].second) + "\n";
    FindRun r = run_find(text);
    ASSERT_FALSE(order.empty()) << text;
    EXPECT_EQ(r.status, 0) << text;
    const std::string head = r.out.substr(0, r.out.find('\n') + 1);
    EXPECT_EQ(head, std::to_string(order.size()) + (order.size() == 1 ? " card matches \"" : " cards match \"") + text + "\"\n");
    EXPECT_TRUE(r.out.substr(head.size()) == expected) << text;
  }
}

}  // namespace

namespace {

class FindFormatTest : public ExchangeTest {
 protected:
  FindRun find(const FindSettings& settings) {
    auto b = book();
    Captured out, err;
    int status = find_cards(b->file, b->buffer, settings, out.get(), err.get());
    return {status, out.text(), err.text()};
  }
};

// For mutt, one line per e-mail address kept beside a matching card, and only such cards; for a
// person at a terminal, the columns lined up; the addresses are matched too.
TEST_F(FindFormatTest, MuttGetsTheAddressesAndAPersonLinedUpColumns) {
  write_file("in.vcf",
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nTEL;TYPE=WORK:212-555-0100\r\n"
             "EMAIL:ada@example.org\r\nEMAIL;TYPE=home:ada\\,home@example.net\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelock;Jim;;;\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Babbage;Charles;;;\r\nEMAIL:engines@example.org\r\nEND:VCARD\r\n");
  ASSERT_EQ(run_import("LAST.dat", {"in.vcf"}).status, 0);
  FindSettings mutt;
  mutt.text = "love";
  mutt.mutt = true;
  FindRun m = find(mutt);
  EXPECT_EQ(m.status, 0) << m.messages;
  EXPECT_EQ(m.out, "2 addresses of 1 card matching \"love\"\n"
                   "ada@example.org\tAda Lovelace\t(212)-555-0100\n"
                   "ada,home@example.net\tAda Lovelace\t(212)-555-0100\n");
  mutt.text = "engines@";
  EXPECT_EQ(find(mutt).out, "1 address of 1 card matching \"engines@\"\nengines@example.org\tCharles Babbage\t\n")
      << "the address itself is matched";
  mutt.text = "jim";
  FindRun none = find(mutt);
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, "no card with an e-mail address matches \"jim\"\n");

  FindSettings person;
  person.text = "lov";
  person.aligned = true;
  EXPECT_EQ(find(person).out, "2 cards match \"lov\"\n"
                              "(212)-555-0100  Ada Lovelace\n"
                              "                Jim Lovelock\n");
  person.aligned = false;
  EXPECT_EQ(find(person).out, "2 cards match \"lov\"\n(212)-555-0100\tAda Lovelace\t\n\tJim Lovelock\t\n");
}

// A name the card shows otherwise (in code page 437) reaches mutt whole, as it was kept beside the
// card: from its full name, or from its name where it has no full name of its own.
TEST_F(FindFormatTest, MuttGetsTheWholeNameKeptBesideTheCard) {
  write_file("in.vcf",
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Kowalski;Łukasz;;;\r\nEMAIL:lukasz@example.pl\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:山田;太郎;;;\r\nFN:山田 太郎\r\nEMAIL:taro@example.jp\r\nEND:VCARD\r\n"
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Sato;花子;;;\r\nEMAIL:hanako@example.jp\r\nEND:VCARD\r\n");
  ASSERT_EQ(run_import("LAST.dat", {"in.vcf"}).status, 0);
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"lukasz@", "lukasz@example.pl\tŁukasz Kowalski\t"},
      {"taro@", "taro@example.jp\t山田 太郎\t"},
      {"hanako@", "hanako@example.jp\t花子 Sato\t"},
  };
  for (const Case& c : cases) {
    FindSettings mutt;
    mutt.text = c.text;
    mutt.mutt = true;
    FindRun m = find(mutt);
    EXPECT_EQ(m.out, "1 address of 1 card matching \"" + std::string(c.text) + "\"\n" + c.line + "\n") << m.messages;
  }
}

}  // namespace
