// What a card cannot hold, through the whole program: a contact with an e-mail address, an
// organisation, a birthday, three phones and a long note is imported, its city is changed on the
// form, and the export gives every property back with the new city; importing and exporting that
// again gives the same bytes. A card deleted on the form takes what was kept beside it along. On
// each engine.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine_fixture.h"
#include "exchange/export.h"
#include "exchange/import.h"
#include "form_fixture.h"
#include "runtime/errors.h"
#include "sqlite_tool.h"

namespace {

using namespace runtime::key;

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class KeptFormTest : public FormFixture, public testing::WithParamInterface<Engine> {
 protected:
  KeptFormTest() : engine(GetParam()) {}

  int import(const std::string& path) {
    exchange::ImportSettings settings;
    settings.files = {path};
    std::FILE* quiet = std::fopen("/dev/null", "w");
    int status = exchange::import_cards(address_file(), LAS, settings, quiet, stderr);
    std::fclose(quiet);
    return status;
  }
  std::string exported(const std::string& path) {
    exchange::ExportSettings settings;
    settings.format = "vcard";
    settings.output = path;
    EXPECT_EQ(exchange::export_cards(address_file(), LAS, settings, stdout, stderr), 0);
    return file_text(path);
  }

  EngineChoice engine;
};
INSTANTIATE_TEST_SUITE_P(Engines, KeptFormTest, testing::Values(Engine::kSqlite, Engine::kPostgres), engine_name);

const std::string kContact =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;Countess;\r\nFN:Ada Lovelace\r\n"
    "EMAIL;TYPE=work:ada@example.org\r\nORG:Analytical Engines Ltd\r\nBDAY:1815-12-10\r\n"
    "TEL;TYPE=WORK:(617) 555-0100\r\nTEL;TYPE=HOME:617-555-0111\r\nTEL;TYPE=CELL:617 555 0122\r\n"
    "ADR;TYPE=work:;;12 Elm Street;Boston;Massachusetts;02110;USA\r\n"
    "NOTE:Wrote the first program for a machine that was never built in her lifetime\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Babbage;Charles;;;\r\nEMAIL:charles@example.org\r\nEND:VCARD\r\n";

TEST_P(KeptFormTest, AChangeOnTheFormKeepsEveryPropertyAndADeleteTakesThemAlong) {
  {
    std::ofstream("contact.vcf", std::ios::binary) << kContact;
  }
  ASSERT_EQ(import("contact.vcf"), 0);
  address_file().open_shared();
  ASSERT_EQ(rt.error_code(), 0);
  // Babbage is first in key order, Lovelace second: change Lovelace's city, delete Babbage.
  press(kDown);
  press(kEnter);
  keys({kDown, kDown, kDown});
  at_wait([] {});  // the keyboard buffer holds 15 keystrokes
  type("Cambridge");
  press(f(2));
  at_wait([&] { EXPECT_FALSE(form_open()) << console.dump(); });
  press(kHome);
  press(kDel);
  press(kEnter);
  press(kEsc);
  run_browse();
  ASSERT_TRUE(console.script_done());
  close_address_file();

  const std::string once = exported("once.vcf");
  EXPECT_EQ(once,
            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ada Lovelace\r\nN:Lovelace;Ada;;Countess;\r\n"
            "ADR;TYPE=work:;;12 Elm Street;Cambridge;Massachusetts;02110;USA\r\n"
            "TEL;TYPE=WORK:(617) 555-0100\r\nTEL;TYPE=HOME:617-555-0111\r\n"
            "NOTE:Wrote the first program for a machine that was never built in her life\r\n time\r\n"
            "TEL;TYPE=CELL:617 555 0122\r\n"
            "EMAIL;TYPE=work:ada@example.org\r\nORG:Analytical Engines Ltd\r\nBDAY:1815-12-10\r\nEND:VCARD\r\n");
  // Nothing is left of Babbage's e-mail address: one row of kept properties, Lovelace's.
  const std::string rows = engine.on_postgres()
                               ? engine.database->sql("SELECT count(*) FROM \"LAST\".kept").at(0)
                               : tool_text("LAST.dat", "SELECT count(*) FROM kept WHERE ?1 = ?1", 0);
  EXPECT_EQ(rows, "1");

  // The second round trip, into a new file: the same bytes.
  if (engine.on_postgres()) engine.database->sql("DROP SCHEMA \"LAST\" CASCADE");
  else std::remove("LAST.dat");
  ASSERT_EQ(import("once.vcf"), 0);
  close_address_file();
  EXPECT_EQ(exported("twice.vcf"), once);
}

}  // namespace
