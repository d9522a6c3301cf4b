// The thread crew the import makes its cards on: every thread runs its share of each round once,
// a failure comes out of wait(), and the crew ends only once the task in hand is done.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "exchange/thread_crew.h"

namespace {

using exchange::ThreadCrew;

TEST(ThreadCrew, EveryThreadRunsItsShareOfEachRoundOnce) {
  ThreadCrew crew(3);
  ASSERT_EQ(crew.size(), 3u);
  std::vector<std::atomic<int>> runs(3);
  for (int round = 1; round <= 50; ++round) {
    crew.start([&](std::size_t k) { ++runs[k]; });
    crew.wait();
    for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), round) << "thread " << k;
  }
}

TEST(ThreadCrew, WhatATaskThrowsComesOutOfTheWaitOnceAndTheCrewGoesOn) {
  ThreadCrew crew(2);
  crew.start([](std::size_t k) {
    if (k == 1) throw std::runtime_error("share 1 failed");
  });
  EXPECT_THROW(
      {
        try {
          crew.wait();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "share 1 failed");
          throw;
        }
      },
      std::runtime_error);
  std::atomic<int> done{0};
  crew.start([&](std::size_t) { ++done; });
  EXPECT_NO_THROW(crew.wait());
  EXPECT_EQ(done.load(), 2);
}

TEST(ThreadCrew, TheCrewEndsOnlyAfterTheTaskInHand) {
  std::atomic<int> finished{0};
  {
    ThreadCrew crew(2);
    crew.start([&](std::size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ++finished;
    });
  }
  EXPECT_EQ(finished.load(), 2);
}

}  // namespace
