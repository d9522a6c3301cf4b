// A few threads kept for the length of a long job, each running its share of one task at a time:
// the import's check pass makes the cards of one batch on them while it reads the next. Keeping
// the same threads keeps each one's memory pools and caches from batch to batch.
// It never decides what a share is: the task is called with the thread's index.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace exchange {

class ThreadCrew {
 public:
  explicit ThreadCrew(std::size_t threads);
  ~ThreadCrew();  // waits for the task in hand, then ends the threads
  ThreadCrew(const ThreadCrew&) = delete;
  ThreadCrew& operator=(const ThreadCrew&) = delete;

  std::size_t size() const { return threads_.size(); }
  // Starts task(k) on thread k, for every k, and returns at once; the task in hand must be waited
  // for first.
  void start(std::function<void(std::size_t)> task);
  // Waits until every thread has done the task started last; throws what the first that failed threw.
  void wait();

 private:
  void run(std::size_t k);

  std::mutex mutex_;
  std::condition_variable started_, done_;
  std::function<void(std::size_t)> task_;
  unsigned long round_ = 0;  // the task's number, renewed by start()
  std::size_t busy_ = 0;
  bool ending_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> threads_;
};

}  // namespace exchange
