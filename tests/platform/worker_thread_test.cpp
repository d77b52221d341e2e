/*
 * Tests TWorkerThread: Start runs a body and then an onDone callback on a thread of its own, and
 * both Join and destruction must wait until both have finished. A worker can be started again
 * after Join. Join or Detach on a worker that never started does nothing.
 */
#include "platform/worker_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace vlfw {
namespace {

TEST(WorkerThread, JoinAndDestructionWaitForTheBodyAndOnDone) {
  for (const bool byDestructor : {false, true}) {
    std::promise<void> entered;
    std::promise<void> release;
    // steps reaches 2 only when both the body and onDone have run, and it is checked after Join or
    // the destructor returns.
    std::atomic<int> steps = 0;
    // Released from another thread once the body runs: the join below must outlast it.
    std::thread releaser([&] {
      entered.get_future().wait();
      release.set_value();
    });
    {
      TWorkerThread worker;
      worker.Start(
          [&] {
            entered.set_value();
            release.get_future().wait();
            ++steps;
          },
          [&] { ++steps; });
      // When this is skipped, the destructor alone must do the waiting.
      if (!byDestructor) worker.Join();
    }
    EXPECT_EQ(steps, 2) << (byDestructor ? "destructor" : "Join");
    releaser.join();
  }
}

TEST(WorkerThread, AWorkerCanBeStartedAgainAndJoiningTwiceOrNeverStartedIsHarmless) {
  TWorkerThread idle;
  // Join and Detach on a worker that never started are both harmless.
  idle.Join();
  idle.Detach();
  std::atomic<int> runs = 0;
  TWorkerThread worker;
  for (int i = 0; i < 3; ++i) {
    worker.Start([&] { ++runs; }, [] {});
    worker.Join();
    // A second Join right after the first does nothing, and the next Start still runs.
    worker.Join();
  }
  EXPECT_EQ(runs, 3);
}

}  // namespace
}  // namespace vlfw
