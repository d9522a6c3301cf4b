// The sync beside a station that has a card open on its form. The form holds a card only while it
// stores it, so a sync may change a card someone is typing into; the form's store then catches the
// change as it catches any other station's ("Changed by another station"), shows the server's
// version and writes nothing over it, and the change typed again reaches the server on the next sync.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dav_fixture.h"
#include "exchange_fixture.h"
#include "form_fixture.h"
#include "sync/card_sync.h"
#include "sync/credentials.h"

namespace {

using namespace dav_testing;
using namespace runtime::key;

class SyncBesideAFormTest : public FormFixture {
 protected:
  void SetUp() override {
    setenv(cardsync::kPasswordVariable, kAlicePassword, 1);
    peer("PROPFIND", server_.url() + "alice/", "", {"Depth: 0"});
    make_book(book_url_, "Book");
  }
  void TearDown() override { unsetenv(cardsync::kPasswordVariable); }

  // A sync run by this process as another station: its status, and its report.
  std::pair<int, std::string> sync() {
    AddressRecord buffer;
    runtime::KeyedFile file(rt, kAddressFileName, address_declaration(), buffer.bytes());
    cardsync::SyncSettings s;
    s.url = server_.url_of(kAlice, "alice/book/");
    exchange_testing::Captured out, err;
    const int status = cardsync::sync_cards(file, buffer, s, out.get(), err.get());
    return {status, out.text() + err.text()};
  }

  AddressRecord only_card() {
    std::vector<AddressRecord> all = file_cards();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? AddressRecord{} : all.front();
  }

  RadicaleServer server_;
  const std::string book_url_ = server_.url() + "alice/book/";
};

TEST_F(SyncBesideAFormTest, ACardTheSyncChangesWhileItIsOnAFormIsCaughtWhenTheFormStoresIt) {
  make_file({});
  put_card(book_url_ + "a.vcf", vcard("a", "Adams", "Ann", "ADR:;;1 Elm;Oldtown;;;\r\nEMAIL:ann@example.com\r\n"));
  ASSERT_EQ(sync(), std::make_pair(0, std::string("1 added here\n")));
  press(kEnter);
  keys({kDown, kDown, kDown});
  type("Mine");
  at_wait([&] {
    put_card(book_url_ + "a.vcf", vcard("a", "Adams", "Server", "ADR:;;1 Elm;Oldtown;;;\r\nEMAIL:ann@example.com\r\n"));
    EXPECT_EQ(sync(), std::make_pair(0, std::string("1 changed here\n")));
  });
  press(f(2));
  at_wait([&] {
    EXPECT_TRUE(form_open());
    EXPECT_EQ(status(), "Changed by another station");
    EXPECT_EQ(console.text_at(9, 46, 15), "Server         ");
    EXPECT_EQ(console.text_at(11, 46, 15), "Oldtown        ");
    EXPECT_EQ(only_card().CITY.trimmed(), "Oldtown");
  });
  // The change typed again is stored over the server's version.
  keys({kDown, kDown, kDown});
  type("Newtown");
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(only_card().FIRST.trimmed(), "Server");
  EXPECT_EQ(only_card().CITY.trimmed(), "Newtown");
  EXPECT_EQ(sync(), std::make_pair(0, std::string("1 sent\n")));
  const std::string there = peer("GET", book_url_ + "a.vcf").body;
  EXPECT_NE(there.find("Newtown"), std::string::npos) << there;
  EXPECT_NE(there.find("FN:Server Adams"), std::string::npos) << there;
  EXPECT_NE(there.find("EMAIL:ann@example.com"), std::string::npos) << there;
}

}  // namespace
