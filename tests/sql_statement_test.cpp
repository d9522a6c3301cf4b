// Statements prepared when first used: the first query prepares them; one that cannot be prepared
// fails each step with SQLite's reason, kept on its connection, and binding it does no harm.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store/sqlite/sqlite_db.h"

namespace {

using store::sql::Connection;
using store::sql::Query;
using store::sql::Statement;

TEST(SqlStatement, APreparationLeftForLaterHappensAtTheFirstQueryAndAFailedOneFailsEveryStep) {
  Connection db;
  ASSERT_EQ(db.open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE), SQLITE_OK);
  ASSERT_EQ(db.exec("CREATE TABLE t(a TEXT)"), SQLITE_OK);
  Statement insert, added;
  insert.prepare_later(db, "INSERT INTO t(a) VALUES (?1)");
  added.prepare_later(db, "SELECT b FROM t");
  // A column added after the text was kept is there when the statement is prepared.
  ASSERT_EQ(db.exec("ALTER TABLE t ADD COLUMN b TEXT"), SQLITE_OK);
  for (const char* a : {"one", "two"}) {
    Query q(insert);
    EXPECT_EQ(q.bind(1, a).run(), SQLITE_OK);
  }
  {
    Query q(added);
    EXPECT_EQ(q.step(), SQLITE_ROW) << "prepared at its first query, against the table as it is then";
  }
  Statement broken;
  broken.prepare_later(db, "SELECT a FROM no_such_table WHERE a = ?1");
  for (int attempt = 0; attempt < 2; ++attempt) {
    Query q(broken);
    q.bind(1, "x").bind_kept(2, "y");
    EXPECT_EQ(q.step(), SQLITE_ERROR);
    EXPECT_EQ(q.run(), SQLITE_ERROR);
    EXPECT_NE(db.last_failure().message.find("no_such_table"), std::string::npos) << db.last_failure().message;
  }
  Statement count;
  ASSERT_EQ(count.prepare(db, "SELECT count(*) FROM t"), SQLITE_OK);
  Query q(count);
  ASSERT_EQ(q.step(), SQLITE_ROW);
  EXPECT_EQ(q.integer(0), 2);
}

}  // namespace
