// The keyed-file service on a PostgreSQL server, where it differs from a file: several card files in
// one database, schemas that are no card file, key damage done with another client and its repair,
// and a server that goes away and comes back while a file is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/address_record.h"
#include "engine_fixture.h"
#include "headless_fixture.h"
#include "runtime/errors.h"
#include "runtime/keyed_file.h"
#include "store/file_format.h"
#include "store/store_choice.h"

namespace {

namespace error = runtime::error;
using runtime::KeyedFile;

class PgFileTest : public HeadlessFixture {
 protected:
  PgFileTest() : engine(Engine::kPostgres), file(rt, "LAST.dat", address_declaration(), rec.bytes()) {}

  void create_and_open(KeyedFile& f) {
    f.create();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    f.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  }
  void add(KeyedFile& f, AddressRecord& r, const char* last) {
    r = AddressRecord{};
    r.LAST = last;
    f.add();
    EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
  }
  std::vector<std::string> names(KeyedFile& f, AddressRecord& r) {
    std::vector<std::string> out;
    f.set_start();
    for (f.next(); rt.error_code() == 0; f.next()) out.emplace_back(r.LAST.trimmed());
    return out;
  }

  EngineChoice engine;
  AddressRecord rec;
  KeyedFile file;
};

TEST_F(PgFileTest, OneDatabaseHoldsSeveralCardFilesApart) {
  create_and_open(file);
  add(file, rec, "Smith");
  AddressRecord other_rec;
  KeyedFile other(rt, "cards/OTHER.dat", address_declaration(), other_rec.bytes());
  other.open_shared();
  EXPECT_EQ(rt.error_code(), error::kFileNotFound) << "a file of its own, not LAST";
  create_and_open(other);
  add(other, other_rec, "Jones");
  add(other, other_rec, "Adams");
  EXPECT_EQ(names(file, rec), (std::vector<std::string>{"Smith"}));
  EXPECT_EQ(names(other, other_rec), (std::vector<std::string>{"Adams", "Jones"}));
  EXPECT_EQ(engine.database->sql("SELECT count(*) FROM \"OTHER\".cards"), (std::vector<std::string>{"2"}));
  // Messages name each by its database and schema.
  const std::string database = engine.database->sql("SELECT current_database()").at(0);
  EXPECT_EQ(file.name(), "database \"" + database + "\" schema \"LAST\"");
  EXPECT_EQ(other.name(), "database \"" + database + "\" schema \"OTHER\"");
}

// A card file as the program made it before file formats were counted (no format row, no kept
// table) is brought up when it is opened, its cards as they were.
TEST_F(PgFileTest, ASchemaOfTheFormerFormatIsBroughtUpInPlace) {
  create_and_open(file);
  add(file, rec, "Smith");
  file.close();
  engine.database->sql("DROP TABLE \"LAST\".kept");
  engine.database->sql("DELETE FROM \"LAST\".file_meta WHERE name = 'format'");
  file.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  EXPECT_EQ(names(file, rec), (std::vector<std::string>{"Smith"}));
  file.write_kept(1, "EMAIL:smith@example.org");
  EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
  EXPECT_EQ(engine.database->sql("SELECT value FROM \"LAST\".file_meta WHERE name = 'format'"),
            (std::vector<std::string>{std::to_string(store::kFileFormat)}));
  EXPECT_EQ(engine.database->sql("SELECT properties FROM \"LAST\".kept"),
            (std::vector<std::string>{"EMAIL:smith@example.org"}));
}

TEST_F(PgFileTest, ASchemaThatIsNoCardFileIsRefusedAndLeftAlone) {
  engine.database->sql("CREATE SCHEMA \"LAST\"");
  engine.database->sql("CREATE TABLE \"LAST\".cards(recno bigint, note text)");
  engine.database->sql("INSERT INTO \"LAST\".cards VALUES (1, 'keep me')");
  file.open_shared();
  EXPECT_EQ(rt.error_code(), error::kNotADataFile);
  file.create();
  EXPECT_EQ(rt.error_code(), error::kFileExists);
  EXPECT_EQ(engine.database->sql("SELECT note FROM \"LAST\".cards"), (std::vector<std::string>{"keep me"}));
}

TEST_F(PgFileTest, CardsNumberedOtherwiseByAnotherClientAreRefusedOnOpen) {
  struct Numbering {
    const char* name;
    const char* sql;
    int code;
  };
  const Numbering cases[] = {
      {"number out of range", "INSERT INTO \"LAST\".cards(recno, \"LAST_KEY\") OVERRIDING SYSTEM VALUE "
                              "VALUES (9007199254740993, '')", error::kFileDamaged},
      {"number below 1", "INSERT INTO \"LAST\".cards(recno, \"LAST_KEY\") OVERRIDING SYSTEM VALUE VALUES (0, '')",
       error::kFileDamaged},
      {"numbers no longer unique", "ALTER TABLE \"LAST\".cards DROP CONSTRAINT cards_pkey", error::kFileMismatch},
  };
  for (const Numbering& c : cases) {
    SCOPED_TRACE(c.name);
    file.close();
    engine.database->sql("DROP SCHEMA IF EXISTS \"LAST\" CASCADE");
    create_and_open(file);
    add(file, rec, "Smith");
    file.close();
    engine.database->sql(c.sql);
    file.open_shared();
    EXPECT_EQ(rt.error_code(), c.code) << rt.error_text();
    EXPECT_FALSE(file.is_open());
  }
}

TEST_F(PgFileTest, AUserWithoutTheRightsIsDeniedUntilTheyAreGranted) {
  create_and_open(file);
  add(file, rec, "Smith");
  file.close();
  engine.database->sql("CREATE ROLE kestrova_clerk LOGIN");
  store::set_database(engine.database->connection() + " user=kestrova_clerk");
  AddressRecord clerk_rec;
  KeyedFile clerk(rt, "LAST.dat", address_declaration(), clerk_rec.bytes());
  clerk.open_shared();
  EXPECT_EQ(rt.error_code(), error::kAccessDenied) << "no right to use the schema";
  engine.database->sql("GRANT USAGE ON SCHEMA \"LAST\" TO kestrova_clerk");
  engine.database->sql("GRANT SELECT ON ALL TABLES IN SCHEMA \"LAST\" TO kestrova_clerk");
  clerk.open_shared();
  EXPECT_EQ(rt.error_code(), error::kAccessDenied) << "reading alone is not enough for a station";
  engine.database->sql("GRANT SELECT, INSERT, UPDATE, DELETE ON \"LAST\".cards, \"LAST\".holds TO kestrova_clerk");
  engine.database->sql("GRANT INSERT, DELETE ON \"LAST\".key_check TO kestrova_clerk");
  engine.database->sql("GRANT UPDATE ON \"LAST\".file_meta TO kestrova_clerk");
  clerk.open_shared();
  EXPECT_EQ(rt.error_code(), error::kAccessDenied) << "a change or delete writes the kept properties too";
  engine.database->sql("GRANT INSERT, UPDATE, DELETE ON \"LAST\".kept TO kestrova_clerk");
  clerk.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  add(clerk, clerk_rec, "Jones");
  clerk.hold_next();
  clerk.get(1);
  clerk_rec.FIRST = "Anna";
  clerk.put();
  EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
  clerk.close();
  engine.database->sql("DROP OWNED BY kestrova_clerk");
  engine.database->sql("DROP ROLE kestrova_clerk");
}

TEST_F(PgFileTest, AServerThatCannotBeReachedIsAFileErrorThatNeverShowsThePassword) {
  for (const char* connection : {"host=/no-such-directory port=5 password=s3cret-word",
                                 "postgresql://kestrova:s3cret-word@[::1]:1/cards?connect_timeout=2"}) {
    SCOPED_TRACE(connection);
    store::set_database(connection);
    AddressRecord r;
    KeyedFile f(rt, "LAST.dat", address_declaration(), r.bytes());
    f.open_shared();
    EXPECT_EQ(rt.error_code(), error::kDiskError);
    EXPECT_EQ(rt.error_text().rfind("DISK READ OR WRITE ERROR: ", 0), 0u) << rt.error_text();
    EXPECT_EQ(rt.error_text().find("s3cret"), std::string::npos) << rt.error_text();
    f.create();
    EXPECT_EQ(rt.error_code(), error::kDiskError);
    EXPECT_EQ(rt.error_text().find("s3cret"), std::string::npos) << rt.error_text();
  }
}

TEST_F(PgFileTest, TheServersWordsOnAConnectionAreNamedInCodePage437WithoutThePassword) {
  store::set_database(engine.database->connection() + " dbname=no_such_caf\xC3\xA9\xE2\x80\xAE password=s3cret-word");
  AddressRecord r;
  KeyedFile f(rt, "LAST.dat", address_declaration(), r.bytes());
  f.open_shared();
  EXPECT_EQ(rt.error_code(), error::kDiskError);
  // "é" is code page 437's 0x82; the right-to-left override, which it lacks, a question mark.
  EXPECT_NE(rt.error_text().find("database \"no_such_caf\x82?\" does not exist"), std::string::npos)
      << rt.error_text();
  EXPECT_EQ(rt.error_text().find("s3cret"), std::string::npos) << rt.error_text();
}

// Connection strings libpq cannot read, whose every reading would quote them (or a part of the
// password): no server is needed to refuse them.
class ConnectionString : public HeadlessFixture {
 protected:
  ~ConnectionString() override { store::set_database(""); }
  // The file error of opening and of creating a file in the database `connection`.
  std::vector<std::string> errors_of(const std::string& connection) {
    store::set_database(connection);
    AddressRecord r;
    KeyedFile f(rt, "LAST.dat", address_declaration(), r.bytes());
    std::vector<std::string> errors;
    f.open_shared();
    EXPECT_EQ(rt.error_code(), error::kDiskError);
    errors.push_back(rt.error_text());
    f.create();
    EXPECT_EQ(rt.error_code(), error::kDiskError);
    errors.push_back(rt.error_text());
    return errors;
  }
};

TEST_F(ConnectionString, OneLibpqCannotReadIsRefusedInWordsOfOurOwn) {
  const std::string refused = "DISK READ OR WRITE ERROR: the database connection string is not valid";
  for (const char* connection : {
           "postgresql://kestrova:s3cret-word@[::1:bad/cards",          // an IPv6 address not closed
           "postgresql://kestrova:s3cret%zzword@localhost/cards",        // a broken percent escape
           "postgresql://kestrova:s3cret-word@localhost/cards?bogus=1",  // an unknown parameter
           "host=localhost password='s3cret-word",                       // a quote not closed
           "host=localhost password=s3cret-word bogus=1",                // an unknown keyword
           "s3cret-word=x",
       }) {
    SCOPED_TRACE(connection);
    for (const std::string& error : errors_of(connection)) EXPECT_EQ(error, refused);
  }
}

TEST_F(ConnectionString, TheFileIsNamedByTheDatabaseItWasForAndItsSchema) {
  struct Case {
    std::string connection, name;
  };
  const Case cases[] = {
      {"host=/no-such-directory port=5 dbname=cards password=s3cret-word", "database \"cards\" schema \"LAST\""},
      {"postgresql://kestrova:s3cret-word@/cards?host=/no-such-directory&port=5", "database \"cards\" schema \"LAST\""},
      // No database named: libpq's default, the user's name (PGDATABASE is set aside below).
      {"host=/no-such-directory port=5 user=anna", "database \"anna\" schema \"LAST\""},
      {"postgresql://kestrova:s3cret-word@[::1:bad/cards", "schema \"LAST\""},
  };
  const char* set = std::getenv("PGDATABASE");
  const std::string database_variable = set != nullptr ? set : "";
  unsetenv("PGDATABASE");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    store::set_database(c.connection);
    AddressRecord r;
    KeyedFile f(rt, "LAST.dat", address_declaration(), r.bytes());
    f.open_shared();
    EXPECT_EQ(rt.error_code(), error::kDiskError);
    EXPECT_EQ(f.name(), c.name);
  }
  if (set != nullptr) setenv("PGDATABASE", database_variable.c_str(), 1);
  store::set_database("");
  AddressRecord r;
  EXPECT_EQ(KeyedFile(rt, "cards/LAST.dat", address_declaration(), r.bytes()).name(), "cards/LAST.dat");
}

