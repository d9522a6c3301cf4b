// The engines the keyed-file tests run on, and a fresh PostgreSQL database for each test on the
// test server that CTest starts for the run (tests/pg/test_server.sh writes its connection string
// into the file KESTROVA_TEST_SERVER_FILE names; KESTROVA_TEST_SERVER gives one directly).
// A test on PostgreSQL without that server fails; it is never skipped.
#pragma once
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "runtime/keyed_file.h"
#include "store/store_choice.h"

enum class Engine { kSqlite, kPostgres };

inline std::string engine_name(const testing::TestParamInfo<Engine>& info) {
  return info.param == Engine::kSqlite ? "Sqlite" : "Postgres";
}

// One SQL statement on a server, as another tool would run it; the rows of a query, each row its
// columns joined by '|'. Failures are test failures.
inline std::vector<std::string> server_sql(const std::string& connection, const std::string& sql,
                                           const std::vector<std::string>& values = {}) {
  std::vector<std::string> rows;
  PGconn* c = PQconnectdb(connection.c_str());
  if (PQstatus(c) != CONNECTION_OK) {
    ADD_FAILURE() << "no test server: " << PQerrorMessage(c);
    PQfinish(c);
    return rows;
  }
  std::vector<const char*> params;
  for (const std::string& v : values) params.push_back(v.c_str());
  PGresult* r = PQexecParams(c, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                             nullptr, 0);
  ExecStatusType s = PQresultStatus(r);
  if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) ADD_FAILURE() << sql << ": " << PQerrorMessage(c);
  for (int i = 0; i < PQntuples(r); ++i) {
    std::string row;
    for (int j = 0; j < PQnfields(r); ++j) row += (j > 0 ? "|" : "") + std::string(PQgetvalue(r, i, j));
    rows.push_back(row);
  }
  PQclear(r);
  PQfinish(c);
  return rows;
}

// The connection string of the test server, or a test failure when there is none.
inline std::string test_server() {
  if (const char* s = std::getenv("KESTROVA_TEST_SERVER"); s != nullptr && *s != '\0') return s;
  const char* file = std::getenv("KESTROVA_TEST_SERVER_FILE");
  std::string line;
  if (file != nullptr) {
    std::ifstream in(file);
    std::getline(in, line);
  }
  if (line.empty()) ADD_FAILURE() << "no PostgreSQL test server: these tests run under CTest, which starts one";
  return line;
}

// A database of its own for one test on the server `server` (the test server when empty), made on
// construction and dropped afterwards; while it lives, keyed files are made in it. No connection is
// left open, so a test may fork stations.
class TestDatabase {
 public:
  explicit TestDatabase(std::string server = test_server()) : server_(std::move(server)) {
    static std::atomic<int> serial{0};
    name_ = "kestrova_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
    server_sql(server_, "CREATE DATABASE " + name_);
    connection_ = server_ + " dbname=" + name_;
  }
  ~TestDatabase() {
    store::set_database("");
    server_sql(server_, "DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;
  const std::string& connection() const { return connection_; }
  std::vector<std::string> sql(const std::string& text, const std::vector<std::string>& values = {}) const {
    return server_sql(connection_, text, values);
  }
  void use() const { store::set_database(connection_); }

 private:
  std::string server_, name_, connection_;
};

// A server of a test's own in `dir`, which the test may stop and start again; stopped and removed
// at the end.
class PrivateServer {
 public:
  explicit PrivateServer(const std::string& dir) : state_(dir + "/server") {
    EXPECT_EQ(control("start"), 0) << "the private test server did not start";
    std::ifstream in(state_);
    std::getline(in, connection_);
  }
  ~PrivateServer() { control("stop"); }
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;
  const std::string& connection() const { return connection_; }
  bool halt() { return control("halt") == 0; }
  bool resume() { return control("resume") == 0; }

 private:
  int control(const char* action) {
    return std::system(("sh " KESTROVA_TEST_SERVER_SCRIPT " " + std::string(action) + " " + state_ + " >/dev/null").c_str());
  }
  std::string state_, connection_;
};

// The engine of one test: on PostgreSQL a fresh database that keyed files made meanwhile use.
class EngineChoice {
 public:
  explicit EngineChoice(Engine e) : engine(e) {
    if (engine == Engine::kPostgres) {
      database = std::make_unique<TestDatabase>();
      database->use();
    } else {
      store::set_database("");
    }
  }
  bool on_postgres() const { return engine == Engine::kPostgres; }
  Engine engine;
  std::unique_ptr<TestDatabase> database;
};
