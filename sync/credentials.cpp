// Choosing the source of the password.
#include "sync/credentials.h"

#include <cstdlib>

#include "sync/password_command.h"

namespace cardsync {

// The command wins over the environment, and a variable that is set but empty counts as not set,
// so the caller then gets nullopt.
std::optional<std::string> given_password(const std::string& password_command) {
  if (!password_command.empty()) return run_password_command(password_command);
  const char* from_environment = std::getenv(kPasswordVariable);
  if (from_environment != nullptr && *from_environment != '\0') return std::string(from_environment);
  return std::nullopt;
}

}  // namespace cardsync
