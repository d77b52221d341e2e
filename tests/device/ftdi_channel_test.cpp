/*
 * Tests TFtdiChannel alone over the fake D2XX table. The cases cover opening by serial text and
 * setting timeouts, Close resetting before it closes, Send cutting data into 64-byte writes with 1
 * ms sleeps between them, and Read waiting for a first byte and taking what arrived within the
 * next millisecond. The fixture uses the fake clock, and bytes queued as arrivals become readable
 * once its time reaches them. The channel keeps its handle in the TDevEntry it was given, which
 * the tests read to see an open or a close.
 */
#include "device/ftdi_channel.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace vlfw {
namespace {

using test::Bytes;
using test::Events;

class FtdiChannelTest : public testing::Test {
 protected:
  // The entry has serial text "123", with -1 and ckFtdi as its other fields.
  FtdiChannelTest() : entry_(std::string_view("123"), -1, ckFtdi) {}
  test::TFakeDriverScope fake_;
  TFtdiLibrary lib_ = test::FakeFtdiLibrary();
  TDevEntry entry_;
  // Declared after the fake scope, the table and the entry, all of which it is built from.
  TFtdiChannel channel_{&lib_, fake_.clock, entry_};
};

TEST_F(FtdiChannelTest, OpensBySerialTextAndSetsTimeouts) {
  ASSERT_TRUE(channel_.Open());
  EXPECT_EQ(Events(), std::vector<std::string>{"open 123 flags 1"});
  EXPECT_EQ(entry_.FtdiHandle, test::kHandle);
  EXPECT_EQ(fake_.driver.timeoutRead, 1000u);
  EXPECT_EQ(fake_.driver.timeoutWrite, 200u);
}

TEST_F(FtdiChannelTest, UnreadableSerialAsksForMinusOne) {
  TDevEntry odd(std::string_view("AB12"), -1, ckFtdi);
  TFtdiChannel channel(&lib_, fake_.clock, odd);
  channel.Open();
  // The serial "AB12" reaches the driver as "-1".
  EXPECT_EQ(fake_.driver.openedSerial, "-1");
}

TEST_F(FtdiChannelTest, FailedOpenLeavesNoHandle) {
  struct TCase {
    uint32_t status;
    bool nullHandle;
  };
  // An open can fail in two ways, an error status or a success with no handle, and both must leave
  // FtdiHandle null.
  for (TCase c : {TCase{d2xx::FT_DEVICE_NOT_FOUND, false}, TCase{d2xx::FT_OK, true}}) {
    fake_.driver.openStatus = c.status;
    fake_.driver.openGivesNull = c.nullHandle;
    EXPECT_FALSE(channel_.Open());
    EXPECT_EQ(entry_.FtdiHandle, nullptr);
  }
}

TEST_F(FtdiChannelTest, CloseResetsThenClosesAndClearsTheHandle) {
  ASSERT_TRUE(channel_.Open());
  Events().clear();
  channel_.Close();
  EXPECT_EQ(Events(), (std::vector<std::string>{"reset", "close"}));
  EXPECT_EQ(fake_.driver.closedHandle, test::kHandle);
  EXPECT_EQ(entry_.FtdiHandle, nullptr);
  channel_.Close();  // nothing left to close
  // The second Close found no handle and made no driver call.
  EXPECT_EQ(fake_.driver.closes, 1);
}

TEST_F(FtdiChannelTest, SendCutsSixtyFourByteChunksOneMillisecondApart) {
  struct TCase {
    uint32_t count;
    std::vector<std::string> events;
  };
  std::vector<std::string> nine;
  for (int i = 0; i < 8; ++i) nine.insert(nine.end(), {"write 64", "sleep 1"});
  nine.push_back("write 14");
  // 130 = 64 + 64 + 2; 526 = 8 × 64 + 14, nine writes; exactly 64 needs no sleep; 65 leaves one
  // byte over; 0 sends nothing and still succeeds.
  const TCase cases[] = {
      {130, {"write 64", "sleep 1", "write 64", "sleep 1", "write 2"}},
      {526, nine},
      {64, {"write 64"}},
      {65, {"write 64", "sleep 1", "write 1"}},
      {0, {}},
  };
  ASSERT_TRUE(channel_.Open());
  for (const auto& c : cases) {
    Events().clear();
    fake_.driver.writes.clear();
    auto data = Bytes(c.count);
    EXPECT_TRUE(channel_.Send(data.data(), c.count)) << c.count;
    EXPECT_EQ(Events(), c.events) << c.count;
    std::vector<uint8_t> joined;
    for (const auto& w : fake_.driver.writes) joined.insert(joined.end(), w.begin(), w.end());
    EXPECT_EQ(joined, data);
  }
}

TEST_F(FtdiChannelTest, SendStopsAtTheFirstChunkNotWrittenWhole) {
  ASSERT_TRUE(channel_.Open());
  auto data = Bytes(200);
  for (bool shortWrite : {true, false}) {
    Events().clear();
    fake_.driver.writes.clear();
    // The second write, index 1, either reports one byte short or returns an error.
    fake_.driver.shortWriteAt = shortWrite ? 1 : -1;
    fake_.driver.failWriteAt = shortWrite ? -1 : 1;
    EXPECT_FALSE(channel_.Send(data.data(), 200));
    // Either way the send stops after that write: no sleep follows it, and the rest of the 200
    // bytes is never written.
    EXPECT_EQ(Events(), (std::vector<std::string>{"write 64", "sleep 1", "write 64"}));
  }
}

TEST_F(FtdiChannelTest, ReadTakesCapacityAndLeavesTheRestQueued) {
  ASSERT_TRUE(channel_.Open());
  auto waiting = Bytes(20);
  fake_.driver.queue.assign(waiting.begin(), waiting.end());
  uint8_t buffer[32] = {};
  // Capacity 14 takes the first 14 of the 20 queued bytes, and the next read takes the 6 that are
  // left.
  ASSERT_EQ(channel_.Read(buffer, 14, 1000), 14u);
  EXPECT_TRUE(std::equal(buffer, buffer + 14, waiting.begin()));
  EXPECT_EQ(fake_.driver.queue.size(), 6u);
  ASSERT_EQ(channel_.Read(buffer, 14, 1000), 6u);
  EXPECT_TRUE(std::equal(buffer, buffer + 6, waiting.begin() + 14));
}

// What has arrived 1 ms after the first byte is the reply; later bytes wait for the next read.
TEST_F(FtdiChannelTest, ReadTakesWhatCameWithinOneMillisecondOfTheFirstByte) {
  ASSERT_TRUE(channel_.Open());
  uint64_t t0 = fake_.clock.now;
  // The three pieces continue one sequence, 0 to 16. The first byte appears at t0+5, and the
  // window that closes at t0+6 takes 14 bytes in one driver read; the 3 bytes due at t0+8 wait for
  // the second read.
  fake_.driver.arrivals = {{t0 + 5, Bytes(10)}, {t0 + 6, Bytes(4, 10)}, {t0 + 8, Bytes(3, 14)}};
  uint8_t buffer[64] = {};
  EXPECT_EQ(channel_.Read(buffer, sizeof(buffer), 100), 14u);
  EXPECT_EQ(fake_.driver.readCalls, 1);
  EXPECT_EQ(channel_.Read(buffer, sizeof(buffer), 100), 3u);
}

TEST_F(FtdiChannelTest, ReadTimesOutWithoutReading) {
  ASSERT_TRUE(channel_.Open());
  uint64_t t0 = fake_.clock.now;
  uint8_t buffer[16];
  // No byte ever arrives, so the channel only polls and sleeps and never calls FT_Read.
  EXPECT_EQ(channel_.Read(buffer, sizeof(buffer), 250), 0u);
  EXPECT_EQ(fake_.driver.readCalls, 0);
  EXPECT_GT(fake_.clock.now, t0 + 250);
  // The wait ends just past 250 ms, at 251 or 252 ms on the fake clock, and each sleep is 1 ms.
  EXPECT_LE(fake_.clock.now, t0 + 252);
  for (uint32_t ms : fake_.clock.sleeps) EXPECT_EQ(ms, 1u);
}

TEST_F(FtdiChannelTest, ReadNeverReportsMoreThanAskedOrAFailedRead) {
  ASSERT_TRUE(channel_.Open());
  uint8_t buffer[8] = {};
  auto waiting = Bytes(5);
  fake_.driver.queue.assign(waiting.begin(), waiting.end());
  fake_.driver.extraReported = 1000;
  // The driver claims 1005 bytes but placed only 5, and the test expects 5.
  EXPECT_EQ(channel_.Read(buffer, sizeof(buffer), 100), 5u);
  fake_.driver.extraReported = 0;
  fake_.driver.queue.assign(waiting.begin(), waiting.end());
  fake_.driver.readStatus = d2xx::FT_IO_ERROR;
  // A read that returns an error status counts as nothing read, even though the bytes were copied.
  EXPECT_EQ(channel_.Read(buffer, sizeof(buffer), 100), 0u);
}

TEST(FtdiChannelUnbound, EveryOperationFailsQuietly) {
  test::TFakeDriverScope fake;
  TDevEntry entry(std::string_view("5"), -1, ckFtdi);
  entry.FtdiHandle = test::kHandle;  // left by somebody: an unbound library never touches it
  // A null table leaves the channel with no functions to call.
  TFtdiChannel channel(nullptr, fake.clock, entry);
  uint8_t buffer[4] = {1, 2, 3, 4};
  uint32_t written = 77;
  EXPECT_FALSE(channel.Open());
  EXPECT_FALSE(channel.Write(buffer, 4, written));
  EXPECT_FALSE(channel.Send(buffer, 4));
  EXPECT_EQ(channel.Read(buffer, 4, 100), 0u);
  channel.Close();
  EXPECT_EQ(entry.FtdiHandle, test::kHandle);
  EXPECT_TRUE(Events().empty());
}

TEST_F(FtdiChannelTest, ClosedHandleFailsWritesAndReads) {
  uint8_t buffer[4] = {};
  uint32_t written = 0;
  // Without an Open no handle is stored, so the write and the read both fail before any driver
  // call.
  EXPECT_FALSE(channel_.Write(buffer, 4, written));
  EXPECT_EQ(channel_.Read(buffer, 4, 100), 0u);
  EXPECT_TRUE(Events().empty());
}

}  // namespace
}  // namespace vlfw
