// The program that --password-command names, run to get the password: its words split at spaces
// (quotes group words, a backslash keeps the next character as it is; nothing else is expanded)
// and started by posix_spawnp, never through a shell. It shares our standard input and error, so it
// may ask on the terminal; its standard output is a pipe whose first line is the password; every
// other descriptor is closed in it, so it can never touch the data file's connection. Its output
// is never shown and never put in a message.
#pragma once
#include <string>
#include <vector>

namespace cardsync {

// The words of a command; false, with the reason in `problem`, for an unclosed quote or no word.
bool command_words(const std::string& command, std::vector<std::string>& words, std::string& problem);

// The password the command prints. Throws SyncFailure when it cannot run, fails or prints none, and
// exchange::Interrupted when a stop signal came while it ran (it is then ended too).
std::string run_password_command(const std::string& command);

}  // namespace cardsync
