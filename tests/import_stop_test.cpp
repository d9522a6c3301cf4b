// Ctrl-C (SIGINT) and termination (SIGTERM) stop an import at any moment. While it still checks its
// input nothing is written, not even a new address file, and it ends with status 130: in-process,
// a read waiting on a pipe is cut short; the built program, signalled while it reads a large input
// fed slowly through a pipe, stops the same way. (AnInterruptedImportLeavesWholeCardsOnly covers
// the write pass.)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "exchange_fixture.h"

namespace {

using namespace exchange_testing;

constexpr const char* kStopped = "kestrova: interrupted: nothing imported\n";

// CSV rows n = from .. to-1 of the columns LAST,FIRST,NOTES.
std::string rows(int from, int to) {
  std::string csv;
  for (int n = from; n < to; ++n) {
    const std::string number = std::to_string(n);
    csv.append("L").append(number).append(",F").append(number).append(",N").append(number).append("\n");
  }
  return csv;
}

// Writes all of `text`; false when the reader has gone.
bool send(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A signal's disposition for the time of a test, and the one before it afterwards.
class Disposition {
 public:
  Disposition(int sig, void (*handler)(int)) : sig_(sig), old_(std::signal(sig, handler)) {}
  ~Disposition() { std::signal(sig_, old_); }
  Disposition(const Disposition&) = delete;
  Disposition& operator=(const Disposition&) = delete;

 private:
  int sig_;
  void (*old_)(int);
};

TEST_F(ExchangeTest, AStopWhileTheImportWaitsForInputWritesNothing) {
  // Ignored before the import, as a shell leaves SIGINT for a job it starts in the background: the
  // import catches it all the same.
  Disposition ignored(SIGINT, SIG_IGN);
  ASSERT_EQ(mkfifo("slow.csv", 0600), 0);
  const pthread_t importer = pthread_self();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    int fd = open("slow.csv", O_WRONLY);
    if (fd < 0) return;
    send(fd, "LAST,FIRST,NOTES\n" + rows(0, 100));
    pthread_kill(importer, SIGINT);
    // An import that does not stop gets the rest of its input, so the test ends either way.
    for (int waited = 0; waited < 1000 && !done; ++waited) usleep(10000);
    if (!done) send(fd, rows(100, 200));
    close(fd);
  });
  ImportRun r = run_import("LAST.dat", {"slow.csv"});
  done = true;
  writer.join();
  EXPECT_EQ(r.status, 130);
  EXPECT_EQ(r.messages, kStopped);
  EXPECT_EQ(r.report, "");
  EXPECT_FALSE(std::filesystem::exists("LAST.dat"));
}

TEST_F(ExchangeTest, TheProgramStopsWhileItChecksALargeInputFedSlowly) {
  struct Case {
    const char* name;
    int sig;
    bool ignored_before;
  };
  const Case cases[] = {
      {"sigint", SIGINT, false}, {"sigint-ignored-by-the-shell", SIGINT, true}, {"sigterm", SIGTERM, false}};
  // A program that stopped reading makes a write fail, not end this test.
  Disposition broken_pipe(SIGPIPE, SIG_IGN);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string place = c.name;
    std::filesystem::create_directory(place);
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    pid_t pid = fork();
    if (pid == 0) {
      int messages = open((place + "/messages").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int nothing = open("/dev/null", O_WRONLY);
      if (messages < 0 || nothing < 0 || chdir(place.c_str()) != 0) _exit(127);
      dup2(input[0], 0);
      dup2(nothing, 1);
      dup2(messages, 2);
      close(input[0]);
      close(input[1]);
      signal(c.sig, c.ignored_before ? SIG_IGN : SIG_DFL);
      execl(KESTROVA_PROGRAM, "kestrova", "import", "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(input[0]);
    // About 1 MB, more than the pipe and the program's buffers hold: once it is in, the program is
    // reading, in its checking pass, since the input has not ended.
    ASSERT_TRUE(send(input[1], "LAST,FIRST,NOTES\n" + rows(0, 50000)));
    kill(pid, c.sig);
    // The rest of a large input, slowly, until the program stops taking it.
    for (int n = 50000; n < 250000 && send(input[1], rows(n, n + 2000)); n += 2000) usleep(1000);
    close(input[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 130)
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)));
    EXPECT_EQ(file_bytes(place + "/messages"), kStopped);
    EXPECT_FALSE(std::filesystem::exists(place + "/LAST.dat"));
  }
}

}  // namespace
