/*
 * Drives TComPort against a pseudo-terminal whose other end plays the tracker. The tests cover the
 * size limits of raw and enveloped writes, how Send splits a frame into envelopes, which replies a
 * read accepts, and who may use or close the port. Requests are read back with ReadRequestEnvelope
 * and replies are built with ReplyEnvelope, so each check is on the bytes on the wire. Ownership
 * is keyed by thread id: SetUp opens the port from the test thread, whose id me_ passes to the
 * ...For calls. An Open from another thread waits until the owner closes.
 */
#include "device/com_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "com_wire.h"
#include "device/options.h"
#include "fakes.h"

namespace vlfw {
namespace {

using test::Bytes;
using test::ReadRequestEnvelope;
using test::ReplyEnvelope;

// Used where a read is expected to return nothing, so each failing read costs only this long.
constexpr uint32_t kShortTimeoutMs = 150;

class ComPortTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test starts with the port open and owned by the test thread.
    ASSERT_TRUE(pty_.Ok());
    options_.SetComPort(pty_.SlavePath());
    ASSERT_TRUE(port_.Open());
  }
  uint32_t Read(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs, bool raw) {
    return port_.ReadFor(me_, buffer, capacity, timeoutMs, raw);
  }

  test::TPtyPair pty_;
  TOptions options_;
  // Built from options_, so options_ must be declared first.
  TComPort port_{options_, SystemClock()};
  // Matches the thread that ran Open in SetUp, which makes it the owner the ...For calls name.
  TComPort::TOwner me_ = std::this_thread::get_id();
};

TEST_F(ComPortTest, RawWritesUpToOneHundredBytes) {
  auto tooLong = std::vector<uint8_t>(101, 0xAA);
  uint32_t written = 77;
  // One byte over the 100-byte limit is refused before anything is sent.
  EXPECT_FALSE(port_.WriteRaw(tooLong.data(), 101, written));
  // A refused write leaves the caller's count as it was.
  EXPECT_EQ(written, 77u);
  auto data = Bytes(100, 1);
  EXPECT_TRUE(port_.WriteRaw(data.data(), 100, written));
  EXPECT_EQ(written, 100u);
  EXPECT_EQ(pty_.Read(100), data);  // nothing of the refused write came first
}

TEST_F(ComPortTest, WritesUpToNinetyBytesInOneEnvelope) {
  auto tooLong = std::vector<uint8_t>(91, 0xAA);
  uint32_t written = 77;
  // 91 bytes do not fit one envelope, so WriteFor refuses them instead of splitting them.
  EXPECT_FALSE(port_.WriteFor(me_, tooLong.data(), 91, written, false));
  EXPECT_EQ(written, 77u);
  auto data = Bytes(90, 1);
  EXPECT_TRUE(port_.WriteFor(me_, data.data(), 90, written, false));
  EXPECT_EQ(written, 90u);
  auto wire = pty_.Read(100);
  // 90 payload bytes plus 8 header bytes and 2 CRC bytes make the 100-byte envelope.
  ASSERT_EQ(wire.size(), 100u);
  auto expected = WrapEnvelope(kEnvData, data.data(), data.size());
  EXPECT_TRUE(std::equal(wire.begin(), wire.end(), expected->Bytes.begin()));
  // Offset 7 holds the envelope's command byte.
  EXPECT_EQ(wire[7], 0xF0);
}

TEST_F(ComPortTest, EnvelopeOnlyRequestsGoOutAsBuilt) {
  const uint8_t serialRequestPayload = 0x0A;
  auto serialRequest = WrapEnvelope(kEnvReadSerial, &serialRequestPayload, 1);
  auto startRequest = WrapEnvelope(kEnvStartBootloader, nullptr, 0);
  uint32_t written = 0;
  // WriteRaw sends the built envelopes unchanged: 10 bytes of framing plus a one-byte payload,
  // then 10 bytes with no payload.
  ASSERT_TRUE(port_.WriteRaw(serialRequest->Bytes.data(), 11, written));
  ASSERT_TRUE(port_.WriteRaw(startRequest->Bytes.data(), 10, written));
  EXPECT_EQ(pty_.Read(11), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0B, 0x00, 0x00,
                                                 0x0A, 0x17, 0xFF}));
  EXPECT_EQ(pty_.Read(10),
            (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0xEF, 0x60, 0xC9}));
}

