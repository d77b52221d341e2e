/*
 * Tests TWorkerQueue, which carries output lines and per-device progress from a worker thread to a
 * consumer that empties it with Take. PushLine and SetProgress return true when the consumer
 * should be asked to drain: for the first item into an empty queue, and once more when the queue
 * reaches half its capacity. A bounded capacity holds a pushing worker back without dropping
 * lines. Take hands over the pending lines and progress values together and leaves the queue
 * empty.
 */
#include "control/worker_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "device/entry.h"

namespace vlfw {
namespace {

// With room for three lines and 2000 pushed, no batch is ever larger than three, yet every line
// arrives in order. So a push into a full queue must wait until Take frees room rather than drop
// anything.
TEST(WorkerQueue, AFullQueueHoldsAFloodingWorkerBackWithoutLosingALine) {
  constexpr size_t kCapacity = 3;
  constexpr int kLines = 2000;
  TWorkerQueue queue(kCapacity);
  // Atomic because the worker thread increments it while the main thread runs.
  std::atomic<int> drainsAsked = 0;
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) {
      if (queue.PushLine(lkNormal, 1, std::to_string(i))) ++drainsAsked;
    }
  });
  std::vector<TWorkerQueue::TLine> got;
  std::vector<TWorkerQueue::TLine> batch;
  std::vector<TWorkerQueue::TProgress> progress;
  size_t largest = 0;
  while (got.size() < static_cast<size_t>(kLines)) {
    queue.Take(batch, progress);
    largest = std::max(largest, batch.size());
    for (auto& line : batch) got.push_back(std::move(line));
    // Yielding gives the worker time to refill the queue between takes.
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_LE(largest, kCapacity);
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(got[static_cast<size_t>(i)].Text, std::to_string(i));
  EXPECT_GE(drainsAsked.load(), 1);
}

// Only the first item into the empty queue asks for a drain. A second value for device a replaces
// 1 with 2 but keeps a's place ahead of b.
TEST(WorkerQueue, ProgressKeepsTheLatestValuePerDeviceAndAsksForOneDrain) {
  TWorkerQueue queue;
  const TDevEntry a(1000, ckUsb);
  const TDevEntry b(1001, ckUsb);
  EXPECT_TRUE(queue.SetProgress(&a, 1));
  EXPECT_FALSE(queue.SetProgress(&b, 5));
  EXPECT_FALSE(queue.SetProgress(&a, 2));
  EXPECT_FALSE(queue.PushLine(lkError, 7, "line"));
  std::vector<TWorkerQueue::TLine> lines;
  std::vector<TWorkerQueue::TProgress> progress;
  queue.Take(lines, progress);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].Kind, lkError);
  EXPECT_EQ(lines[0].Device, 7);
  EXPECT_EQ(progress, (std::vector<TWorkerQueue::TProgress>{{&a, 2}, {&b, 5}}));
  // Drained: the next item asks for a drain again.
  EXPECT_TRUE(queue.PushLine(lkNormal, 0, "again"));
}

// With capacity 4, half is 2. The first push asks because the queue was idle, the second asks
// again on reaching half, and the third asks nothing. Crowded is true at three of four lines and
// clears after Take.
TEST(WorkerQueue, AQueueFilledToHalfAsksOnceMoreForADrainWithoutDelay) {
  TWorkerQueue queue(4);
  EXPECT_TRUE(queue.PushLine(lkNormal, 1, "a"));  // idle: a drain
  EXPECT_FALSE(queue.Crowded());
  EXPECT_TRUE(queue.PushLine(lkNormal, 1, "b"));  // half full: once more
  EXPECT_FALSE(queue.PushLine(lkNormal, 1, "c"));
  EXPECT_TRUE(queue.Crowded());
  std::vector<TWorkerQueue::TLine> lines;
  std::vector<TWorkerQueue::TProgress> progress;
  queue.Take(lines, progress);
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_FALSE(queue.Crowded());
}

}  // namespace
}  // namespace vlfw
