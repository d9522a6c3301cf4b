// A network of a test's own for stations that reach their PostgreSQL server over TCP: a new network
// namespace (ip netns) holding nothing but its own loopback, a throwaway server listening on
// 127.0.0.1 in it (tests/pg/test_server.sh start-tcp), and nftables rules in it that make the faults
// of a real network on the server's port: a partition, answers that never come back, packets lost at
// random. The test's thread joins the namespace, so the stations it runs, and the station processes
// it starts, reach the server through the faults; the test itself looks at the server over its Unix
// socket, which no rule touches. Nothing outside the namespace is used or changed. The namespace and
// the server are removed at the end, also when the test failed; namespaces that a killed test left
// behind are removed by the next one. Without the privilege to make a namespace, ready() is false and
// why() says so (the test then skips); as root a failure is a test failure.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TestNetwork {
 public:
  explicit TestNetwork(const std::string& dir) : name_(kPrefix + std::to_string(getpid())), state_(dir + "/server") {
    remove_left_behind();
    if (shell("ip netns add " + name_ + " 2>" + dir + "/netns.err") != 0) {
      std::ifstream err(dir + "/netns.err");
      std::string why((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
      if (geteuid() != 0) {
        why_ = "making a network namespace needs root (CAP_SYS_ADMIN), which this run does not have: " + why;
        return;
      }
      ADD_FAILURE() << "cannot make the network namespace " << name_ << ": " << why;
      return;
    }
    made_ = true;
    if (shell(in_namespace("ip link set lo up")) != 0 ||
        shell(in_namespace("nft add table inet kestrova")) != 0 ||
        shell(in_namespace("nft add chain inet kestrova out '{ type filter hook output priority 0; }'")) != 0) {
      ADD_FAILURE() << "the namespace's loopback or its nftables table cannot be set up (is nftables installed? "
                       "tools/install-deps installs it)";
      return;
    }
    if (shell("sh " KESTROVA_TEST_SERVER_SCRIPT " start-tcp " + state_ + " " + name_ + " >/dev/null") != 0) {
      ADD_FAILURE() << "the test server did not start in the namespace";
      return;
    }
    std::ifstream tcp(state_), local(state_ + ".local");
    std::getline(tcp, tcp_);
    std::getline(local, local_);
    port_ = tcp_.substr(tcp_.find("port=") + 5);
    port_ = port_.substr(0, port_.find(' '));
    home_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    int ns = open(("/var/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
    joined_ = home_ >= 0 && ns >= 0 && setns(ns, CLONE_NEWNET) == 0;
    if (ns >= 0) close(ns);
    if (!joined_) ADD_FAILURE() << "the test cannot join the namespace " << name_;
  }
  ~TestNetwork() {
    if (joined_) setns(home_, CLONE_NEWNET);
    if (home_ >= 0) close(home_);
    shell("sh " KESTROVA_TEST_SERVER_SCRIPT " stop " + state_ + " >/dev/null 2>&1");
    if (made_) remove(name_);
  }
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  bool ready() const { return joined_; }
  const std::string& why() const { return why_; }
  // The server as the stations reach it (TCP), and as the test reaches it (its Unix socket).
  const std::string& station_connection() const { return tcp_; }
  const std::string& local_connection() const { return local_; }

  // Every packet to and from the server's port vanishes.
  void partition() { rule("tcp dport " + port_ + " drop"); rule("tcp sport " + port_ + " drop"); }
  // What the server sends (answers and acknowledgements) vanishes; what it is sent arrives.
  void lose_answers() { rule("tcp sport " + port_ + " drop"); }
  // Each packet to or from the server's port vanishes with this chance.
  void lose_packets(int percent) {
    const std::string chance = " numgen random mod 100 lt " + std::to_string(percent) + " drop";
    rule("tcp dport " + port_ + chance);
    rule("tcp sport " + port_ + chance);
  }
  void heal() { EXPECT_EQ(shell(in_namespace("nft flush chain inet kestrova out")), 0); }

 private:
  static constexpr const char* kPrefix = "kestrova-net-";

  static int shell(const std::string& command) { return std::system(command.c_str()); }
  std::string in_namespace(const std::string& command) const { return "ip netns exec " + name_ + " " + command; }
  void rule(const std::string& text) {
    EXPECT_EQ(shell(in_namespace("nft add rule inet kestrova out " + text)), 0) << text;
  }
  // Ends what still runs in a namespace (a server), then deletes it.
  static void remove(const std::string& name) {
    shell("for p in $(ip netns pids " + name + " 2>/dev/null); do kill -9 \"$p\"; done; ip netns delete " + name +
          " 2>/dev/null");
  }
  // The namespaces of tests whose process is gone (killed at a time-out before they could clean up).
  static void remove_left_behind() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/var/run/netns", ec)) {
      std::string name = entry.path().filename().string();
      if (name.rfind(kPrefix, 0) != 0) continue;
      pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + std::string(kPrefix).size()));
      if (owner > 0 && kill(owner, 0) != 0 && errno == ESRCH) remove(name);
    }
  }

  std::string name_, state_, tcp_, local_, port_, why_;
  bool made_ = false, joined_ = false;
  int home_ = -1;
};
