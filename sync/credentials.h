// Where the password of a sync comes from: the --password-command when one is given, else the
// KESTROVA_PASSWORD variable; with neither, the session reads ~/.netrc for the server (through
// libcurl). The password is never shown, never kept in the data file and never put in a message.
#pragma once
#include <optional>
#include <string>

namespace cardsync {

inline constexpr const char* kPasswordVariable = "KESTROVA_PASSWORD";

// `password_command` empty: none given. Nullopt: ~/.netrc applies. Throws what
// run_password_command throws.
std::optional<std::string> given_password(const std::string& password_command);

}  // namespace cardsync
