// Speed of the CardDAV sync on loopback against Radicale (started by the tests' script with a book
// of 1,000 or 10,000 cards, uploaded at once and read once, so its caches are warm as a running
// server's are): the first sync of every card down into a new data file, a sync with nothing
// changed, and one with one card changed on the server. Each runs the built program as a child;
// its counters are the child's peak memory (flat from 1,000 to 10,000 cards) and its own processor
// time, beside the wall time, of which the server's answers take the most: BM_ServerListsChanges
// times the one request that asks Radicale for the changes since a token, as another client would.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct ChildRun {
  int status = -1;
  double peak_mib = 0, cpu_seconds = 0;
  std::string out;
};

ChildRun run(const std::vector<std::string>& argv, const std::string& dir) {
  const std::string out = dir + "/child.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  ChildRun r;
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
    r.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(out);
  std::stringstream s;
  s << in.rdbuf();
  r.out = s.str();
  return r;
}

// A Radicale with alice's book of `cards` cards, for the whole run.
class Server {
 public:
  explicit Server(int cards) : dir_(std::string(KESTROVA_BENCH_DIR) + "/sync-" + std::to_string(cards)) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_ + "/file");
    run({"sh", KESTROVA_DAV_SERVER_SCRIPT, "start", dir_ + "/server"}, dir_);
    std::ifstream in(dir_ + "/server");
    std::getline(in, url_);
    std::string all;
    for (int i = 0; i < cards; ++i)
      all += "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c" + std::to_string(i) + "\r\nFN:First" + std::to_string(i) + " Last" +
             std::to_string(i) + "\r\nN:Last" + std::to_string(i) + ";First" + std::to_string(i) +
             ";;;\r\nTEL;TYPE=cell:905-666-1234\r\nEMAIL:p" + std::to_string(i) +
             "@example.com\r\nADR:;;12 Main Street;Springfield;IL;62704;\r\nEND:VCARD\r\n";
    std::ofstream(dir_ + "/all.vcf", std::ios::binary) << all;
    curl({"-X", "PROPFIND", url_ + "alice/"});
    curl({"-X", "PUT", "-H", "Content-Type: text/vcard", "--data-binary", "@" + dir_ + "/all.vcf", book()});
    curl({"-X", "PROPFIND", "-H", "Depth: 1", book()});
  }
  ~Server() { run({"sh", KESTROVA_DAV_SERVER_SCRIPT, "stop", dir_ + "/server"}, dir_); }
  std::string book() const { return url_ + "alice/book/"; }
  std::string sync_url() const { return "http://alice@" + url_.substr(7) + "alice/book/"; }
  const std::string& dir() const { return dir_; }
  ChildRun curl(std::vector<std::string> args) const {
    args.insert(args.begin(), {"curl", "-s", "-o", "/dev/null", "-u", "alice:alice-pw-1"});
    return run(args, dir_);
  }
  ChildRun sync(bool with_url) const {
    std::vector<std::string> args = {KESTROVA, "sync"};
    if (with_url) args.push_back(sync_url());
    return run(args, dir_ + "/file");
  }

 private:
  std::string dir_, url_;
};

Server& server(int cards) {
  static std::map<int, std::unique_ptr<Server>> servers;
  auto& s = servers[cards];
  if (!s) {
    setenv("KESTROVA_PASSWORD", "alice-pw-1", 1);
    s = std::make_unique<Server>(cards);
  }
  return *s;
}

void report(benchmark::State& state, const ChildRun& r, const char* expected) {
  if (r.status != 0 || r.out.find(expected) == std::string::npos) state.SkipWithError(("sync said: " + r.out).c_str());
  state.counters["peak_rss_mib"] = r.peak_mib;
  state.counters["client_cpu_s"] = r.cpu_seconds;
}

void BM_SyncFirstDown(benchmark::State& state) {
  const int cards = static_cast<int>(state.range(0));
  Server& s = server(cards);
  ChildRun r;
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* f : {"LAST.dat", "LAST.dat-wal", "LAST.dat-shm"}) std::filesystem::remove(s.dir() + "/file/" + f);
    state.ResumeTiming();
    r = s.sync(true);
  }
  report(state, r, (std::to_string(cards) + " added here").c_str());
}
BENCHMARK(BM_SyncFirstDown)->Arg(1000)->Arg(10000)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncNothingChanged(benchmark::State& state) {
  Server& s = server(static_cast<int>(state.range(0)));
  ChildRun r;
  for (auto _ : state) r = s.sync(false);
  report(state, r, "in step");
}
BENCHMARK(BM_SyncNothingChanged)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncOneChanged(benchmark::State& state) {
  Server& s = server(static_cast<int>(state.range(0)));
  ChildRun r;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string name = "Round" + std::to_string(++round);
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:c7\r\nFN:" + name + " Last7\r\nN:Last7;" + name +
                             ";;;\r\nEND:VCARD\r\n";
    std::ofstream(s.dir() + "/one.vcf", std::ios::binary) << card;
    s.curl({"-X", "PUT", "-H", "Content-Type: text/vcard", "--data-binary", "@" + s.dir() + "/one.vcf", s.book() + "c7.vcf"});
    state.ResumeTiming();
    r = s.sync(false);
  }
  report(state, r, "1 changed here");
}
BENCHMARK(BM_SyncOneChanged)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Radicale's own share: the changes since the token the last sync kept, asked by curl.
void BM_ServerListsChanges(benchmark::State& state) {
  Server& s = server(static_cast<int>(state.range(0)));
  ChildRun token = run({"sqlite3", s.dir() + "/file/LAST.dat", "SELECT value FROM sync_settings WHERE name = 'sync token'"}, s.dir());
  std::string t = token.out.substr(0, token.out.find('\n'));
  const std::string body = "<?xml version=\"1.0\"?><sync-collection xmlns=\"DAV:\"><sync-token>" + t +
                           "</sync-token><sync-level>1</sync-level><prop><getetag/></prop></sync-collection>";
  for (auto _ : state) s.curl({"-X", "REPORT", "-H", "Depth: 0", "--data", body, s.book()});
}
BENCHMARK(BM_ServerListsChanges)->Arg(1000)->Arg(10000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
