// A CardDAV server of the test's own and another client beside the program. The server is Radicale,
// started by tests/dav/radicale_server.sh on a free loopback port with a throwaway storage folder and
// an htpasswd login (users alice and bob); the other client is the curl program, as a phone or
// another address book would write to the server. A missing Radicale or curl fails the test; it is
// never skipped.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace dav_testing {

inline constexpr const char* kAlice = "alice";
inline constexpr const char* kAlicePassword = "alice-pw-1";
inline constexpr const char* kBob = "bob";
inline constexpr const char* kBobPassword = "bob-pw-2";

inline std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::filesystem::path scratch_path(const std::string& what) {
  static std::atomic<int> serial{0};
  return std::filesystem::temp_directory_path() /
         ("kestrova-dav-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + "-" + what);
}

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// Runs `argv` (its first word looked up in PATH) with standard input from `input`, and waits for it.
inline ProgramRun run_program(const std::vector<std::string>& argv, const std::string& input = "") {
  const std::filesystem::path in = scratch_path("in"), out = scratch_path("out"), err = scratch_path("err");
  std::ofstream(in, std::ios::binary) << input;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  ProgramRun r;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  } else {
    ADD_FAILURE() << "cannot run " << argv[0];
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = read_text(out);
  r.err = read_text(err);
  std::filesystem::remove(in);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

class RadicaleServer {
 public:
  explicit RadicaleServer(bool tls = false) : state_(scratch_path("server")) {
    ProgramRun r = script(tls ? "start-tls" : "start");
    if (r.status != 0) ADD_FAILURE() << "the test's Radicale server did not start: " << r.err;
    url_ = read_text(state_);
    while (!url_.empty() && url_.back() == '\n') url_.pop_back();
  }
  ~RadicaleServer() { script("stop"); }
  RadicaleServer(const RadicaleServer&) = delete;
  RadicaleServer& operator=(const RadicaleServer&) = delete;

  // "http://127.0.0.1:PORT/"
  const std::string& url() const { return url_; }
  // The address of `path` ("alice/book/") with the user written in: "http://alice@127.0.0.1:PORT/alice/book/".
  std::string url_of(const std::string& user, const std::string& path = "") const {
    const std::size_t host = url_.find("://") + 3;
    return url_.substr(0, host) + user + "@" + url_.substr(host) + path;
  }
  // The server goes away at once, and comes back on the same port with the same cards.
  void halt() { EXPECT_EQ(script("halt").status, 0); }
  void resume() { EXPECT_EQ(script("resume").status, 0); }

 private:
  ProgramRun script(const char* action) const { return run_program({"sh", KESTROVA_DAV_SERVER_SCRIPT, action, state_.string()}); }
  std::filesystem::path state_;
  std::string url_;
};

// What the other client got back.
struct PeerAnswer {
  long status = 0;
  std::string body, etag;
};

// One request of the other client: curl with the user's login.
inline PeerAnswer peer(const std::string& method, const std::string& url, const std::string& body = "",
                       const std::vector<std::string>& headers = {}, const std::string& user = kAlice,
                       const std::string& password = kAlicePassword) {
  const std::filesystem::path out = scratch_path("peer-body"), head = scratch_path("peer-head");
  std::vector<std::string> argv = {"curl", "-s", "-S", "-k", "-u", user + ":" + password, "-X", method, "-o", out.string(),
                                   "-D", head.string(), "-w", "%{http_code}"};
  for (const std::string& h : headers) {
    argv.push_back("-H");
    argv.push_back(h);
  }
  if (!body.empty()) {
    argv.push_back("--data-binary");
    argv.push_back("@-");
  }
  argv.push_back(url);
  ProgramRun r = run_program(argv, body);
  PeerAnswer a;
  a.status = std::atol(r.out.c_str());
  a.body = read_text(out);
  std::istringstream lines(read_text(head));
  for (std::string line; std::getline(lines, line);) {
    if (line.size() > 5 && (line.compare(0, 5, "ETag:") == 0 || line.compare(0, 5, "etag:") == 0)) {
      a.etag = line.substr(5);
      a.etag.erase(0, a.etag.find_first_not_of(' '));
      a.etag.erase(a.etag.find_last_not_of("\r\n ") + 1);
    }
  }
  std::filesystem::remove(out);
  std::filesystem::remove(head);
  return a;
}

// An address book made by the other client at `url` (ending in "/"), as a user's other program would.
inline void make_book(const std::string& url, const std::string& display_name, const std::string& user = kAlice,
                      const std::string& password = kAlicePassword) {
  const std::string body =
      "<?xml version=\"1.0\"?><mkcol xmlns=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\"><set><prop>"
      "<resourcetype><collection/><C:addressbook/></resourcetype><displayname>" +
      display_name + "</displayname></prop></set></mkcol>";
  PeerAnswer a = peer("MKCOL", url, body, {"Content-Type: application/xml"}, user, password);
  ASSERT_EQ(a.status, 201) << url << ": " << a.body;
}

// A card put by the other client; its ETag.
inline std::string put_card(const std::string& url, const std::string& vcard, const std::vector<std::string>& headers = {}) {
  std::vector<std::string> h = headers;
  h.push_back("Content-Type: text/vcard; charset=utf-8");
  PeerAnswer a = peer("PUT", url, vcard, h);
  EXPECT_TRUE(a.status == 201 || a.status == 204) << url << ": " << a.status << " " << a.body;
  return a.etag;
}

// A plain vCard 3.0 of a UID and a name, CRLF.
inline std::string vcard(const std::string& uid, const std::string& last, const std::string& first,
                         const std::string& more = "") {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nFN:" + first + " " + last + "\r\nN:" + last + ";" + first +
         ";;;\r\n" + more + "END:VCARD\r\n";
}

}  // namespace dav_testing
