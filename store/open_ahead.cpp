// The one file opened ahead, its helper thread and the hand-over of the opened store.
#include "store/open_ahead.h"
#include "store/store_choice.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace store {

namespace {

struct Ahead {
  std::string path;
  FileDeclaration declaration;
  std::unique_ptr<CardStore> store;  // open once the helper has ended, when its open succeeded
  std::thread worker;
  std::optional<cpu_set_t> allowed;  // the processors the helper may use, when it was sent elsewhere
  // Set by the helper as its last step, so that a wait for the open can end at a deadline.
  std::mutex lock;
  std::condition_variable ended_signal;
  bool ended = false;

  void start() {
    ended = false;
    worker = std::thread([this] {
      // Whether the open succeeded is read from the store itself (opened()), so its status is left.
      static_cast<void>(store->open(false));
      std::lock_guard<std::mutex> hold(lock);
      ended = true;
      ended_signal.notify_all();
    });
  }
  // Whether the helper has ended within `wait` (no helper: it has). The helper may use this
  // processor meanwhile, as while the open is waited for.
  bool ends_within(std::chrono::milliseconds wait) {
    if (!worker.joinable()) return true;
    let_run_here();
    std::unique_lock<std::mutex> hold(lock);
    return ended_signal.wait_for(hold, wait, [this] { return ended; });
  }

  // Linux queues a new thread on its creator's processor and moves it only at the next balancing
  // (about a millisecond later), while the creator keeps that processor busy starting the terminal.
  // The helper is sent to the other processors the program may use, so both run at once.
  void run_elsewhere() {
    cpu_set_t others;
    const int here = sched_getcpu();
    if (here < 0 || sched_getaffinity(0, sizeof others, &others) != 0 || !CPU_ISSET(here, &others)) return;
    if (CPU_COUNT(&others) < 2) return;
    allowed = others;
    CPU_CLR(here, &others);
    pthread_setaffinity_np(worker.native_handle(), sizeof others, &others);
  }
  // Waits for the open to end. The helper may use this processor again first: the waiting thread
  // leaves it idle, and the others may all be busy.
  void finish() {
    if (!worker.joinable()) return;
    let_run_here();
    worker.join();
  }
  void let_run_here() {
    if (allowed) pthread_setaffinity_np(worker.native_handle(), sizeof *allowed, &*allowed);
    allowed.reset();
  }
  // Whether the open ahead succeeded (a store whose open fails is left closed).
  bool opened() {
    finish();
    return store && store->is_open();
  }
  void drop() {
    if (opened()) store->close();
    store.reset();
  }
  // The program may end before anything takes the store (a stop during start-up).
  ~Ahead() { drop(); }
};

Ahead& ahead() {
  static Ahead a;
  return a;
}

}  // namespace

void open_ahead(const std::string& path, const FileDeclaration& declaration) {
  if (!database().empty()) return;
  Ahead& a = ahead();
  a.drop();
  a.path = path;
  a.declaration = declaration;
  a.store = make_card_store(path, declaration);
  // The helper takes no signal: the program's handlers run on the thread that shows the screen.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  try {
    a.start();
    a.run_elsewhere();
  } catch (const std::system_error&) {
    a.store.reset();  // no thread to spare: the file is opened where it is used
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool opened_ahead_within(const std::string& path, const FileDeclaration& declaration,
                         std::chrono::milliseconds wait) {
  Ahead& a = ahead();
  if (!a.store || a.path != path || !(a.declaration == declaration)) return false;
  return a.ends_within(wait) && a.opened();
}

std::unique_ptr<CardStore> take_opened_ahead(const std::string& path, const FileDeclaration& declaration) {
  Ahead& a = ahead();
  std::unique_ptr<CardStore> taken;
  if (a.opened() && a.path == path && a.declaration == declaration) taken = std::move(a.store);
  a.drop();
  return taken;
}

}  // namespace store