TEST_F(ComPortTest, SendCarriesLongFramesInPiecesOfNinetyBytes) {
  struct TCase {
    uint32_t count;
    std::vector<size_t> envelopeLengths;
  };
  // Each count splits into payloads of at most 90 bytes, each framed with 10 more. For example,
  // 526 = 5 × 90 + 76 gives five 100-byte envelopes and one of 86, and 14 gives a single 24.
  const TCase cases[] = {
      {526, {100, 100, 100, 100, 100, 86}},
      {142, {100, 62}},
      {91, {100, 11}},
      {90, {100}},
      {14, {24}},
  };
  for (const auto& c : cases) {
    auto frame = Bytes(c.count, 3);
    ASSERT_TRUE(port_.SendFor(me_, frame.data(), c.count)) << c.count;
    std::vector<uint8_t> joined;
    for (size_t length : c.envelopeLengths) {
      auto envelope = ReadRequestEnvelope(pty_);
      ASSERT_EQ(envelope.size(), length) << c.count;
      ASSERT_TRUE(CheckEnvelope(envelope.data(), envelope.size())) << c.count;
      EXPECT_EQ(envelope[7], kEnvData);
      // The payload sits between the 8 header bytes and the 2 CRC bytes; joined again, it must
      // equal the frame, so no byte is lost or reordered across pieces.
      joined.insert(joined.end(), envelope.begin() + 8, envelope.end() - 2);
    }
    EXPECT_EQ(joined, frame) << c.count;
  }
}

TEST_F(ComPortTest, FinishingFrameTravelsInItsKnownEnvelope) {
  const std::vector<uint8_t> finish = {0x0E, 0x00, 0x0E, 0x00, 0x0B, 0x00, 0x0A,
                                       0x00, 0x00, 0x00, 0x00, 0x00, 0x31, 0x00};
  // A 14-byte frame fits one envelope, and the expected wire is all 24 bytes, CRC included.
  ASSERT_TRUE(port_.SendFor(me_, finish.data(), 14));
  EXPECT_EQ(pty_.Read(24), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x18, 0x00, 0xF0,
                                                 0x0E, 0x00, 0x0E, 0x00, 0x0B, 0x00, 0x0A, 0x00,
                                                 0x00, 0x00, 0x00, 0x00, 0x31, 0x00, 0x28, 0x19}));
}

TEST_F(ComPortTest, ReadDeliversThePayloadOrTheWholeEnvelope) {
  auto payload = Bytes(20, 0x40);
  auto envelope = ReplyEnvelope(payload);
  uint8_t buffer[128] = {};

  pty_.Write(envelope);
  // With raw false, only the 20 payload bytes after the 12-byte reply header are copied.
  ASSERT_EQ(Read(buffer, sizeof(buffer), 2000, false), 20u);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), buffer));

  pty_.Write(envelope);
  // With raw true, the whole 34-byte envelope is copied: 12 header bytes, 20 payload bytes and 2
  // CRC bytes.
  ASSERT_EQ(Read(buffer, sizeof(buffer), 2000, true), envelope.size());
  EXPECT_TRUE(std::equal(envelope.begin(), envelope.end(), buffer));

  pty_.Write(envelope);
  ASSERT_EQ(Read(buffer, 5, 2000, false), 5u);  // at most the capacity
  EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + 5, buffer));
}

