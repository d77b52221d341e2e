/*
 * Tests how TChannelHub routes a device entry and what the channel it returns does once opened.
 * The fixture copies fake FTDI and USB function tables into the hub and points the options at the
 * slave side of a pseudo-terminal, which stands in for the COM line. The route depends on the
 * entry's kind and on options_.NeedComPort, so tests set that flag before they create and open a
 * channel. They then check the fake driver's records, Events() or the envelopes read back from the
 * pty.
 */
#include "device/channels.h"

#include <gtest/gtest.h>

#include <thread>

#include "com_wire.h"
#include "device/options.h"
#include "fakes.h"

namespace vlfw {
namespace {

using test::Bytes;
using test::Events;

class ChannelHubTest : public testing::Test {
 protected:
  ChannelHubTest() {
    // The hub owns these table copies, but the functions in them act on whichever TFakeDriver
    // fake_ installed.
    auto ftdi = std::make_unique<TFtdiLibrary>(test::FakeFtdiLibrary());
    auto usb = std::make_unique<TUsbLibrary>(test::FakeUsbLibrary());
    hub_.SetFtdiLibrary(std::move(ftdi));
    hub_.SetUsbLibrary(std::move(usb));
    options_.SetComPort(pty_.SlavePath());
  }
  test::TFakeDriverScope fake_;
  test::TPtyPair pty_;
  TOptions options_;
  // Declared after fake_, pty_ and options_, so the clock and options it takes already exist when
  // it is built.
  TChannelHub hub_{options_, fake_.clock};
};

TEST_F(ChannelHubTest, OpenChoosesByKindOutsideComMode) {
  struct TCase {
    TChannelKind kind;
    const char* expectedEvent;  // the FTDI fake logs its open; the USB fake does not
    bool usbOpened;
  };
  // With NeedComPort false, ckCom goes through USB like ckUsb, so it also expects a USB handle;
  // every kind passes the serial text "31" to the driver.
  for (TCase c : {TCase{ckFtdi, "open 31 flags 1", false}, TCase{ckUsb, nullptr, true},
                  TCase{ckCom, nullptr, true}}) {
    Events().clear();
    fake_.driver.openedSerial.clear();
    TDevEntry entry(std::string_view("31"), 4, c.kind);
    auto channel = hub_.ChannelFor(entry);
    ASSERT_TRUE(channel->Open()) << c.kind;
    EXPECT_EQ(Events(), c.expectedEvent ? std::vector<std::string>{c.expectedEvent}
                                        : std::vector<std::string>{})
        << c.kind;
    EXPECT_EQ(entry.UsbHandle != nullptr, c.usbOpened) << c.kind;
    EXPECT_EQ(fake_.driver.openedSerial, "31");
    channel->Close();
    // Close is expected to clear both handle fields, whichever one the open set.
    EXPECT_EQ(entry.FtdiHandle, nullptr);
    EXPECT_EQ(entry.UsbHandle, nullptr);
  }
  EXPECT_FALSE(hub_.ComPort().IsOpen());
}

TEST_F(ChannelHubTest, ComModeOpensThePortWhateverTheEntrySays) {
  ASSERT_TRUE(pty_.Ok());
  options_.NeedComPort = true;
  TDevEntry entry;  // the blank record of a probe: kind ckFtdi
  auto channel = hub_.ChannelFor(entry);
  ASSERT_TRUE(channel->Open());
  EXPECT_TRUE(hub_.ComPort().IsOpen());
  EXPECT_TRUE(Events().empty());
  auto frame = Bytes(130);
  ASSERT_TRUE(channel->Send(frame.data(), 130));  // pieces of 90, not FTDI chunks of 64
  // 90 payload bytes plus 10 bytes of framing make 100; the remaining 40 make 50.
  EXPECT_EQ(test::ReadRequestEnvelope(pty_).size(), 100u);
  EXPECT_EQ(test::ReadRequestEnvelope(pty_).size(), 50u);
  uint32_t written = 0;
  ASSERT_TRUE(channel->Write(frame.data(), 14, written));
  EXPECT_EQ(written, 14u);
  EXPECT_EQ(test::ReadRequestEnvelope(pty_).size(), 24u);
  auto reply = Bytes(14, 0x80);
  pty_.Write(test::ReplyEnvelope(reply));
  uint8_t buffer[64] = {};
  // The read returns the 14 payload bytes of the reply, not the whole envelope.
  EXPECT_EQ(channel->Read(buffer, sizeof(buffer), 2000), 14u);
  channel->Close();
  EXPECT_FALSE(hub_.ComPort().IsOpen());
}

// The route is fixed at open: an open COM port does not pull another device's I/O onto it.
TEST_F(ChannelHubTest, IoFollowsTheRouteTheOpenChose) {
  ASSERT_TRUE(pty_.Ok());
  options_.NeedComPort = true;
  // Opened while NeedComPort is true, so this channel stays on the COM port after the flag is
  // cleared below.
  TDevEntry comDevice(77, ckCom);
  auto comChannel = hub_.ChannelFor(comDevice);
  ASSERT_TRUE(comChannel->Open());

  options_.NeedComPort = false;
  TDevEntry ftdiDevice(std::string_view("12"), -1, ckFtdi);
  auto ftdiChannel = hub_.ChannelFor(ftdiDevice);
  auto data = Bytes(130);
  uint32_t written = 0;
  EXPECT_FALSE(ftdiChannel->Write(data.data(), 10, written));  // not open: not the COM port
  EXPECT_TRUE(fake_.driver.writes.empty());
  ASSERT_TRUE(ftdiChannel->Open());
  ASSERT_TRUE(ftdiChannel->Send(data.data(), 130));
  EXPECT_EQ(fake_.driver.writes.size(), 3u);  // 64, 64, 2
  // One 1 ms pause between chunks and none after the last, so three chunks give two sleeps.
  EXPECT_EQ(fake_.clock.sleeps, (std::vector<uint32_t>{1, 1}));

  ASSERT_TRUE(comChannel->Write(data.data(), 5, written));  // still the COM port
  // 5 payload bytes become a 15-byte envelope, and the FTDI write count stays at 3.
  EXPECT_EQ(test::ReadRequestEnvelope(pty_).size(), 15u);
  EXPECT_EQ(fake_.driver.writes.size(), 3u);

  ftdiChannel->Close();
  EXPECT_TRUE(hub_.ComPort().IsOpen());
  comChannel->Close();
  EXPECT_FALSE(hub_.ComPort().IsOpen());
}

TEST_F(ChannelHubTest, ASecondOpenKeepsTheOpenChannel) {
  TDevEntry entry(std::string_view("8"), -1, ckFtdi);
  auto channel = hub_.ChannelFor(entry);
  ASSERT_TRUE(channel->Open());
  EXPECT_TRUE(channel->Open());
  EXPECT_EQ(Events(), std::vector<std::string>{"open 8 flags 1"});
}

TEST_F(ChannelHubTest, DroppingAnOpenChannelClosesIt) {
  ASSERT_TRUE(pty_.Ok());
  TDevEntry ftdiDevice(std::string_view("8"), -1, ckFtdi);
  // The returned channel is a temporary that is destroyed at the end of this statement, so its
  // open is undone at once.
  hub_.ChannelFor(ftdiDevice)->Open();
  EXPECT_EQ(ftdiDevice.FtdiHandle, nullptr);
  EXPECT_EQ(fake_.driver.closes, 1);

  options_.NeedComPort = true;
  TDevEntry comDevice(5, ckCom);
  std::unique_ptr<IChannel> opened;
  // Created and opened on another thread, so that thread becomes the port's owner.
  std::thread worker([&] {
    opened = hub_.ChannelFor(comDevice);
    EXPECT_TRUE(opened->Open());
  });
  worker.join();
  EXPECT_TRUE(hub_.ComPort().IsOpen());
  opened.reset();  // dropped on another thread than the one that opened it
  EXPECT_FALSE(hub_.ComPort().IsOpen());
  EXPECT_TRUE(hub_.ComPort().Open());  // free for the next owner
  hub_.ComPort().Close();
}

TEST_F(ChannelHubTest, FailedComOpenLeavesNothingOpen) {
  options_.NeedComPort = true;
  options_.SetComPort("");
  TDevEntry entry(5, ckCom);
  auto channel = hub_.ChannelFor(entry);
  EXPECT_FALSE(channel->Open());
  uint8_t buffer[4] = {};
  uint32_t written = 0;
  EXPECT_FALSE(channel->Write(buffer, 4, written));
  EXPECT_EQ(channel->Read(buffer, 4, 10), 0u);
  channel->Close();
  // No FTDI event at all: the failed COM open did not fall back to another route.
  EXPECT_TRUE(Events().empty());
}

TEST(ChannelHubUnbound, LibrariesMissingFailQuietly) {
  test::TFakeDriverScope fake;
  TOptions options;
  TChannelHub hub(options, fake.clock);
  EXPECT_EQ(hub.Ftdi(), nullptr);
  EXPECT_EQ(hub.Usb(), nullptr);
  for (TChannelKind kind : {ckFtdi, ckUsb}) {
    TDevEntry entry(std::string_view("1"), 1, kind);
    auto channel = hub.ChannelFor(entry);
    uint8_t buffer[4] = {};
    // Without a table the channel cannot open, and each call reports failure or zero bytes without
    // reaching a driver.
    EXPECT_FALSE(channel->Open());
    EXPECT_FALSE(channel->Send(buffer, 4));
    EXPECT_EQ(channel->Read(buffer, 4, 10), 0u);
    channel->Close();
  }
}

}  // namespace
}  // namespace vlfw
