// Running the password command: a pipe, posix_spawnp with its file actions, a read of its output and
// a wait for its end.
#include "sync/password_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "exchange/card_text.h"
#include "exchange/stop_signals.h"
#include "sync/sync_failure.h"

extern char** environ;

namespace cardsync {

namespace {

// Tested before each append, so the text kept may pass it by less than one buffer. Further output
// is still read and dropped, so that the child does not block on a full pipe.
constexpr std::size_t kMostOutput = 1 << 16;

// Ends and reaps the child; its exit status, or -1 when a signal ended it.
int reap(pid_t child, bool end_it) {
  if (end_it) kill(child, SIGTERM);
  int status = 0;
  // A signal may interrupt the wait; without another try the child would stay a zombie.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// `in_word` is kept apart from the text so that a quoted empty word counts: pass '' gives two
// words, the second empty. Quotes may also join text, as in a"b c"d, which gives ab cd.
bool command_words(const std::string& command, std::vector<std::string>& words, std::string& problem) {
  words.clear();
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char ch = command[i];
    if (quote != 0) {
      // A backslash escapes only within double quotes; within single quotes it is an ordinary
      // character.
      if (ch == quote) quote = 0;
      else if (ch == '\\' && quote == '"' && i + 1 < command.size()) word += command[++i];
      else word += ch;
    } else if (ch == '\'' || ch == '"') {
      quote = ch;
      in_word = true;
    } else if (ch == '\\' && i + 1 < command.size()) {
      word += command[++i];
      in_word = true;
    } else if (ch == ' ' || ch == '\t') {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else {
      word += ch;
      in_word = true;
    }
  }
  if (quote != 0) {
    problem = "the password command has an unclosed quote";
    return false;
  }
  if (in_word) words.push_back(std::move(word));
  if (words.empty()) {
    problem = "the password command is empty";
    return false;
  }
  return true;
}

std::string run_password_command(const std::string& command) {
  std::vector<std::string> words;
  std::string problem;
  if (!command_words(command, words, problem)) throw SyncFailure(problem);
  std::vector<char*> argv;
  // These pointers lead into `words`, which must not change until the child is started.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Only the program's name goes into messages; its arguments might hold something private.
  const std::string shown = exchange::printable(words[0]);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw SyncFailure(std::string("cannot run the password command: ") + strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 does not inherit close-on-exec, so the child's standard output survives
  // the exec.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  // Everything above standard error is closed in the child: the data file, the database's socket,
  // the pipe's own ends.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the write end must go before the reading starts, or read() would never see the end
  // of the output.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    // posix_spawnp returns its error number, so that is used here and not errno.
    throw SyncFailure("cannot run the password command " + shown + ": " + strerror(spawned));
  }
  std::string output;
  char buffer[4096];
  bool stopped = false;
  for (;;) {
    ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n > 0) {
      if (output.size() < kMostOutput) output.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    // An interrupted read is tried again unless a stop was asked for; any other error ends the
    // reading like the end of the output.
    if (n < 0 && errno == EINTR && !exchange::stop_asked()) continue;
    stopped = n < 0 && exchange::stop_asked();
    break;
  }
  // Closed before the wait, so a child still writing gets an error or SIGPIPE instead of blocking
  // for good.
  close(out[0]);
  const int status = reap(child, stopped);
  explicit_bzero(buffer, sizeof buffer);
  if (stopped) {
    explicit_bzero(output.data(), output.size());
    throw exchange::Interrupted{};
  }
  // "secret\r\n" gives "secret"; spaces are kept, and without a line end the whole output is
  // taken.
  std::string password = output.substr(0, output.find_first_of("\r\n"));
  explicit_bzero(output.data(), output.size());
  // The exit status counts before the text: what a failed command printed is wiped, never used as
  // a password.
  if (status != 0) {
    explicit_bzero(password.data(), password.size());
    throw SyncFailure("the password command " + shown +
                      (status < 0 ? std::string(" was ended by a signal") : " failed (exit status " + std::to_string(status) + ")"));
  }
  if (password.empty()) throw SyncFailure("the password command " + shown + " printed no password");
  return password;
}

}  // namespace cardsync
