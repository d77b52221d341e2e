/*
 * Tests ReadSerialNumber and StartBootloader against TFakeComLink, which records each call, the
 * bytes written and the read's time-out and capacity, and hands back a scripted reply. Each
 * exchange runs open, drain, write, read, close, and it closes the link even when the reply is
 * refused. Replies are sealed envelopes from ReplyEnvelope. The request bytes and replies are
 * compared whole, so the length, command byte, status word and CRC are all covered.
 */
#include "protocol/com_requests.h"

#include <gtest/gtest.h>

#include "support/fake_channel.h"

namespace vlfw {
namespace {

using test::SealEnvelope;
using test::TBytes;
using test::TFakeComLink;

const TBytes kSerialRequest = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0B, 0x00, 0x00, 0x0A, 0x17, 0xFF};
const TBytes kStartRequest = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0xEF, 0x60, 0xC9};

// A reply envelope: marker, filler, command byte, four status bytes, payload, CRC.
TBytes ReplyEnvelope(uint8_t command, const TBytes& payload, uint32_t status = 0) {
  // The four bytes from offset 8 are the status word that PutU32 fills. The payload goes at offset
  // 12, and SealEnvelope appends two CRC bytes, so an empty payload gives 14 bytes.
  TBytes body = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, command, 0, 0, 0, 0};
  PutU32(body.data() + 8, status);
  body.insert(body.end(), payload.begin(), payload.end());
  return SealEnvelope(body);
}

const TBytes kSerial = {0x39, 0x30, 0x00, 0x00};  // 12345

TEST(ComRequests, SerialNumberExchange) {
  TFakeComLink link;
  link.Reply = ReplyEnvelope(0x0A, kSerial);
  EXPECT_EQ(ReadSerialNumber(link), 12345);
  EXPECT_EQ(link.Written, kSerialRequest);
  EXPECT_EQ(link.Calls, (std::vector<std::string>{"open", "drain", "write", "read", "close"}));
  // The reply is read with a 2000 ms time-out into a 100-byte buffer.
  EXPECT_EQ(link.ReadTimeoutMs, 2000u);
  EXPECT_EQ(link.ReadCapacity, 100u);
}

TEST(ComRequests, SerialNumberRefusals) {
  TBytes badCrc = ReplyEnvelope(0x0A, kSerial);
  badCrc.back() ^= 0xFF;
  struct TCase {
    const char* Name;
    TBytes Reply;
  };
  // A serial reply must be exactly 18 bytes: 12 of envelope, 4 of serial and 2 of CRC. A 3- or
  // 5-byte payload gives 17 or 19 bytes and is refused, as are a wrong command byte, a nonzero
  // status, a bad CRC and silence.
  const TCase cases[] = {
      {"silence", {}},
      {"bad CRC", badCrc},
      {"17 bytes", ReplyEnvelope(0x0A, {0x39, 0x30, 0x00})},
      {"19 bytes", ReplyEnvelope(0x0A, {0x39, 0x30, 0x00, 0x00, 0x00})},
      {"command byte not 0x0A", ReplyEnvelope(0x0B, kSerial)},
      {"status bytes set", ReplyEnvelope(0x0A, kSerial, 0x01000000)},
  };
  for (const TCase& c : cases) {
    TFakeComLink link;
    link.Reply = c.Reply;
    // A result of 0 means refused.
    EXPECT_EQ(ReadSerialNumber(link), 0) << c.Name;
    // Even a refused reply leaves the link closed.
    EXPECT_EQ(link.Calls.back(), "close") << c.Name;
  }
}

TEST(ComRequests, StartBootloaderExchange) {
  TFakeComLink link;
  link.Reply = ReplyEnvelope(0x00, {});
  EXPECT_TRUE(StartBootloader(link));
  EXPECT_EQ(link.Written, kStartRequest);
  EXPECT_EQ(link.Calls, (std::vector<std::string>{"open", "drain", "write", "read", "close"}));
  EXPECT_EQ(link.ReadTimeoutMs, 2000u);
}

TEST(ComRequests, StartBootloaderReplies) {
  // Sealing these 11 bytes gives a 13-byte envelope, one byte short of the smallest accepted
  // reply.
  TBytes shortValid = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x00, 0, 0, 0};  // 13 bytes sealed
  shortValid = SealEnvelope(shortValid);
  struct TCase {
    const char* Name;
    TBytes Reply;
    bool Started;
  };
  // StartBootloader ignores the command byte and any payload. It needs at least 14 bytes and a
  // zero status.
  const TCase cases[] = {
      {"14 bytes", ReplyEnvelope(0x00, {}), true},
      {"with payload", ReplyEnvelope(0x55, {1, 2}), true},
      {"13-byte envelope", shortValid, false},
      {"status bytes set", ReplyEnvelope(0x00, {}, 0x00000100), false},
      {"silence", {}, false},
  };
  for (const TCase& c : cases) {
    TFakeComLink link;
    link.Reply = c.Reply;
    EXPECT_EQ(StartBootloader(link), c.Started) << c.Name;
  }
}

TEST(ComRequests, LinkFailures) {
  struct TCase {
    const char* Name;
    bool Opens;
    bool Writes;
    std::optional<uint32_t> Written;
    std::vector<std::string> Calls;
  };
  // A failed open stops before the drain. A failed write, or a short one of 5 bytes, skips the
  // read but still closes the link.
  const TCase cases[] = {
      {"does not open", false, true, std::nullopt, {"open"}},
      {"write fails", true, false, std::nullopt, {"open", "drain", "write", "close"}},
      {"short write", true, true, 5u, {"open", "drain", "write", "close"}},
  };
  for (const TCase& c : cases) {
    for (bool serial : {true, false}) {
      TFakeComLink link;
      link.OpenResult = c.Opens;
      link.WriteResult = c.Writes;
      // WrittenOverride makes the link report fewer bytes written than were asked for.
      link.WrittenOverride = c.Written;
      link.Reply = serial ? ReplyEnvelope(0x0A, kSerial) : ReplyEnvelope(0x00, {});
      // Both requests are tested, and neither may succeed.
      const bool ok = serial ? ReadSerialNumber(link) != 0 : StartBootloader(link);
      EXPECT_FALSE(ok) << c.Name;
      EXPECT_EQ(link.Calls, c.Calls) << c.Name;
    }
  }
}

}  // namespace
}  // namespace vlfw
