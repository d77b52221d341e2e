/*
 * Pins down the byte layout of loader request frames and of the envelope that carries them, by
 * building both and comparing against exact bytes. BuildRequest and BuildRequestInto produce a
 * 14-byte little-endian header followed by the payload, with a word checksum at offset 12.
 * WrapEnvelope surrounds a command and its payload with a marker, a length field at offset 5 and a
 * trailing Crc16Ccitt. CheckEnvelope validates a whole envelope, and EnvelopeBytesToCome tells a
 * reader how many more bytes to ask for while one is still arriving.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "protocol/envelope.h"
#include "protocol/frame.h"
#include "support/fake_channel.h"

namespace vlfw {
namespace {

using test::SealEnvelope;
using test::TBytes;

const TBytes kFinishFrame = {0x0E, 0x00, 0x0E, 0x00, 0x0B, 0x00, 0x0A,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x31, 0x00};

// Returns an empty vector when WrapEnvelope refuses the payload, so a comparison with expected
// bytes fails visibly; otherwise it copies only the Length bytes actually used from the envelope's
// buffer.
TBytes Wrapped(uint8_t command, const TBytes& payload) {
  const auto env = WrapEnvelope(command, payload.data(), payload.size());
  if (!env) return {};
  return TBytes(env->Bytes.begin(), env->Bytes.begin() + env->Length);
}

TEST(Crc16Ccitt, CheckValue) {
  // Matching this result fixes polynomial, initial value and bit order together, since changing
  // any one of them changes the CRC of these nine digits.
  constexpr std::string_view kDigits = "123456789";
  EXPECT_EQ(Crc16Ccitt(reinterpret_cast<const uint8_t*>(kDigits.data()), kDigits.size()), 0x29B1);
}

TEST(Frame, FinishingRequestBytes) {
  // A request without payload must reproduce kFinishFrame byte for byte, checksum included.
  EXPECT_EQ(BuildRequest(cmdFinishUpdate, kNoSector, 0, nullptr, 0), kFinishFrame);
}

TEST(Frame, OddPayloadAddsLastByteAsLowByte) {
  constexpr std::string_view kText = "VLKS-9.10";  // 23-byte frame
  const TBytes frame = BuildRequest(cmdCheckCompatibility, kNoSector, 0,
                                    reinterpret_cast<const uint8_t*>(kText.data()), kText.size());
  // Nine payload bytes behind the 14-byte header give 23, and the length field read at offset 0
  // must agree.
  ASSERT_EQ(frame.size(), 23u);
  EXPECT_EQ(GetU16(frame.data()), 23);
  // The last payload byte '0' (0x30) counts as 0x0030; as a high byte it would count 0x3000, which
  // is 0x2FD0 more and turns 0x0A6A into 0x3A3A.
  EXPECT_EQ(GetU16(frame.data() + 12), 0x0A6A);  // 0x3A3A if the odd byte were taken as high
  EXPECT_EQ(TBytes(frame.begin() + 14, frame.end()), test::TextBytes(kText));
}

TEST(Frame, SectorAndAddressLittleEndian) {
  const TBytes frame = BuildRequest(cmdEraseSectorAlt, 0x0102, 0x08020000, nullptr, 0);
  const TFrameHeader h = ReadHeader(frame.data());
  EXPECT_EQ(h.Length, 14);
  EXPECT_EQ(h.HeaderSize, 14);
  EXPECT_EQ(h.Code, cmdEraseSectorAlt);
  EXPECT_EQ(h.Sector, 0x0102);
  EXPECT_EQ(h.Address, 0x08020000u);
  // Sector 0x0102 puts 0x02 at offset 6 and address 0x08020000 puts 0x02 and 0x08 at offsets 10
  // and 11, so both fields are stored low byte first.
  EXPECT_EQ(frame[6], 0x02);
  EXPECT_EQ(frame[10], 0x02);
  EXPECT_EQ(frame[11], 0x08);
}

TEST(Frame, RefusesWhatItCannotDescribe) {
  // One byte more than fits behind the header makes BuildRequest return an empty frame; one byte
  // less fills the frame to exactly kFrameMax.
  const TBytes big(kFrameMax - kFrameHeaderSize + 1, 0x55);
  EXPECT_TRUE(BuildRequest(cmdCheckCompatibility, kNoSector, 0, big.data(), big.size()).empty());
  EXPECT_EQ(BuildRequest(cmdCheckCompatibility, kNoSector, 0, big.data(), big.size() - 1).size(),
            kFrameMax);

  // 20 bytes hold the 14-byte header plus at most 6 payload bytes: with 7, BuildRequestInto
  // returns 0 and leaves the buffer untouched; with 6, it returns 20.
  uint8_t out[20] = {};
  EXPECT_EQ(BuildRequestInto(out, sizeof out, cmdWritePart, 1, 0, big.data(), 7), 0u);
  EXPECT_EQ(out[0], 0);  // nothing written
  EXPECT_EQ(BuildRequestInto(out, sizeof out, cmdWritePart, 1, 0, big.data(), 6), 20u);
}

TEST(Envelope, FinishingFrameOnComPort) {
  const TBytes expected = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x18, 0x00, 0xF0, 0x0E, 0x00, 0x0E, 0x00,
                           0x0B, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x31, 0x00, 0x28, 0x19};
  // The 14-byte frame grows to 24 bytes, so an envelope adds ten bytes to whatever it carries.
  EXPECT_EQ(Wrapped(kEnvData, kFinishFrame), expected);
  // Success is reported as kReplyPayloadOffset; refusals elsewhere are tested as false, so a
  // refusal must be zero.
  EXPECT_EQ(CheckEnvelope(expected.data(), expected.size()), kReplyPayloadOffset);
}

TEST(Envelope, EnvelopeOnlyRequests) {
  EXPECT_EQ(Wrapped(kEnvReadSerial, {0x0A}),
            (TBytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0B, 0x00, 0x00, 0x0A, 0x17, 0xFF}));
  EXPECT_EQ(Wrapped(kEnvStartBootloader, {}),
            (TBytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x0A, 0x00, 0xEF, 0x60, 0xC9}));
}

TEST(Envelope, SizeLimit) {
  const TBytes payload90(90, 0x41);
  // With ten bytes of overhead, 90 payload bytes make 100, the largest envelope accepted; 91 make
  // WrapEnvelope fail.
  const TBytes wrapped = Wrapped(kEnvData, payload90);
  ASSERT_EQ(wrapped.size(), 100u);
  EXPECT_EQ(GetU16(wrapped.data() + 5), 100);
  EXPECT_TRUE(CheckEnvelope(wrapped.data(), wrapped.size()));
  const TBytes payload91(91, 0x41);
  EXPECT_FALSE(WrapEnvelope(kEnvData, payload91.data(), payload91.size()));
}

// A sealed reply envelope of `size` bytes (marker, filler, length, CRC).
TBytes ReplyEnvelope(size_t size) {
  // Bytes 5 and 6 stay zero for SealEnvelope to fill; later bytes hold their own index. size must
  // be at least 7 so indexes 0 to 4 exist.
  TBytes body(size - 2, 0x00);
  body[0] = 0xFE;
  for (size_t i = 1; i < 5; ++i) body[i] = 0xFF;
  for (size_t i = 7; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i);
  return SealEnvelope(body);
}

TEST(Envelope, ShortValidEnvelopes) {
  // Ten bytes is the smallest envelope, so this covers the minimum and a few sizes past it.
  for (size_t size = 10; size <= 15; ++size) {
    const TBytes env = ReplyEnvelope(size);
    EXPECT_EQ(CheckEnvelope(env.data(), env.size()), kReplyPayloadOffset) << size;
  }
}

TEST(Envelope, Refusals) {
  const TBytes good = ReplyEnvelope(24);
  struct TCase {
    const char* Name;
    TBytes Bytes;
  };
  // Each case alters one thing in a valid 24-byte envelope. Only this one gets a recomputed CRC,
  // so here the CRC is not what refuses it.
  TBytes lengthPlusOne = good;
  PutU16(lengthPlusOne.data() + 5, 25);
  const uint16_t crc = Crc16Ccitt(lengthPlusOne.data(), lengthPlusOne.size() - 2);
  PutU16(lengthPlusOne.data() + 22, crc);  // CRC made to match: still refused
  TBytes lengthMinusOne = good;
  PutU16(lengthMinusOne.data() + 5, 23);
  TBytes badCrc = good;
  badCrc[23] ^= 0x01;
  TBytes badMarker = good;
  badMarker[0] = 0xFD;
  // Nine bytes with a length field of 9 sit one below the ten-byte minimum.
  TBytes nine = test::Prefix(ReplyEnvelope(10), 9);
  PutU16(nine.data() + 5, 9);
  const TCase cases[] = {
      {"length field one larger", lengthPlusOne},
      {"length field one smaller", lengthMinusOne},
      {"bad CRC", badCrc},
      {"bad marker", badMarker},
      {"nine bytes", nine},
      {"empty", {}},
  };
  for (const TCase& c : cases) {
    EXPECT_FALSE(CheckEnvelope(c.Bytes.data(), c.Bytes.size())) << c.Name;
  }
}

// A reader asks for the length field first, then for the rest of the envelope and no more; bytes
// that cannot start an envelope of that length leave it the whole room.
TEST(Envelope, BytesStillToCome) {
  const TBytes env = ReplyEnvelope(24);
  TBytes badMarker = env;
  badMarker[0] = 0x00;
  TBytes tooLong = env;
  PutU16(tooLong.data() + 5, 200);
  TBytes tooShort = env;
  PutU16(tooShort.data() + 5, 6);
  struct TCase {
    const char* Name;
    const TBytes& Bytes;
    size_t Held;
    size_t Room;
    size_t Expected;
  };
  // Held plus Room is 100 in every row but "little room". With nothing held the reader needs 7
  // bytes to get past the length field; with 7 held it needs 24 - 7 = 17. With 3 held and room 2
  // it gets 2, not the 4 missing. A complete envelope, a bad marker, a length of 200 or a length
  // of 6 below the 7 bytes held all return the whole room.
  const TCase cases[] = {
      {"nothing held", env, 0, 100, 7},
      {"part of the length field", env, 6, 94, 1},
      {"length field held", env, 7, 93, 17},
      {"all but the CRC", env, 22, 78, 2},
      {"whole envelope", env, 24, 76, 76},
      {"little room", env, 3, 2, 2},
      {"bad marker", badMarker, 7, 93, 93},
      {"longer than the room", tooLong, 7, 93, 93},
      {"length field before the bytes held", tooShort, 7, 93, 93},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(EnvelopeBytesToCome(c.Bytes.data(), c.Held, c.Room), c.Expected) << c.Name;
  }
}

}  // namespace
}  // namespace vlfw
