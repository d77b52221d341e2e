/*
 * Exercises the simulator's serial side in-process: TEnvelopeReader collects request envelopes
 * from chunks of bytes pushed with a time, WrapReply cuts a reply into envelopes, and
 * TSerialDevice passes requests to a TVirtualTracker and hands back reply bytes through OnBytes
 * and TakeOutput.
 */
#include "sim/serial_link.h"

#include <gtest/gtest.h>

#include "protocol/envelope.h"
#include "sim_test_util.h"

namespace vlfw::sim {
namespace {

using test::Bytes;
using test::Frame;

std::vector<uint8_t> Request(uint8_t command, const std::vector<uint8_t>& payload) {
  const auto env = WrapEnvelope(command, payload.data(), payload.size());
  return {env->Bytes.begin(), env->Bytes.begin() + static_cast<ptrdiff_t>(env->Length)};
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(EnvelopeReaderTest, FindsEnvelopesBehindNoiseAndAcrossReads) {
  TEnvelopeReader reader;
  auto good = Request(kEnvData, Bytes("FL_READ_VERSION$"));
  auto badCrc = good;
  // Flipping the low bit of the last CRC byte leaves a well-formed envelope that must be rejected.
  badCrc.back() ^= 1;
  const auto stream = Join({{0x00, 0xFE, 0x13}, badCrc, good, good});
  // The first 20 bytes end inside the bad envelope, which is 26 bytes long, so nothing is complete
  // yet; the rest, pushed later, yields only the two good ones.
  const auto first = reader.Push(stream.data(), 20, 0);
  const auto rest = reader.Push(stream.data() + 20, stream.size() - 20, 1);
  EXPECT_TRUE(first.empty());
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].Command, kEnvData);
  EXPECT_EQ(rest[0].Payload, Bytes("FL_READ_VERSION$"));
  EXPECT_FALSE(reader.Pending());
}

TEST(EnvelopeReaderTest, ManyEnvelopesInOneRead) {
  TEnvelopeReader reader;
  std::vector<std::vector<uint8_t>> parts(7, Request(kEnvData, std::vector<uint8_t>(90, 1)));
  const auto stream = Join(parts);
  // Seven 100-byte envelopes in one 700-byte push all come out.
  EXPECT_EQ(reader.Push(stream.data(), stream.size(), 0).size(), 7u);
}

TEST(EnvelopeReaderTest, AQuietPartialEnvelopeIsDropped) {
  TEnvelopeReader reader;
  const std::vector<uint8_t> partial = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x40, 0x00};  // 64 bytes
  EXPECT_TRUE(reader.Push(partial.data(), partial.size(), 0).empty());
  const auto serial = Request(kEnvReadSerial, {0x0A});
  // Arriving more than kStaleEnvelopeMs after the partial, the new bytes start afresh; were the
  // partial kept, its claimed 64 bytes would swallow this 11-byte request.
  const auto found = reader.Push(serial.data(), serial.size(), kStaleEnvelopeMs + 1);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Command, kEnvReadSerial);
}

TEST(WrapReplyTest, LongRepliesTakeSeveralEnvelopes) {
  for (const size_t size : {0u, 14u, 86u, 87u, 200u}) {
    SCOPED_TRACE(size);
    TSimReply reply{0, std::vector<uint8_t>(size, 0x33), 0xF0, -1};
    const auto wire = WrapReply(reply);
    size_t at = 0;
    size_t payload = 0;
    int envelopes = 0;
    while (at < wire.size()) {
      const size_t length = GetU16(wire.data() + at + 5);
      ASSERT_LE(length, kEnvelopeMax);
      ASSERT_TRUE(CheckEnvelope(wire.data() + at, length));
      EXPECT_EQ(wire[at + 7], 0xF0);
      EXPECT_EQ(GetU32(wire.data() + at + 8), 0u);
      payload += length - 14;
      at += length;
      ++envelopes;
    }
    EXPECT_EQ(payload, size);
    // Each envelope carries at most 86 payload bytes, 14 more for framing: 87 bytes take 2, 200
    // take 3, and an empty reply still takes one.
    EXPECT_EQ(envelopes, size == 0 ? 1 : static_cast<int>((size + 85) / 86));
  }
}

class SerialDeviceTest : public testing::Test {
 protected:
  std::vector<uint8_t> Exchange(const std::vector<uint8_t>& wire) {
    device_.OnBytes(wire.data(), wire.size(), now_);
    return device_.TakeOutput(now_, 0);
  }
  test::TTempDir dir_;
  TSimDevice config_ = [] {
    TSimDevice d;
    d.Channel = scCom;
    d.Serial = "305419896";  // 0x12345678
    d.Mode = smApplication;
    d.ReenumerateMs = 0;
    return d;
  }();
  // tracker_ and device_ are declared after config_ and dir_ and so built from them in that order.
  TVirtualTracker tracker_{config_, dir_.Path()};
  TSerialDevice device_{tracker_};
  uint64_t now_ = 1000;
};