TEST_F(ComPortTest, ReadCollectsAnEnvelopeThatArrivesInPieces) {
  auto payload = Bytes(30, 0x10);
  auto envelope = ReplyEnvelope(payload);
  // The reply is split after 9 bytes, before the header is complete, so the read must keep
  // collecting until the whole envelope is in.
  std::thread device([&] {
    pty_.Write(std::vector<uint8_t>(envelope.begin(), envelope.begin() + 9));
    pty_.Write(std::vector<uint8_t>(envelope.begin() + 9, envelope.end()));
  });
  uint8_t buffer[64] = {};
  EXPECT_EQ(Read(buffer, sizeof(buffer), 5000, false), 30u);
  device.join();
}

// Each case on a fresh line: whatever is held must never make up one valid envelope.
TEST(ComPortRead, RefusesWhatIsNotExactlyOneValidEnvelope) {
  auto good = ReplyEnvelope(Bytes(16));
  // Each variant below breaks one property of the good reply: a flipped CRC bit, a length field
  // one too large, a second envelope appended, two stray bytes in front, or a first byte that is
  // not FE.
  auto badCrc = good;
  badCrc.back() ^= 0x01;
  auto longField = good;
  longField[5] += 1;
  auto twice = good;
  twice.insert(twice.end(), good.begin(), good.end());
  auto stray = std::vector<uint8_t>{0x00, 0x13};
  stray.insert(stray.end(), good.begin(), good.end());
  auto badMarker = good;
  badMarker[0] = 0xFD;
  struct TCase {
    const char* what;
    std::vector<uint8_t> wire;
    bool raw;
    uint32_t expected;
  };
  // An empty-payload reply is refused when the payload is asked for, but it is delivered whole, 14
  // bytes, when raw. A 10-byte envelope is shorter than those 14 and is refused even raw.
  const TCase cases[] = {
      {"stray bytes first", stray, false, 0},
      {"two envelopes", twice, false, 0},
      {"bad CRC", badCrc, true, 0},
      {"length field one too large", longField, true, 0},
      {"bad marker", badMarker, true, 0},
      {"empty payload", ReplyEnvelope({}), false, 0},
      {"empty payload, raw", ReplyEnvelope({}), true, 14},
      {"short envelope, raw", {0xFE, 0, 0, 0, 0, 10, 0, 0, 0x29, 0xB1}, true, 0},
  };
  for (const auto& c : cases) {
    // A fresh pseudo-terminal and port for each case, so bytes left by a refused read cannot reach
    // the next case.
    test::TPtyPair pty;
    ASSERT_TRUE(pty.Ok());
    TOptions options;
    options.SetComPort(pty.SlavePath());
    TComPort port(options, SystemClock());
    ASSERT_TRUE(port.Open());
    pty.Write(c.wire);
    uint8_t buffer[128];
    // Raw cases use ReadRaw, which takes no owner; the others use ReadFor with this thread's id.
    uint32_t got = c.raw ? port.ReadRaw(buffer, sizeof(buffer), kShortTimeoutMs)
                         : port.ReadFor(std::this_thread::get_id(), buffer, sizeof(buffer),
                                        kShortTimeoutMs, false);
    EXPECT_EQ(got, c.expected) << c.what;
  }
}

TEST_F(ComPortTest, AFullBufferWithoutAnEnvelopeStopsReading) {
  auto payload = Bytes(8, 0x55);
  // 100 bytes of 0x11, none of them the FE marker, are written ahead of the envelope.
  auto wire = std::vector<uint8_t>(100, 0x11);
  auto envelope = ReplyEnvelope(payload);
  wire.insert(wire.end(), envelope.begin(), envelope.end());
  pty_.Write(wire);
  uint8_t buffer[128] = {};
  // The test expects the read to return 0 after holding those 100 bytes, instead of scanning on to
  // the envelope.
  EXPECT_EQ(Read(buffer, sizeof(buffer), kShortTimeoutMs, false), 0u);
  // The envelope behind the first 100 bytes was left on the line for the next read.
  ASSERT_EQ(Read(buffer, sizeof(buffer), 2000, false), 8u);
  EXPECT_TRUE(std::equal(payload.begin(), payload.end(), buffer));
}

