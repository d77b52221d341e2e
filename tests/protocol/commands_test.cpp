/*
 * Tests the bootloader requests in protocol/commands against TFakeChannel. The fake records each
 * frame sent, each drain, and each read's capacity, time-out and whether its buffer was zeroed,
 * and it answers from a scripted list of replies. Requests are framed by BuildRequest, and replies
 * are a header of length, header size, code, sector, address and checksum, plus an optional
 * payload, built by ReplyFrame. The groups cover simple requests, version text, the processor id,
 * sector erase and write with their retry rules, bytes left over from earlier exchanges, and
 * compatibility verdicts.
 */
#include "protocol/commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "firmware/image.h"
#include "protocol/app_requests.h"
#include "support/fake_channel.h"

namespace vlfw {
namespace {

using test::Prefix;
using test::ReplyFrame;
using test::Silence;
using test::TBytes;
using test::TextBytes;
using test::TFakeChannel;

// Builds the expected frame with BuildRequest, so a comparison covers the code, sector, address
// and payload that the request function chose.
TBytes Request(uint16_t code, uint16_t sector = kNoSector, uint32_t address = 0,
               const TBytes& payload = {}) {
  return BuildRequest(code, sector, address, payload.data(), payload.size());
}

// The length field is 14 plus the text size. Header size is 14, sector 10 and address 0, and the
// text follows the header.
TBytes VersionReply(std::string_view text, uint16_t code = rcAccepted) {
  const TBytes payload = TextBytes(text);
  return ReplyFrame(static_cast<uint16_t>(14 + payload.size()), 14, code, 10, 0, payload);
}

// --- requests without payload: bytes, capacity, time-out ---------------------------------------

struct TSimpleRequest {
  // Name labels failures. Code is the request code expected in the frame, IsVlbt selects the VLBT
  // time-out, and Run issues the request.
  const char* Name;
  uint16_t Code;
  bool IsVlbt;
  uint32_t TimeoutMs;
  std::function<void(TFakeChannel&, bool)> Run;
};

TEST(Commands, SimpleRequestsFrameAndReadParameters) {
  TFirmwareVersion v;
  auto readFw = [&](TFakeChannel& ch, bool vlbt) { ReadFirmwareVersion(ch, vlbt, v); };
  auto readBl = [&](TFakeChannel& ch, bool vlbt) { ReadBootloaderVersion(ch, vlbt, v); };
  auto readId = [](TFakeChannel& ch, bool vlbt) { ReadProcessorId(ch, vlbt); };
  auto finish = [](TFakeChannel& ch, bool) { FinishUpdate(ch); };
  auto abort = [](TFakeChannel& ch, bool) { AbortUpdate(ch); };
  auto start = [](TFakeChannel& ch, bool) { StartApplication(ch); };
  // VLBT lengthens the firmware version wait from 100 to 1000 ms and the bootloader version and
  // processor id waits from 500 to 3000 ms. The finish wait stays at 100 ms.
  const TSimpleRequest cases[] = {
      {"firmware version", 4, false, 100, readFw},
      {"firmware version VLBT", 4, true, 1000, readFw},
      {"bootloader version", 5, false, 500, readBl},
      {"bootloader version VLBT", 5, true, 3000, readBl},
      {"processor id", 10, false, 500, readId},
      {"processor id VLBT", 10, true, 3000, readId},
      {"finish", 11, false, 100, finish},
      {"finish VLBT", 11, true, 100, finish},
      {"abort", 12, false, 100, abort},
      {"start application", 13, false, 100, start},
  };
  for (const TSimpleRequest& c : cases) {
    TFakeChannel ch;
    c.Run(ch, c.IsVlbt);
    ASSERT_EQ(ch.Sent.size(), 1u) << c.Name;
    EXPECT_EQ(ch.Sent[0], Request(c.Code)) << c.Name;
    ASSERT_EQ(ch.Reads.size(), 1u) << c.Name;
    // Every simple request reads into a zeroed 1024-byte buffer, once.
    EXPECT_EQ(ch.Reads[0].Capacity, 1024u) << c.Name;
    EXPECT_EQ(ch.Reads[0].TimeoutMs, c.TimeoutMs) << c.Name;
    EXPECT_TRUE(ch.Reads[0].BufferZeroed) << c.Name;
  }
}

TEST(Commands, FailedSendReadsNothing) {
  TFirmwareVersion v;
  const std::function<bool(TFakeChannel&)> requests[] = {
      [&](TFakeChannel& ch) { return ReadFirmwareVersion(ch, false, v); },
      [&](TFakeChannel& ch) { return ReadBootloaderVersion(ch, false, v); },
      [](TFakeChannel& ch) { return ReadProcessorId(ch, false).Status != pisNotSent; },
      [](TFakeChannel& ch) { return FinishUpdate(ch); },
      [](TFakeChannel& ch) { return AbortUpdate(ch); },
      [](TFakeChannel& ch) { return StartApplication(ch); },
      [](TFakeChannel& ch) { return CheckCompatibility(ch, "VLKS-1.00").Status != vsNotSent; },
      [](TFakeChannel& ch) { return CheckSdCompatibility(ch, 1, false).Status != vsNotSent; },
  };
  for (const auto& request : requests) {
    TFakeChannel ch;
    // The first send fails. With a reply still scripted, the request must report failure and never
    // read.
    ch.SendResults = {false};
    ch.Script({VersionReply("VLKS-1.00")});
    EXPECT_FALSE(request(ch));
    EXPECT_TRUE(ch.Reads.empty());
  }
}

TEST(Commands, FinishingRequestsIgnoreTheReply) {
  const std::function<bool(TFakeChannel&)> requests[] = {FinishUpdate, AbortUpdate,
                                                         StartApplication};
  for (const auto& request : requests) {
    // Finish, abort and start report success whether the reply is silence or an unknown code 0x99.
    for (const auto& reply : {Silence(), test::TScriptedReply(ReplyFrame(14, 14, 0x99))}) {
      TFakeChannel ch;
      ch.Script({reply});
      EXPECT_TRUE(request(ch));
    }
  }
}

// --- version replies --------------------------------------------------------------------------

struct TVersionCase {
  const char* Name;
  test::TScriptedReply Reply;
  bool Accepted;
  // Family and Version are what the request leaves in TFirmwareVersion: empty and 0 whenever the
  // reply is refused.
  std::string Family;
  uint16_t Version;
};

TEST(Commands, VersionReplyTests) {
  const TBytes text = VersionReply("BNQL-1.04");
  // The text holds a zero byte. Only what comes before it is parsed, so "VLKS-12.34" gives version
  // 1234, in the same way "BNQL-1.04" gives 104.
  TBytes withTail = VersionReply(std::string_view("VLKS-12.34\0ZZZZ-99.99", 21));
  TBytes lengthShort = text;
  PutU16(lengthShort.data(), 14);  // text present, but the header claims none
  TBytes size12 = text;
  // The header-size field becomes 12 instead of 14.
  PutU16(size12.data() + 2, 12);
  // A version reply needs more than 14 bytes, a length field above 14, header size 14 and the
  // accepted code. Anything less, including a received count above the 1024-byte capacity, leaves
  // the version empty.
  const TVersionCase cases[] = {
      {"text reply", text, true, "BNQL", 104},
      {"text ends at first zero", withTail, true, "VLKS", 1234},
      {"exactly 14 bytes, no text", ReplyFrame(14, 14, rcAccepted), false, "", 0},
      {"length not above 14", lengthShort, false, "", 0},
      {"header size 12", size12, false, "", 0},
      {"refusing code", VersionReply("BNQL-1.04", 0x81), false, "", 0},
      {"13 bytes", Prefix(text, 13), false, "", 0},
      {"silence", Silence(), false, "", 0},
      {"count beyond capacity", test::TScriptedReply(text, 1025), false, "", 0},
  };
  for (const TVersionCase& c : cases) {
    // Both version requests must judge each reply the same way.
    for (bool bootloader : {false, true}) {
      TFakeChannel ch;
      ch.Script({c.Reply});
      TFirmwareVersion v;
      const bool accepted =
          bootloader ? ReadBootloaderVersion(ch, false, v) : ReadFirmwareVersion(ch, false, v);
      EXPECT_EQ(accepted, c.Accepted) << c.Name;
      EXPECT_EQ(v.Family, c.Family) << c.Name;
      EXPECT_EQ(v.Version, c.Version) << c.Name;
    }
  }
}

TEST(Commands, VersionTextIsOnlyWhatArrived) {
  // The header claims 40 bytes; the channel reports 22 although it left 23 in the buffer.
  TBytes reply = VersionReply("VLKS-1.02");
  PutU16(reply.data(), 40);
  TFakeChannel ch;
  ch.Script({test::TScriptedReply(reply, 22)});
  TFirmwareVersion v;
  EXPECT_TRUE(ReadFirmwareVersion(ch, false, v));
  EXPECT_EQ(v.Family, "VLKS");
  // Only 22 bytes count: 14 of header and 8 of text, "VLKS-1.0", which gives 100. The 23rd byte
  // and the header's claimed 40 are ignored.
  EXPECT_EQ(v.Version, 100);  // "VLKS-1.0"
}

// --- processor identifier ---------------------------------------------------------------------

TEST(Commands, ProcessorIdOutcomes) {
  // The id bytes are read little-endian: 37 3F 01 26 gives 0x26013F37.
  const TBytes id = {0x37, 0x3F, 0x01, 0x26};
  const TBytes good = ReplyFrame(18, 14, rcAccepted, 10, 0, id);
  TBytes badHeader = good;
  PutU16(badHeader.data() + 2, 15);
  TBytes idMissing = ReplyFrame(18, 14, rcAccepted);  // header claims the id, 14 bytes came
  struct TCase {
    const char* Name;
    test::TScriptedReply Reply;
    TProcessorIdStatus Status;
    uint32_t Id;
  };
  // Fewer than 14 bytes is no reply. A full header with a refusing code, a header size other than
  // 14, or fewer than 18 bytes in all is a refusal. The id is 0 in every case but accepted.
  const TCase cases[] = {
      {"accepted", good, pisAccepted, 0x26013F37},
      {"silence", Silence(), pisNoReply, 0},
      {"13 bytes", Prefix(good, 13), pisNoReply, 0},
      {"refusing code", ReplyFrame(18, 14, 0x8A, 10, 0, id), pisRefused, 0},
      {"header size 15", badHeader, pisRefused, 0},
      {"exactly 14 bytes", ReplyFrame(14, 14, rcAccepted), pisRefused, 0},
      {"id not received", idMissing, pisRefused, 0},
      {"17 bytes", Prefix(good, 17), pisRefused, 0},
  };
  for (const TCase& c : cases) {
    TFakeChannel ch;
    ch.Script({c.Reply});
    const TProcessorIdReply r = ReadProcessorId(ch, false);
    EXPECT_EQ(r.Status, c.Status) << c.Name;
    EXPECT_EQ(r.ProcessorId, c.Id) << c.Name;
  }
  TFakeChannel ch;
  ch.SendResults = {false};
  // A failed send gives pisNotSent, the one status not covered by the table.
  EXPECT_EQ(ReadProcessorId(ch, false).Status, pisNotSent);
}

// --- erase and write --------------------------------------------------------------------------

constexpr uint16_t kSector = 12;
constexpr uint32_t kAddress = 0x0000C000;

// One erase or write scenario. It scripts the replies and send results, then gives the expected
// Done, Protected, response code, attempt count and last parsed header.
struct TSectorCase {
  const char* Name;
  std::vector<test::TScriptedReply> Replies;
  std::deque<bool> SendResults;
  bool Done;
  bool Protected;
  std::optional<uint16_t> Code;
  int Attempts;
  TFrameHeader LastHeader;
};

// A 14-byte reply with no payload that echoes the sector and address.
TBytes SectorReply(uint16_t code, uint16_t sector = kSector, uint32_t address = kAddress) {
  return ReplyFrame(14, 14, code, sector, address);
}

TFrameHeader Header(uint16_t length, uint16_t headerSize, uint16_t code, uint16_t sector,
                    uint32_t address) {
  // The checksum is left 0, and ExpectSame does not compare it.
  return {length, headerSize, code, sector, address, 0};
}

void ExpectSame(const TFrameHeader& a, const TFrameHeader& b, const char* name) {
  EXPECT_EQ(a.Length, b.Length) << name;
  EXPECT_EQ(a.HeaderSize, b.HeaderSize) << name;
  EXPECT_EQ(a.Code, b.Code) << name;
  EXPECT_EQ(a.Sector, b.Sector) << name;
  EXPECT_EQ(a.Address, b.Address) << name;
}

// Cases that erase and write share; the write also echoes the address.
std::vector<TSectorCase> SharedSectorCases() {
  // none is a default header, expected when no reply was ever parsed.
  const TFrameHeader none{};
  // twelve holds only the first 12 bytes of a valid reply.
  const TBytes twelve = Prefix(SectorReply(rcAccepted), 12);
  TBytes long15 = SectorReply(rcAccepted);
  // long15 claims a length of 15 where 14 is expected.
  PutU16(long15.data(), 15);
  TBytes size13 = SectorReply(rcAccepted);
  // size13 claims a header size of 13.
  PutU16(size13.data() + 2, 13);
  // Codes 0x80 and 0x83 finish in one attempt, and 0x83 also marks the sector protected. Code 0x8A
  // or a wrong sector, length or header size fails at once with no retry. Short replies, silence,
  // failed sends and a count above the 14-byte capacity are retried, up to three attempts. In
  // "short reply then silence", LastHeader keeps what the 6-byte first try gave: length, header
  // size and code, with sector and address 0.
  return {
      {"accepted",
       {SectorReply(0x80)},
       {},
       true,
       false,
       0x80,
       1,
       Header(14, 14, 0x80, kSector, kAddress)},
      {"protected",
       {SectorReply(0x83)},
       {},
       true,
       true,
       0x83,
       1,
       Header(14, 14, 0x83, kSector, kAddress)},
      {"locked: no retry",
       {SectorReply(0x8A), SectorReply(0x80)},
       {},
       false,
       false,
       0x8A,
       1,
       Header(14, 14, 0x8A, kSector, kAddress)},
      {"sector mismatch: no retry",
       {SectorReply(0x80, kSector + 1), SectorReply(0x80)},
       {},
       false,
       false,
       std::nullopt,
       1,
       Header(14, 14, 0x80, kSector + 1, kAddress)},
      {"length 15: no retry",
       {long15, SectorReply(0x80)},
       {},
       false,
       false,
       std::nullopt,
       1,
       Header(15, 14, 0x80, kSector, kAddress)},
      {"header size 13: no retry",
       {size13, SectorReply(0x80)},
       {},
       false,
       false,
       std::nullopt,
       1,
       Header(14, 13, 0x80, kSector, kAddress)},
      {"12 bytes three times",
       {twelve, twelve, twelve, SectorReply(0x80)},
       {},
       false,
       false,
       std::nullopt,
       3,
       Header(14, 14, 0x80, kSector, kAddress)},
      {"12 bytes, then accepted",
       {twelve, SectorReply(0x80)},
       {},
       true,
       false,
       0x80,
       2,
       Header(14, 14, 0x80, kSector, kAddress)},
      {"silence three times", {}, {}, false, false, std::nullopt, 3, none},
      {"short reply then silence",
       {Prefix(SectorReply(0x80), 6)},
       {},
       false,
       false,
       std::nullopt,
       3,
       Header(14, 14, 0x80, 0, 0)},
      {"send fails three times",
       {SectorReply(0x80)},
       {false, false, false},
       false,
       false,
       std::nullopt,
       3,
       none},
      {"send fails, then accepted",
       {SectorReply(0x80)},
       {false, true},
       true,
       false,
       0x80,
       2,
       Header(14, 14, 0x80, kSector, kAddress)},
      {"count beyond capacity",
       {test::TScriptedReply(SectorReply(0x80), 15), SectorReply(0x80)},
       {},
       true,
       false,
       0x80,
       2,
       Header(14, 14, 0x80, kSector, kAddress)},
  };
}

// Attempts must equal the number of frames sent: each attempt sends once, and a failed send is
// still recorded.
void CheckSectorCase(const TSectorCase& c, const TSectorReply& r, const TFakeChannel& ch) {
  EXPECT_EQ(r.Done, c.Done) << c.Name;
  EXPECT_EQ(r.Protected, c.Protected) << c.Name;
  EXPECT_EQ(r.ResponseCode, c.Code) << c.Name;
  EXPECT_EQ(r.Attempts, c.Attempts) << c.Name;
  EXPECT_EQ(ch.Sent.size(), static_cast<size_t>(c.Attempts)) << c.Name;
  ExpectSame(r.LastHeader, c.LastHeader, c.Name);
}

TEST(Commands, EraseSectorAttempts) {
  for (const TSectorCase& c : SharedSectorCases()) {
    TFakeChannel ch;
    ch.Replies.assign(c.Replies.begin(), c.Replies.end());
    ch.SendResults = c.SendResults;
    // With cmdEraseSectorAlt, every attempt sends the same code-6 frame and reads 14 bytes with a
    // 3000 ms wait.
    const TSectorReply r = EraseSector(ch, cmdEraseSectorAlt, kSector, kAddress);
    CheckSectorCase(c, r, ch);
    for (const TBytes& sent : ch.Sent) EXPECT_EQ(sent, Request(6, kSector, kAddress)) << c.Name;
    for (const test::TReadCall& read : ch.Reads) {
      EXPECT_EQ(read.Capacity, 14u);
      EXPECT_EQ(read.TimeoutMs, 3000u);
    }
  }
}

// An erase checks the echoed sector but not the address, so 0xDEAD is accepted.
TEST(Commands, EraseDoesNotTestTheAddress) {
  TFakeChannel ch;
  ch.Script({SectorReply(rcAccepted, kSector, 0xDEAD)});
  EXPECT_TRUE(EraseSector(ch, cmdEraseSector, kSector, kAddress).Done);
}

TEST(Commands, WritePartAttempts) {
  const TBytes part(512, 0x5A);
  // frame is a scratch buffer reused across calls.
  std::vector<uint8_t> frame;
  for (const TSectorCase& c : SharedSectorCases()) {
    TFakeChannel ch;
    ch.Replies.assign(c.Replies.begin(), c.Replies.end());
    ch.SendResults = c.SendResults;
    const TSectorReply r = WritePart(ch, cmdWritePart, kSector, kAddress, part, frame);
    CheckSectorCase(c, r, ch);
    for (const TBytes& sent : ch.Sent) {
      EXPECT_EQ(sent, Request(2, kSector, kAddress, part)) << c.Name;
    }
    for (const test::TReadCall& read : ch.Reads) {
      EXPECT_EQ(read.Capacity, 14u);
      // Writing waits 6000 ms per attempt, twice the erase wait.
      EXPECT_EQ(read.TimeoutMs, 6000u);
    }
  }
}

TEST(Commands, WriteAddressMismatchFailsAtOnce) {
  const TBytes part(128, 0x11);
  std::vector<uint8_t> frame;
  TFakeChannel ch;
  // The echoed address is 128 off. The write fails after one attempt with no response code, even
  // though a good reply is queued next.
  ch.Script({SectorReply(rcAccepted, kSector, kAddress + 128), SectorReply(rcAccepted)});
  const TSectorReply r = WritePart(ch, cmdWritePartAlt, kSector, kAddress, part, frame);
  EXPECT_FALSE(r.Done);
  // An empty optional: no response code was taken from the mismatched reply.
  EXPECT_FALSE(r.ResponseCode);
  EXPECT_EQ(r.Attempts, 1);
  EXPECT_EQ(r.LastHeader.Address, kAddress + 128);
}

// --- bytes left from an earlier exchange ------------------------------------------------------

// A reply that came after its request gave up waits in the channel: every request drains it
// first and reads its own reply.
TEST(Commands, LeftoverBytesNeverAnswerTheNextRequest) {
  const TBytes part(512, 0x5A);
  std::vector<uint8_t> frame;
  TFirmwareVersion v;
  struct TCase {
    const char* Name;
    TBytes Left;
    TBytes Reply;
    std::function<bool(TFakeChannel&)> Request;  // true when it took its own reply
  };
  // Each case puts an earlier reply's bytes in the channel first. A request that read them would
  // see the wrong sector, the wrong address, text instead of a header, or a refusal.
  const TCase cases[] = {
      {"erase after the previous sector's reply", SectorReply(rcAccepted, kSector - 1),
       SectorReply(rcAccepted),
       [](TFakeChannel& ch) { return EraseSector(ch, cmdEraseSector, kSector, kAddress).Done; }},
      {"part after the previous part's reply", SectorReply(rcAccepted, kSector, kAddress - 512),
       SectorReply(rcAccepted),
       [&](TFakeChannel& ch) {
         return WritePart(ch, cmdWritePart, kSector, kAddress, part, frame).Done;
       }},
      {"processor id after the rest of a long version text", TextBytes(std::string(200, 'x')),
       ReplyFrame(18, 14, rcAccepted, 10, 0, {0x37, 0x3F, 0x01, 0x26}),
       [](TFakeChannel& ch) { return ReadProcessorId(ch, false).ProcessorId == 0x26013F37; }},
      {"version after a refusal", ReplyFrame(14, 14, rcLocked), VersionReply("BSQA-1.04"),
       [&](TFakeChannel& ch) { return ReadBootloaderVersion(ch, false, v); }},
      {"compatibility after a refusal", ReplyFrame(14, 14, rcTooOld), ReplyFrame(14, 14, 0x80),
       [](TFakeChannel& ch) { return CheckCompatibility(ch, "VLKS-1.00").Compatible(); }},
      {"start command after a refusal", TextBytes("START ERROR"), TextBytes("STARTED\r\n"),
       [](TFakeChannel& ch) { return RequestLoaderStart(ch, false, false).Status == lssStarted; }},
      {"version text after another", TextBytes("VLKS-0.99\r\n"), TextBytes("VLKS-1.00\r\n"),
       [&](TFakeChannel& ch) { return ReadAppVersion(ch, v) && v.VersionText() == "VLKS-1.00"; }},
  };
  for (const TCase& c : cases) {
    TFakeChannel ch;
    // Waiting holds the bytes that are already in the channel before the request sends.
    ch.Waiting = c.Left;
    ch.Script({c.Reply});
    EXPECT_TRUE(c.Request(ch)) << c.Name;
    // Each request drains exactly once before reading its own reply.
    EXPECT_EQ(ch.Drains.size(), 1u) << c.Name;
  }
}

// A sector reply that arrives in two pieces: the rest is waited for and dropped, so the next
// attempt reads its own reply.
TEST(Commands, TheRestOfASplitSectorReplyIsDropped) {
  const TBytes reply = SectorReply(rcAccepted);
  const TBytes firstHalf = Prefix(reply, 7);
  const TBytes rest(reply.begin() + 7, reply.end());
  const TBytes part(512, 0x5A);
  std::vector<uint8_t> frame;
  const std::function<TSectorReply(TFakeChannel&)> requests[] = {
      [](TFakeChannel& ch) { return EraseSector(ch, cmdEraseSector, kSector, kAddress); },
      [&](TFakeChannel& ch) { return WritePart(ch, cmdWritePart, kSector, kAddress, part, frame); },
  };
  for (const auto& request : requests) {
    TFakeChannel ch;
    // ThenLate delivers the first 7 bytes now and the rest only after that read. The short first
    // attempt is retried, and the second reply is read cleanly.
    ch.Script({test::ThenLate(firstHalf, rest), reply});
    const TSectorReply r = request(ch);
    EXPECT_TRUE(r.Done);
    EXPECT_EQ(r.Attempts, 2);
    // The drains are 0 before the first send, kSplitReplyQuietMs to wait for and drop the late
    // rest, and 0 before the retry.
    EXPECT_EQ(ch.Drains, (std::vector<uint32_t>{0, kSplitReplyQuietMs, 0}));
    EXPECT_TRUE(ch.Waiting.empty());
  }
}

TEST(Commands, WritePartFrame) {
  TBytes part(512);
  for (size_t i = 0; i < part.size(); ++i) part[i] = static_cast<uint8_t>(i * 7);
  // Leftovers from an earlier use must not end up in the frame that is sent.
  std::vector<uint8_t> frame(900, 0xEE);  // leftovers of an earlier use
  TFakeChannel ch;
  ch.Script({SectorReply(rcAccepted)});
  EXPECT_TRUE(WritePart(ch, cmdWritePartAlt, kSector, kAddress, part, frame).Done);
  ASSERT_EQ(ch.Sent.size(), 1u);
  const TBytes& sent = ch.Sent[0];
  // 526 bytes is a 14-byte header plus the 512-byte part.
  ASSERT_EQ(sent.size(), 526u);
  const TFrameHeader h = ReadHeader(sent.data());
  EXPECT_EQ(h.Length, 526);
  // cmdWritePartAlt sends code 7, where cmdWritePart sends code 2.
  EXPECT_EQ(h.Code, 7);
  EXPECT_EQ(h.Sector, kSector);
  EXPECT_EQ(h.Address, kAddress);
  TBytes zeroed = sent;
  // The checksum is WordSum16 over the whole frame with its own field, bytes 12 and 13, set to
  // zero.
  PutU16(zeroed.data() + 12, 0);
  EXPECT_EQ(h.Checksum, WordSum16(zeroed.data(), zeroed.size()));
  EXPECT_EQ(TBytes(sent.begin() + 14, sent.end()), part);
}

// --- compatibility requests -------------------------------------------------------------------

struct TVerdictCase {
  const char* Name;
  test::TScriptedReply Reply;
  TVerdictStatus Status;
  uint16_t Code;
  bool Compatible;
};

TEST(Commands, VerdictReplyTests) {
  TBytes size12 = ReplyFrame(14, 12, rcAccepted);
  // A reply with length 14 or more and header size 14 counts as answered and carries its code, and
  // only 0x80 is compatible. A length of 13 or a header size of 12 is a bad header, and fewer than
  // 14 bytes is no reply.
  const TVerdictCase cases[] = {
      {"14 bytes accepted", ReplyFrame(14, 14, rcAccepted), vsAnswered, 0x80, true},
      {"longer reply accepted", ReplyFrame(18, 14, rcAccepted, 10, 0, {1, 2, 3, 4}), vsAnswered,
       0x80, true},
      {"too old", ReplyFrame(14, 14, rcTooOld), vsAnswered, 0x8B, false},
      {"SD incompatible", ReplyFrame(14, 14, rcSdIncompatible), vsAnswered, 0x88, false},
      {"length 13", ReplyFrame(13, 14, rcAccepted), vsBadHeader, 0, false},
      {"header size 12", size12, vsBadHeader, 0, false},
      {"13 bytes", Prefix(ReplyFrame(14, 14, rcAccepted), 13), vsNoReply, 0, false},
      {"silence", Silence(), vsNoReply, 0, false},
  };
  for (const TVerdictCase& c : cases) {
    // Commands 14 and 15 must judge every reply the same way.
    for (int command : {14, 15}) {
      TFakeChannel ch;
      ch.Script({c.Reply});
      const TVerdict v = command == 14 ? CheckCompatibility(ch, "VLKS-9.10")
                                       : CheckSdCompatibility(ch, 0x01020304, false);
      EXPECT_EQ(v.Status, c.Status) << c.Name << " " << command;
      EXPECT_EQ(v.Code, c.Code) << c.Name << " " << command;
      EXPECT_EQ(v.Compatible(), c.Compatible) << c.Name << " " << command;
    }
  }
}

TEST(Commands, CompatibilityRequestFrames) {
  TFakeChannel ch;
  CheckCompatibility(ch, "VLKS-9.10");
  CheckSdCompatibility(ch, 0x01020304, false);
  CheckSdCompatibility(ch, 0x01020304, true);
  ASSERT_EQ(ch.Sent.size(), 3u);
  EXPECT_EQ(ch.Sent[0], Request(14, kNoSector, 0, TextBytes("VLKS-9.10")));
  // The SD value is sent little-endian. The third frame, with the flag set, is checked only
  // through its longer wait.
  EXPECT_EQ(ch.Sent[1], Request(15, kNoSector, 0, {0x04, 0x03, 0x02, 0x01}));
  ASSERT_EQ(ch.Reads.size(), 3u);
  EXPECT_EQ(ch.Reads[0].TimeoutMs, 2500u);
  EXPECT_EQ(ch.Reads[1].TimeoutMs, 500u);
  // The flag raises the SD read's wait from 500 to 3000 ms.
  EXPECT_EQ(ch.Reads[2].TimeoutMs, 3000u);
  for (const auto& read : ch.Reads) EXPECT_EQ(read.Capacity, 1024u);
}

TEST(Commands, OversizedVersionTextIsNotSent) {
  // The text is one byte more than fits after the header. It is refused before sending, while text
  // that fills the buffer exactly is sent and, with no reply scripted, gives vsNoReply.
  const std::string text(kFrameBufferSize - kFrameHeaderSize + 1, 'A');
  TFakeChannel ch;
  EXPECT_EQ(CheckCompatibility(ch, text).Status, vsNotSent);
  EXPECT_TRUE(ch.Sent.empty());
  EXPECT_EQ(CheckCompatibility(ch, text.substr(1)).Status, vsNoReply);
}

}  // namespace
}  // namespace vlfw