TEST_F(SerialDeviceTest, SerialNumberAndStartRequests) {
  // The loader's fixed serial-number request.
  const std::vector<uint8_t> serial = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0B,
                                       0x00, 0x00, 0x0A, 0x17, 0xFF};
  const auto reply = Exchange(serial);
  ASSERT_EQ(reply.size(), 18u);
  ASSERT_TRUE(CheckEnvelope(reply.data(), reply.size()));
  EXPECT_EQ(reply[5], 18);
  EXPECT_EQ(reply[7], 0x0A);
  EXPECT_EQ(GetU32(reply.data() + 8), 0u);
  EXPECT_EQ(GetU32(reply.data() + 12), 0x12345678u);
  // Start the bootloader: 14 bytes, then the device is in its bootloader.
  const std::vector<uint8_t> start = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0xEF, 0x60, 0xC9};
  const auto started = Exchange(start);
  ASSERT_EQ(started.size(), 14u);
  EXPECT_TRUE(CheckEnvelope(started.data(), started.size()));
  EXPECT_EQ(GetU32(started.data() + 8), 0u);
  // Right after the start the tracker is away, with ReenumerateMs 0; the next exchange finds it
  // back in its bootloader.
  EXPECT_FALSE(tracker_.Present());  // restarting (for no time at all here)
  const auto version = Exchange(Request(kEnvData, Frame(cmdReadFirmwareVersion)));
  EXPECT_EQ(tracker_.Mode(), smBootloader);
  // A 24-byte reply frame inside the 14 bytes of envelope; its code sits at payload offset 4, byte
  // 16.
  ASSERT_EQ(version.size(), 24u + 14u);
  EXPECT_EQ(GetU16(version.data() + 12 + 4), 0x80);
}

TEST_F(SerialDeviceTest, TextCommandsAndSplitFramesTravelInDataEnvelopes) {
  const auto text = Exchange(Request(kEnvData, Bytes("FL_READ_VERSION$")));
  ASSERT_EQ(text.size(), 14u + 11u);
  // A text command gets plain text back, not a frame: 11 bytes between header and CRC.
  EXPECT_EQ(std::string(text.begin() + 12, text.end() - 2), "VLKS-8.50\r\n");
  Exchange(Request(kEnvData, Bytes("START_NRF_BOOT_LOADER")));
  ASSERT_EQ(tracker_.Mode(), smBootloader);
  EXPECT_EQ(GetU16(Exchange(Request(kEnvData, Frame(cmdEraseSectorAlt, 10, 0xA000))).data() + 16),
            0x80);
  // A 526-byte part in envelopes of at most 90 payload bytes: one reply after the last.
  const auto part = Frame(cmdWritePartAlt, 10, 0xA000, std::vector<uint8_t>(512, 7));
  std::vector<uint8_t> reply;
  for (size_t at = 0; at < part.size(); at += kEnvelopeMaxPayload) {
    const size_t n = std::min(kEnvelopeMaxPayload, part.size() - at);
    reply = Exchange(Request(kEnvData, {part.begin() + at, part.begin() + at + n}));
    // Every envelope but the last completes nothing and brings no reply.
    if (at + n < part.size()) {
      EXPECT_TRUE(reply.empty());
    }
  }
  ASSERT_EQ(reply.size(), 28u);
  EXPECT_EQ(GetU16(reply.data() + 16), 0x80);
  EXPECT_EQ(GetU32(reply.data() + 20), 0xA000u);
}

TEST_F(SerialDeviceTest, CorruptionBreaksTheEnvelope) {
  // A fresh tracker and device are built after the fault is set; the fixture's pair was built
  // before it.
  config_.Faults.CorruptByte = 3;
  TVirtualTracker tracker(config_, dir_.Path());
  TSerialDevice device(tracker);
  const auto request = Request(kEnvData, Bytes("FL_READ_VERSION$"));
  device.OnBytes(request.data(), request.size(), now_);
  const auto reply = device.TakeOutput(now_, 0);
  // Still 25 bytes, as a clean text reply would be, yet the CRC check fails.
  ASSERT_EQ(reply.size(), 25u);
  EXPECT_FALSE(CheckEnvelope(reply.data(), reply.size()));
}

}  // namespace
}  // namespace vlfw::sim