TEST_F(ComPortTest, WriteThatFallsShortReportsNothingWritten) {
  // Nobody reads the device side, so the line fills up and a write finally times out.
  auto data = Bytes(90);
  uint32_t written = 0;
  bool ok = true;
  // Up to 100000 writes of 90 bytes each; with nobody reading the device side, the pty fills and
  // one write fails.
  for (int i = 0; i < 100000 && ok; ++i) ok = port_.WriteFor(me_, data.data(), 90, written, false);
  EXPECT_FALSE(ok);
  // Each earlier success set written to 90, so 0 here shows that the failing write reset the count
  // instead of reporting a partial length.
  EXPECT_EQ(written, 0u);
}

TEST(ComPortOpen, FailsWithoutAPortOrWhenAnotherProgramHoldsIt) {
  TOptions options;
  TComPort port(options, SystemClock());
  EXPECT_FALSE(port.Open());  // empty port list: the bare prefix does not open
  options.SetComPort("/nonexistent/ttyUSB9");
  // A path that does not exist fails as well.
  EXPECT_FALSE(port.Open());

  test::TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  options.SetComPort(pty.SlavePath());
  TSerialPort other;
  // Another serial port object holds the slave, so TComPort's open must fail and leave it closed;
  // once that object lets go, the same open succeeds.
  ASSERT_TRUE(other.Open(pty.SlavePath()));
  EXPECT_FALSE(port.Open());
  EXPECT_FALSE(port.IsOpen());
  other.Close();
  EXPECT_TRUE(port.Open());
}

TEST_F(ComPortTest, TheOwnerKeepsThePortUntilItCloses) {
  std::atomic<bool> opened{false};
  std::atomic<bool> release{false};
  std::thread other([&] {
    // Blocks while the test thread owns the port and returns only after that owner closes it.
    if (!port_.Open()) return;
    opened = true;
    while (!release) std::this_thread::yield();
    port_.Close();
  });
  // Wait (event, with a safety net) until the other thread is blocked in its open.
  for (int i = 0; i < 100000000 && port_.Waiting() == 0; ++i) std::this_thread::yield();
  // Exactly one open is waiting, and it has not gone through yet.
  ASSERT_EQ(port_.Waiting(), 1);
  EXPECT_FALSE(opened);

  port_.CloseIfIdle();  // the end of a scan does not close an owned port
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_TRUE(port_.Open());  // the owner's own open confirms the open port
  uint32_t written = 0;
  // WriteFor on behalf of the waiting thread is refused, because that thread does not own the
  // port.
  EXPECT_FALSE(port_.WriteFor(other.get_id(), Bytes(4).data(), 4, written, true));
  port_.CloseFor(other.get_id());  // nor can a non-owner close it
  EXPECT_TRUE(port_.IsOpen());
  auto data = Bytes(4, 9);
  // WriteRaw takes no owner argument; it succeeds here because the calling thread owns the port,
  // and it fails below once it does not.
  EXPECT_TRUE(port_.WriteRaw(data.data(), 4, written));
  EXPECT_EQ(pty_.Read(4), data);

  // Closing hands the port straight to the waiting open, so it stays open under a new owner.
  port_.Close();
  while (!opened) std::this_thread::yield();  // the waiting open goes through now
  EXPECT_TRUE(port_.IsOpen());
  EXPECT_FALSE(port_.WriteRaw(data.data(), 4, written));  // it is not ours any more
  release = true;
  other.join();
  EXPECT_FALSE(port_.IsOpen());
  port_.CloseIfIdle();
  // CloseIfIdle on a port that is already closed changes nothing.
  EXPECT_FALSE(port_.IsOpen());
}

}  // namespace
}  // namespace vlfw
