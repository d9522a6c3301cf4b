// The threads of a crew wait for the next round, run their share and count themselves done.
#include "exchange/thread_crew.h"

#include <utility>

namespace exchange {

ThreadCrew::ThreadCrew(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t k = 0; k < threads; ++k) threads_.emplace_back([this, k] { run(k); });
}

ThreadCrew::~ThreadCrew() {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    ending_ = true;
  }
  started_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ThreadCrew::start(std::function<void(std::size_t)> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The threads call task_ through a pointer and without the lock, so it may be replaced only
    // when busy_ is back at 0, which wait() makes sure of.
    task_ = std::move(task);
    failure_ = nullptr;
    busy_ = threads_.size();
    ++round_;
  }
  started_.notify_all();
}

void ThreadCrew::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
  // The failure is taken out as it is thrown, so a second wait() returns normally.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void ThreadCrew::run(std::size_t k) {
  // round_ begins at 0 too, so a thread that gets here only after the first start() still finds a
  // new round and runs it.
  unsigned long seen = 0;
  for (;;) {
    std::function<void(std::size_t)>* task = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      started_.wait(lock, [&] { return ending_ || round_ != seen; });
      if (ending_) return;
      seen = round_;
      task = &task_;
    }
    std::exception_ptr failed;
    try {
      (*task)(k);
    } catch (...) {
      // An exception that left run() would end the whole process.
      failed = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed && !failure_) failure_ = failed;
    if (--busy_ == 0) done_.notify_all();
  }
}

}  // namespace exchange
