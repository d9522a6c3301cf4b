// Which engine stores the keyed files of this process: a PostgreSQL database when the program was
// given one, else SQLite files in the file system. The choice is made once, at start-up.
#include <utility>

#include "store/card_store.h"
#include "store/postgres/pg_store.h"
#include "store/sqlite/sqlite_store.h"
#include "store/store_choice.h"

namespace store {

namespace {
std::string& chosen_database() {
  static std::string connection;
  return connection;
}
}  // namespace

void set_database(std::string connection) { chosen_database() = std::move(connection); }

const std::string& database() { return chosen_database(); }

std::unique_ptr<CardStore> make_card_store(const std::string& path, const FileDeclaration& declaration) {
  if (!database().empty()) return std::make_unique<PgStore>(database(), file_set_name(path), declaration);
  return std::make_unique<SqliteStore>(path, declaration);
}

}  // namespace store
