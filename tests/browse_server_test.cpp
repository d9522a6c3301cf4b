// The browse over an address file on a server that goes away and comes back: the bottom row names
// the file error while the cards cannot be read, the list is not taken for an empty file, and the
// browse goes on from where it was at the first key after the server is back.
#include <string>
#include <vector>

#include "browse_fixture.h"
#include "engine_fixture.h"

namespace {

using namespace runtime::key;

class BrowseOnServer : public BrowseFixture {
 protected:
  BrowseOnServer() : server(dir.string()) { runtime::set_database(server.connection()); }
  ~BrowseOnServer() override {
    reset_globals();
    runtime::set_database("");
  }
  std::string status_line() const { return std::string(runtime::trim_right(console.text_at(25, 1, 80))); }

  PrivateServer server;
};

TEST_F(BrowseOnServer, ALostServerIsNamedOnTheStatusLineAndTheBrowseGoesOnWhenItIsBack) {
  ASSERT_FALSE(server.connection().empty());
  make_file(numbered(30));
  std::vector<std::string> outage_line, after_line, after_page;
  std::string after_panel;
  int after_row = 0, outage_attr = 0;
  press(kDown);
  at_wait([&] { EXPECT_TRUE(server.halt()); });
  for (int k : {kCtrlPgDn, kDown, kPgDn}) press(k);
  at_wait([&] {
    outage_line.push_back(status_line());
    outage_attr = console.attr_at(25, 1);
    EXPECT_TRUE(server.resume());
  });
  press(kDown);
  at_wait([&] {
    after_line.push_back(status_line());
    after_page = list_names();
    after_row = highlighted_row();
    after_panel = panel_last();
  });
  press(kEsc);
  run_browse();

  ASSERT_EQ(outage_line.size(), 1u);
  EXPECT_NE(outage_line[0].find("File Error: LAST: DISK READ OR WRITE ERROR"), std::string::npos) << outage_line[0];
  EXPECT_EQ(outage_attr, 0x4F);
  ASSERT_EQ(after_line.size(), 1u);
  EXPECT_EQ(after_line[0], "") << "the line goes once the file answers";
  EXPECT_EQ(after_page.front(), "Name01");
  EXPECT_EQ(after_panel, after_page[static_cast<std::size_t>(after_row - 1)]) << "panel and highlight agree";
  EXPECT_GT(after_row, 0);
}

}  // namespace
