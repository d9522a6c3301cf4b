// What ends a sync early: a server that cannot be reached or refuses us, an answer that makes no
// sense, a data file that cannot be written. The message is whole and safe to print on a terminal
// (every text from outside in it has been made printable), and it never holds a password.
#pragma once
#include <stdexcept>
#include <string>

namespace cardsync {

struct SyncFailure : std::runtime_error {
  explicit SyncFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace cardsync
