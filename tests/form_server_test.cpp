// The update form over an address file on a server that goes away: a store while the server is
// gone is not reported as done and leaves the typed card on the form; the same store goes through
// once the server is back, for a new card and for a change.
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "form_fixture.h"
#include "store/store_choice.h"

namespace {

using namespace runtime::key;

class FormOnServer : public FormFixture {
 protected:
  FormOnServer() : server(dir.string()) { store::set_database(server.connection()); }
  ~FormOnServer() override {
    reset_program();
    store::set_database("");
  }

  PrivateServer server;
};

TEST_F(FormOnServer, AStoreWhileTheServerIsGoneKeepsTheTypedCardAndGoesThroughOnceItIsBack) {
  ASSERT_FALSE(server.connection().empty());
  make_file(numbered(2));
  press(kIns);
  type("Patient");
  at_wait([&] { EXPECT_TRUE(server.halt()); });
  press(f(2));
  at_wait([&] {
    EXPECT_TRUE(form_open()) << "the form stays";
    EXPECT_EQ(status(), "Disk error: card not stored");
    EXPECT_EQ(console.text_at(8, 46, 7), "Patient");
    EXPECT_TRUE(server.resume());
  });
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()) << "stored once the server is back"; });
  // A change of the highlighted card (the new one), with the server gone at the store.
  press(kEnter);
  type("Changed");
  at_wait([&] { EXPECT_TRUE(server.halt()); });
  press(f(2));
  at_wait([&] {
    EXPECT_TRUE(form_open());
    EXPECT_EQ(status(), "Disk error: card not stored");
    EXPECT_EQ(console.text_at(8, 46, 7), "Changed");
    EXPECT_TRUE(server.resume());
  });
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()); });
  press(kEsc);
  run_browse();
  EXPECT_TRUE(console.script_done());
  EXPECT_EQ(file_names(), (std::vector<std::string>{"Changed", "Name01", "Name02"}));
}

}  // namespace
