/*
 * Tests TUsbChannel against a fake USB library and a fake clock. They cover opening by id and
 * serial text, with the handle stored in the device entry and the read and write time-outs set.
 * They also cover a close that reaches the library once, a send that must be one whole write, and
 * reads that poll with fixed pauses until bytes come or time runs out.
 */
#include "device/usb_channel.h"

#include <gtest/gtest.h>

#include "fakes.h"

namespace vlfw {
namespace {

using test::Bytes;
using test::Events;

class UsbChannelTest : public testing::Test {
 protected:
  UsbChannelTest() : entry_(std::string_view("-42"), 0x1234, ckUsb) {}
  test::TFakeDriverScope fake_;
  TUsbLibrary lib_ = test::FakeUsbLibrary();
  TDevEntry entry_;
  // Declared last because members are built in declaration order, so fake_, lib_ and entry_ exist
  // before the channel takes them.
  TUsbChannel channel_{&lib_, fake_.clock, entry_};
};

TEST_F(UsbChannelTest, OpensByIdAndSerialTextAndSetsTimeouts) {
  ASSERT_TRUE(channel_.Open());
  EXPECT_EQ(fake_.driver.openedId, 0x1234);
  EXPECT_EQ(fake_.driver.openedSerial, "-42");
  EXPECT_EQ(entry_.UsbHandle, test::kHandle);
  EXPECT_EQ(fake_.driver.timeoutRead, 500u);
  EXPECT_EQ(fake_.driver.timeoutWrite, 200u);
}

TEST_F(UsbChannelTest, FailedOpenLeavesNoHandle) {
  // A nonzero status and a zero status with a null handle are both failures, and neither may leave
  // a handle in the entry.
  for (bool nullHandle : {false, true}) {
    fake_.driver.openStatus = nullHandle ? 0 : 5;
    fake_.driver.openGivesNull = nullHandle;
    EXPECT_FALSE(channel_.Open());
    EXPECT_EQ(entry_.UsbHandle, nullptr);
  }
}

TEST_F(UsbChannelTest, ClosePassesTheHandlesAddressAndClearsIt) {
  ASSERT_TRUE(channel_.Open());
  channel_.Close();
  EXPECT_EQ(fake_.driver.closedHandle, test::kHandle);
  EXPECT_EQ(entry_.UsbHandle, nullptr);
  // With no handle left, a second Close does not reach the library, so the close count stays 1.
  channel_.Close();
  EXPECT_EQ(fake_.driver.closes, 1);
}

TEST_F(UsbChannelTest, SendIsOneWriteTakenWhole) {
  ASSERT_TRUE(channel_.Open());
  auto data = Bytes(130);
  EXPECT_TRUE(channel_.Send(data.data(), 130));
  EXPECT_EQ(Events(), std::vector<std::string>{"write 130"});
  // A short write and a failed write each make Send false.
  fake_.driver.shortWriteAt = 1;
  EXPECT_FALSE(channel_.Send(data.data(), 130));
  fake_.driver.failWriteAt = 2;
  EXPECT_FALSE(channel_.Send(data.data(), 130));
  fake_.driver.failWriteAt = 3;
  uint32_t written = 0;
  EXPECT_FALSE(channel_.Write(data.data(), 130, written));
  EXPECT_EQ(written, 130u);  // the count is what the library reported
}

TEST_F(UsbChannelTest, ReadPollsUntilBytesCome) {
  ASSERT_TRUE(channel_.Open());
  uint64_t t0 = fake_.clock.now;
  // Twenty bytes come 30 ms after opening: the 14-byte buffer takes 14, and Read returns at t0 +
  // 30 without waiting out its 500 ms.
  fake_.driver.arrivals = {{t0 + 30, Bytes(20)}};
  uint8_t buffer[14] = {};
  EXPECT_EQ(channel_.Read(buffer, sizeof(buffer), 500), 14u);
  EXPECT_EQ(fake_.clock.now, t0 + 30);
  for (uint32_t ms : fake_.clock.sleeps) EXPECT_EQ(ms, TUsbChannel::kPollPauseMs);
}

TEST_F(UsbChannelTest, ReadTimesOutAndClampsReportedCounts) {
  ASSERT_TRUE(channel_.Open());
  uint64_t t0 = fake_.clock.now;
  uint8_t buffer[8] = {};
  EXPECT_EQ(channel_.Read(buffer, sizeof(buffer), 100), 0u);
  // With nothing arriving, the clock moves past the whole 100 ms time-out before Read gives 0.
  EXPECT_GT(fake_.clock.now, t0 + 100);
  fake_.driver.queue.assign(3, 0xAB);
  // The library reports far more than the 3 queued bytes, and Read clamps the count to the
  // buffer's 8.
  fake_.driver.extraReported = 1 << 20;
  EXPECT_EQ(channel_.Read(buffer, sizeof(buffer), 100), sizeof(buffer));
}

// A null library makes each call fail without reaching the driver, so no event is recorded.
TEST(UsbChannelUnbound, EveryOperationFailsQuietly) {
  test::TFakeDriverScope fake;
  TDevEntry entry(std::string_view("5"), 1, ckUsb);
  TUsbChannel channel(nullptr, fake.clock, entry);
  uint8_t buffer[4] = {};
  uint32_t written = 0;
  EXPECT_FALSE(channel.Open());
  EXPECT_FALSE(channel.Write(buffer, 4, written));
  EXPECT_FALSE(channel.Send(buffer, 4));
  EXPECT_EQ(channel.Read(buffer, 4, 100), 0u);
  channel.Close();
  EXPECT_TRUE(Events().empty());
}

}  // namespace
}  // namespace vlfw
