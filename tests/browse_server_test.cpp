// The browse over an address file on a server that goes away and comes back: the stop prompt names
// the file by its database and schema, and the file error, a list the failed reads left empty is not taken for an empty file, and the browse
// reads its page afresh at the first key after the server is back.
#include <string>
#include <vector>

#include "browse_fixture.h"
#include "engine_fixture.h"
#include "store/store_choice.h"

namespace {

using namespace runtime::key;

class BrowseOnServer : public BrowseFixture {
 protected:
  BrowseOnServer() : server(dir.string()) { store::set_database(server.connection()); }
  ~BrowseOnServer() override {
    reset_program();
    store::set_database("");
  }
  std::string status_line() const { return std::string(runtime::trim_right(console.text_at(25, 1, 80))); }

  PrivateServer server;
};

TEST_F(BrowseOnServer, ALostServerIsNamedAndTheBrowseGoesOnFromTheFirstKeyAfterItIsBack) {
  ASSERT_FALSE(server.connection().empty());
  make_file(numbered(30));
  bool named = false;
  std::vector<std::string> after_page;
  std::string after_panel, after_status;
  int after_row = 0;
  press(kDown);
  at_wait([&] { EXPECT_TRUE(server.halt()); });
  // The last page cannot be read: the list is left empty, which is no empty file.
  press(kCtrlPgDn);
  // Named by its database and schema (the line breaks after "OR").
  at_wait([&] { named = screen_shows("Program Stop  'File Error: database \"postgres\" schema \"LAST\": DISK READ OR"); });
  press(kEnter);
  at_wait([&] { EXPECT_TRUE(server.resume()); });
  press(kDown);
  at_wait([&] {
    after_page = list_names();
    after_row = highlighted_row();
    after_panel = panel_last();
    after_status = status_line();
  });
  press(kEsc);
  run_browse();

  EXPECT_TRUE(named) << "the stop prompt names the file error";
  EXPECT_TRUE(console.script_done()) << "no form for an empty file came up";
  EXPECT_EQ(after_page.front(), "Name01") << "the page is read afresh";
  ASSERT_GT(after_row, 0);
  EXPECT_EQ(after_panel, after_page[static_cast<std::size_t>(after_row - 1)]) << "panel and highlight agree";
  EXPECT_EQ(after_status, "");
}

TEST_F(BrowseOnServer, AServerBackBeforeTheStopPromptIsAnsweredLeavesNoEmptyFileBehind) {
  // The server comes back while the stop prompt waits: Enter goes on with the page read afresh, and
  // the list the failed reads emptied is not taken for an empty file (no form to add a card).
  ASSERT_FALSE(server.connection().empty());
  make_file(numbered(30));
  std::vector<std::string> after_page;
  press(kDown);
  at_wait([&] { EXPECT_TRUE(server.halt()); });
  press(kCtrlPgDn);
  at_wait([&] { EXPECT_TRUE(server.resume()); });
  press(kEnter);
  at_wait([&] { after_page = list_names(); });
  press(kEsc);
  run_browse();

  EXPECT_TRUE(console.script_done()) << "no form for an empty file came up";
  ASSERT_FALSE(after_page.empty());
  EXPECT_EQ(after_page.front(), "Name01") << "the page is read afresh";
}

}  // namespace