TEST_F(ConnectionString, APasswordInLibpqsOwnWordsIsMasked) {
  // libpq names the socket it tried: here the directory is the password too.
  for (const std::string& error : errors_of("host=/no-such-directory port=5 password=/no-such-directory"))
    EXPECT_EQ(error, "DISK READ OR WRITE ERROR: connection to server on socket \"********/.s.PGSQL.5\" failed: "
                     "No such file or directory");
}

struct KeyDamage {
  const char* name;
  std::vector<const char*> sql;
  int code;
};

TEST_F(PgFileTest, KeyDamageDoneWithAnotherClientIsFoundAndRepairedByTheRebuild) {
  const KeyDamage damages[] = {
      {"key index dropped", {"DROP INDEX \"LAST\".\"cards_by_LAST_KEY\""}, error::kKeyMismatch},
      {"key index on other columns", {"DROP INDEX \"LAST\".\"cards_by_LAST_KEY\"",
                                     "CREATE INDEX odd ON \"LAST\".cards(recno, \"LAST_KEY\")"}, error::kKeyMismatch},
      {"key index descending", {"DROP INDEX \"LAST\".\"cards_by_LAST_KEY\"",
                               "CREATE INDEX odd ON \"LAST\".cards(\"LAST_KEY\" DESC, recno)"}, error::kKeyMismatch},
      {"key value of a card changed", {"UPDATE \"LAST\".cards SET \"LAST_KEY\" = 'zzz' WHERE recno = 1"},
       error::kRebuildKeys},
      {"last name changed without its key", {"UPDATE \"LAST\".cards SET \"LAST\" = 'Young' WHERE recno = 2"},
       error::kRebuildKeys},
      {"key-check trigger dropped", {"DROP TRIGGER cards_key_noted ON \"LAST\".cards"}, error::kKeyMismatch},
      {"key of another version", {"UPDATE \"LAST\".file_meta SET value = 0 WHERE name = 'key_version'"},
       error::kRebuildKeys},
  };
  for (const KeyDamage& d : damages) {
    SCOPED_TRACE(d.name);
    engine.database->sql("DROP SCHEMA IF EXISTS \"LAST\" CASCADE");
    create_and_open(file);
    for (const char* n : {"Smith", "Adams", "Baker"}) add(file, rec, n);
    file.close();
    for (const char* statement : d.sql) engine.database->sql(statement);
    file.open_shared();
    EXPECT_EQ(rt.error_code(), d.code);
    EXPECT_FALSE(file.is_open());
    file.build_keys();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    file.open_shared();
    ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
    std::vector<std::string> order = names(file, rec);
    EXPECT_EQ(order.size(), 3u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    file.close();
  }
}

TEST_F(PgFileTest, AnEditByAnotherClientAnywhereInTheFileIsFoundAndACorrectOneNeedsNoRebuild) {
  create_and_open(file);
  for (int i = 0; i < 40; ++i) add(file, rec, ("Card" + std::to_string(100 + i)).c_str());
  file.close();
  // A card in the middle, far from the cards sampled at both ends, gets its key value with its name.
  engine.database->sql("UPDATE \"LAST\".cards SET \"LAST\" = 'Aaron', \"LAST_KEY\" = 'aaron' WHERE recno = 20");
  file.open_shared();
  EXPECT_EQ(rt.error_code(), 0) << "a correct edit needs no rebuild: " << rt.error_text();
  file.close();
  engine.database->sql("UPDATE \"LAST\".cards SET \"LAST\" = 'Zed' WHERE recno = 21");
  file.open_shared();
  EXPECT_EQ(rt.error_code(), error::kRebuildKeys) << "the name changed without its key value";
  file.build_keys();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  file.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  std::vector<std::string> order = names(file, rec);
  ASSERT_EQ(order.size(), 40u);
  EXPECT_EQ(order.front(), "Aaron");
  EXPECT_EQ(order.back(), "Zed");
}

// A server of the test's own, which it stops and starts again while a file is open.
class LostServer : public HeadlessFixture {
 protected:
  LostServer() : server_(dir.string()) {}
  ~LostServer() override {
    file_.reset();
    store::set_database("");
  }
  KeyedFile& file() {
    if (!file_) {
      store::set_database(server_.connection());
      file_ = std::make_unique<KeyedFile>(rt, "LAST.dat", address_declaration(), rec.bytes());
    }
    return *file_;
  }

  PrivateServer server_;
  AddressRecord rec;
  std::unique_ptr<KeyedFile> file_;
};

TEST_F(LostServer, ReadsFailWithTheFileErrorWhileTheServerIsGoneAndGoOnAfterwards) {
  ASSERT_FALSE(server_.connection().empty());
  KeyedFile& f = file();
  f.create();
  f.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  for (const char* n : {"Adams", "Baker", "Clark"}) {
    rec.LAST = n;
    f.add();
  }
  f.set_start();
  f.next();
  ASSERT_EQ(rec.LAST.trimmed(), "Adams");

  ASSERT_TRUE(server_.halt());
  f.next();
  EXPECT_EQ(rt.error_code(), error::kDiskError);
  EXPECT_NE(rt.error_text().find("DISK READ OR WRITE ERROR: "), std::string::npos) << rt.error_text();
  EXPECT_EQ(rec.LAST.trimmed(), "Adams") << "a failed read leaves the buffer";
  EXPECT_EQ(f.trouble(), rt.error_text());
  f.next();
  EXPECT_EQ(rt.error_code(), error::kDiskError) << "still gone";

  ASSERT_TRUE(server_.resume());
  f.next();
  EXPECT_EQ(rt.error_code(), 0) << rt.error_text();
  EXPECT_EQ(rec.LAST.trimmed(), "Baker") << "the position survived the lost session";
  EXPECT_EQ(f.trouble(), "");
}

TEST_F(LostServer, AStoreOnALostSessionIsNeverReportedAsDoneAndNothingStoredIsLost) {
  ASSERT_FALSE(server_.connection().empty());
  KeyedFile& f = file();
  f.create();
  f.open_shared();
  rec.LAST = "Adams";
  f.add();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  f.hold_next();
  f.get(1);
  ASSERT_EQ(rt.error_code(), 0);

  ASSERT_TRUE(server_.halt());
  rec.FIRST = "Typed";
  f.put();
  EXPECT_EQ(rt.error_code(), error::kDiskError);
  rec.LAST = "Baker";
  f.add();
  EXPECT_EQ(rt.error_code(), error::kDiskError);
  EXPECT_EQ(rec.FIRST.trimmed(), "Typed") << "the typed card stays in the buffer";

  ASSERT_TRUE(server_.resume());
  AddressRecord seen;
  store::set_database(server_.connection());
  KeyedFile other(rt, "LAST.dat", address_declaration(), seen.bytes());
  other.open_shared();
  ASSERT_EQ(rt.error_code(), 0) << rt.error_text();
  other.get(1);
  EXPECT_EQ(seen.LAST.trimmed(), "Adams");
  EXPECT_EQ(seen.FIRST.trimmed(), "") << "the change was not stored";
  other.get(2);
  EXPECT_EQ(rt.error_code(), error::kRecordNotFound) << "the add was not stored";

  rec.LAST = "Adams";
  f.put();
  EXPECT_EQ(rt.error_code(), 0) << "the same store goes through once the server is back: " << rt.error_text();
  other.get(1);
  EXPECT_EQ(seen.FIRST.trimmed(), "Typed");
}

}  // namespace
