// A child process that becomes an ordinary user (nobody, when the tests run as root: permission bits
// do not stop root) and runs a check in it, for the tests of files that user may only read. The
// parent must hold no connection to the file when it starts one.
#pragma once
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

// A child process that becomes an ordinary user and runs `body`, which returns what it found wrong
// ("" when nothing).
class OrdinaryUser {
 public:
  static constexpr uid_t kNobody = 65534;

  explicit OrdinaryUser(const std::function<std::string()>& body) {
    if (pipe(said_) != 0) return;
    pid_ = fork();
    if (pid_ != 0) {
      ::close(said_[1]);
      return;
    }
    ::close(said_[0]);
    std::string found = kCannotDropPrivileges;
    if (geteuid() != 0 || (setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0)) found = body();
    static_cast<void>(write(said_[1], found.data(), found.size()));
    _exit(0);
  }
  OrdinaryUser(const OrdinaryUser&) = delete;
  OrdinaryUser& operator=(const OrdinaryUser&) = delete;
  ~OrdinaryUser() { static_cast<void>(result()); }

  // What the child found wrong, once it has ended; kCannotDropPrivileges when it could not become
  // an ordinary user.
  std::string result() {
    if (pid_ > 0) {
      // Read to the end first: a child whose words fill the pipe waits until they are read.
      char buffer[4096];
      for (ssize_t n; (n = read(said_[0], buffer, sizeof buffer)) > 0;) said_text_.append(buffer, static_cast<std::size_t>(n));
      ::close(said_[0]);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = 0;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said_text_ += "the reader did not end normally";
    }
    return said_text_;
  }

  static constexpr const char* kCannotDropPrivileges = "cannot become an ordinary user here";

 private:
  pid_t pid_ = -1;
  int said_[2] = {-1, -1};
  std::string said_text_;
};
