// The virtual tracker alone: time is passed in, nothing waits.
#include <gtest/gtest.h>

#include <memory>

#include "sim/rig.h"
#include "sim/virtual_tracker.h"
#include "sim_test_util.h"

namespace vlfw::sim {
namespace {

using test::Bytes;
using test::Frame;
using test::PayloadText;
using test::TextFrame;

// The default device: layout H, usable sectors 10 to 29, codes 6/7; sector 10 is 4 KB at 0xA000.
constexpr uint32_t kPid = 0x26013F37;
// Sector 10 is 4 KB, so it spans 0xA000 to 0xAFFF, and a 512-byte part at 0xA000 + 0xE00 ends
// exactly at its end.
constexpr uint32_t kSector10 = 0xA000;
// Sector 16 is 32 KB (0x8000), so its last 512-byte part starts at 0x10000 + 0x7E00.
constexpr uint32_t kSector16 = 0x10000;  // 32 KB

// Fixture around one virtual tracker: helpers send bytes, collect every reply byte at once and
// read bytes straight out of the flash image, all at the clock value now_, which tests move by
// hand.
class ModelTest : public testing::Test {
 protected:
  // Replaces any earlier tracker, so a test can start several devices in turn; config_ keeps the
  // last configuration for the transcript and flash file lookups by serial.
  void Start(TSimDevice config = {}) {
    config_ = config;
    tracker_ = std::make_unique<TVirtualTracker>(config_, dir_.Path(), now_);
  }
  // Delivers the bytes in one piece and returns whatever the tracker has ready at the same moment,
  // which is empty when a reply is delayed, suppressed or not due.
  std::vector<uint8_t> Send(const std::vector<uint8_t>& bytes) {
    tracker_->Receive(bytes.data(), bytes.size(), now_);
    return Take();
  }
  // Sizes the buffer from Available and then shrinks it to the count Take reports, so a short take
  // never leaves stray zero bytes.
  std::vector<uint8_t> Take() {
    std::vector<uint8_t> out(tracker_->Available(now_));
    out.resize(tracker_->Take(out.data(), out.size(), now_));
    return out;
  }
  // On a reply shorter than a header this records a failure and returns a default header instead
  // of reading past the buffer.
  TFrameHeader Header(const std::vector<uint8_t>& reply) {
    EXPECT_GE(reply.size(), kFrameHeaderSize);
    return reply.size() >= kFrameHeaderSize ? ReadHeader(reply.data()) : TFrameHeader{};
  }
  uint16_t Code(const std::vector<uint8_t>& reply) { return Header(reply).Code; }
  // A 512-byte write payload (0x200), the size every write case below assumes when checking sector
  // bounds.
  std::vector<uint8_t> Part(uint8_t fill, size_t size = 512) {
    return std::vector<uint8_t>(size, fill);
  }
  // Defaults to the alternate erase code, which the default device accepts.
  uint16_t Erase(uint16_t sector, uint32_t address, uint16_t code = cmdEraseSectorAlt) {
    return Code(Send(Frame(code, sector, address)));
  }
  uint16_t Write(uint16_t sector, uint32_t address, const std::vector<uint8_t>& data,
                 uint16_t code = cmdWritePartAlt) {
    return Code(Send(Frame(code, sector, address, data)));
  }
  // Returns the image bytes at an absolute address, or an empty vector when the range lies outside
  // the image.
  std::vector<uint8_t> FlashAt(uint32_t address, size_t size) {
    const auto& f = tracker_->Flash();
    const size_t offset = address - tracker_->FlashBase();
    // The check on address guards the case where the unsigned subtraction above wrapped.
    if (address < tracker_->FlashBase() || offset + size > f.size()) return {};
    return {f.begin() + static_cast<ptrdiff_t>(offset),
            f.begin() + static_cast<ptrdiff_t>(offset + size)};
  }

  test::TTempDir dir_;
  TSimDevice config_;
  std::unique_ptr<TVirtualTracker> tracker_;
  // Starts above zero; every receive, take and advance passes this value as the current time.
  uint64_t now_ = 1000;
};

// ---- bootloader mode: the reply to each request ----

struct TReplyCase {
  const char* Name;
  std::vector<uint8_t> Request;
  uint16_t Code;
  size_t Length;
  std::string Text;  // payload text, when the reply carries one
};

// A 10-byte payload carries the 9-character version text, giving 14 + 10; the processor id reply
// is 14 + 4, the 4-byte id following the header.
TEST_F(ModelTest, BootloaderRepliesHaveTheShapesTheLoaderTests) {
  TSimDevice d;
  d.Firmware = "VLKS-8.50";
  d.Bootloader = "BNQL-1.04";
  d.Compat = rcTooOld;
  d.SdCompat = rcSdIncompatible;
  Start(d);
  const std::vector<TReplyCase> cases = {
      {"firmware version", Frame(cmdReadFirmwareVersion), 0x80, 14 + 10, "VLKS-8.50"},
      {"bootloader version", Frame(cmdReadBootloaderVersion), 0x80, 14 + 10, "BNQL-1.04"},
      {"processor id", Frame(cmdReadProcessorId), 0x80, 18, ""},
      {"compatibility", TextFrame(cmdCheckCompatibility, "VLKS-9.10"), rcTooOld, 14, ""},
      {"sd compatibility", Frame(cmdCheckSdCompatibility, kNoSector, 0, {1, 0, 0, 0}),
       rcSdIncompatible, 14, ""},
      {"sd without its id", Frame(cmdCheckSdCompatibility), kRefuseBadFrame, 14, ""},
      {"abort", Frame(cmdAbortUpdate), 0x80, 14, ""},
      {"finish", Frame(cmdFinishUpdate), 0x80, 14, ""},
      {"unknown command", Frame(99), kRefuseCommand, 14, ""},
  };
  // Every reply, refusals included, echoes no sector and uses the 14-byte header.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto reply = Send(c.Request);
    ASSERT_EQ(reply.size(), c.Length);
    const TFrameHeader h = Header(reply);
    EXPECT_EQ(h.Length, c.Length);
    EXPECT_EQ(h.HeaderSize, 14);
    EXPECT_EQ(h.Code, c.Code);
    EXPECT_EQ(h.Sector, kNoSector);
    if (!c.Text.empty()) {
      EXPECT_EQ(PayloadText(reply), c.Text);
    }
  }
  // The id sits right after the 14-byte header.
  const auto pid = Send(Frame(cmdReadProcessorId));
  EXPECT_EQ(GetU32(pid.data() + 14), kPid);
}

// After each refused frame a good one must still be answered, so the refusal leaves no half-read
// input behind.
TEST_F(ModelTest, BadFramesAreRefusedAndTheNextFrameIsServed) {
  Start();
  auto badSum = Frame(cmdReadFirmwareVersion);
  badSum[12] ^= 1;
  auto badHeader = Frame(cmdReadFirmwareVersion);
  // The header-size byte changed from 14 to 12.
  badHeader[2] = 12;
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"checksum", badSum}, {"headerSize", badHeader}, {"length", {5, 0, 14, 0}}};
  for (const auto& [why, frame] : cases) {
    SCOPED_TRACE(why);
    const auto reply = Send(frame);
    ASSERT_EQ(reply.size(), 14u);
    EXPECT_EQ(Code(reply), kRefuseBadFrame);
    EXPECT_EQ(Code(Send(Frame(cmdReadFirmwareVersion))), 0x80);
  }
  // Six entries: each refused frame followed by the good one sent after it, so the refusals sit at
  // 0, 2 and 4.
  const auto log = ReadTranscript(dir_.Path(), config_.Serial);
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0].Bad, "checksum");
  EXPECT_EQ(log[2].Bad, "headerSize");
  EXPECT_EQ(log[4].Bad, "length");
}

// Two frames sent as one stream, cut after 5 bytes: nothing is answered until the first frame is
// whole, then both replies come out together, 24 bytes for the version and 18 for the processor
// id.
TEST_F(ModelTest, FramesArriveInPiecesAndBackToBack) {
  Start();
  auto a = Frame(cmdReadFirmwareVersion);
  auto b = Frame(cmdReadProcessorId);
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  tracker_->Receive(both.data(), 5, now_);
  EXPECT_EQ(tracker_->Available(now_), 0u);
  tracker_->Receive(both.data() + 5, both.size() - 5, now_);
  const auto replies = Take();
  EXPECT_EQ(replies.size(), 24u + 18u);
}

// The 6 leftover bytes are dropped once kStaleInputMs has passed, so the full frame that follows
// is read from its own start rather than appended to them.
TEST_F(ModelTest, APartialFrameGoesStaleAfterASecond) {
  Start();
  const auto frame = Frame(cmdReadFirmwareVersion);
  tracker_->Receive(frame.data(), 6, now_);
  now_ += kStaleInputMs + 1;
  EXPECT_EQ(Header(Send(frame)).Code, 0x80);
}

// ---- application mode ----

TEST_F(ModelTest, ApplicationModeAnswersTextCommandsOnly) {
  // In application mode binary frames get no reply at all, while text commands ending in '$' are
  // buffered across writes until complete.
  TSimDevice d;
  d.Mode = smApplication;
  Start(d);
  EXPECT_TRUE(Send(Frame(cmdReadFirmwareVersion)).empty());
  EXPECT_EQ(Send(Bytes("FL_READ_VERSION$")), Bytes("VLKS-8.50\r\n"));
  // A command split over two writes still counts.
  EXPECT_TRUE(Send(Bytes("FL_READ_")).empty());
  EXPECT_EQ(Send(Bytes("VERSION$")), Bytes("VLKS-8.50\r\n"));
  // Any argument other than 0 or 1 is refused and the device stays.
  EXPECT_EQ(Send(Bytes("START_BOOT_LOADER=7")), Bytes("START ERROR\r\n"));
  EXPECT_TRUE(tracker_->Present());
  // Four entries: the ignored 14-byte frame, the two version reads and the refused start.
  const auto log = ReadTranscript(dir_.Path(), config_.Serial);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].Ignored, 14u);
  EXPECT_EQ(log[1].Text, "FL_READ_VERSION$");
  EXPECT_EQ(log[1].ReplyText, "VLKS-8.50\r\n");
}

// Both accepted arguments behave alike: the reply is still served before the device leaves, the
// generation changes at once so older handles are stale, and it returns ReenumerateMs later in
// bootloader mode, one leave plus one arrival making two changes.
TEST_F(ModelTest, StartBootloaderLeavesTheBusAndComesBackInBootloaderMode) {
  for (const char* command : {"START_BOOT_LOADER=0", "START_BOOT_LOADER=1"}) {
    SCOPED_TRACE(command);
    TSimDevice d;
    d.Mode = smApplication;
    d.ReenumerateMs = 300;
    Start(d);
    const uint32_t generation = tracker_->Generation();
    tracker_->Receive(reinterpret_cast<const uint8_t*>(command), 19, now_);
    EXPECT_TRUE(tracker_->Present());  // until its reply has gone out
    EXPECT_EQ(Take(), Bytes("STARTED\r\n"));
    EXPECT_FALSE(tracker_->Present());
    EXPECT_NE(tracker_->Generation(), generation);
    // 300 ms from the moment the reply was taken; at 299 it is still away.
    EXPECT_EQ(tracker_->NextEventMs(), now_ + 300);
    tracker_->Advance(now_ + 299);
    EXPECT_FALSE(tracker_->Present());
    tracker_->Advance(now_ + 300);
    EXPECT_TRUE(tracker_->Present());
    EXPECT_EQ(tracker_->Mode(), smBootloader);
    EXPECT_EQ(tracker_->ChangeCount(), 2u);
  }
}

// Without a Take the device still leaves once kLeaveGraceMs has passed since the command.
TEST_F(ModelTest, AnUnreadStartReplyStillLetsTheDeviceReset) {
  TSimDevice d;
  d.Mode = smApplication;
  Start(d);
  const auto command = Bytes("START_BOOT_LOADER=0");
  tracker_->Receive(command.data(), command.size(), now_);
  tracker_->Advance(now_ + kLeaveGraceMs - 1);
  EXPECT_TRUE(tracker_->Present());
  tracker_->Advance(now_ + kLeaveGraceMs);
  EXPECT_FALSE(tracker_->Present());
}

// Only the configured reply "STARTED" makes the device leave; other text, including one without a
// line ending, keeps it on the bus, and no reply at all sends nothing back.
TEST_F(ModelTest, StartRepliesByConfiguration) {
  struct TCase {
    std::optional<std::string> Reply;
    bool Leaves;
  };
  for (const auto& c : std::vector<TCase>{
           {"START ERROR\r\n", false}, {"ERR", false}, {std::nullopt, false}, {"STARTED", true}}) {
    SCOPED_TRACE(c.Reply.value_or("(silence)"));
    TSimDevice d;
    d.Mode = smApplication;
    d.StartReply = c.Reply;
    Start(d);
    EXPECT_EQ(Send(Bytes("START_BOOT_LOADER=0")), Bytes(c.Reply.value_or("")));
    EXPECT_EQ(tracker_->Present(), !c.Leaves);
  }
}

// Unlike START_BOOT_LOADER, this switch stays present and answers binary frames at once on the
// same link.
TEST_F(ModelTest, RadioBootloaderStartSwitchesOnTheSameLink) {
  TSimDevice d;
  d.Mode = smApplication;
  Start(d);
  EXPECT_EQ(Send(Bytes("START_NRF_BOOT_LOADER")), Bytes("STARTED\r\n"));
  EXPECT_TRUE(tracker_->Present());
  EXPECT_EQ(tracker_->Mode(), smBootloader);
  EXPECT_EQ(PayloadText(Send(Frame(cmdReadFirmwareVersion))), "VLKS-8.50");
}

// ---- flash ----

struct TFlashCase {
  const char* Name;
  uint16_t Sector;
  uint32_t Address;
  uint16_t Expected;
};

// Protected sector 12 is inside the usable range, so it reaches the protection check rather than
// the place check.
TEST_F(ModelTest, EraseFollowsTheLayout) {
  TSimDevice d;
  d.ProtectedSectors = {12};
  Start(d);
  const std::vector<TFlashCase> cases = {
      {"first usable sector", 10, kSector10, 0x80},
      {"last usable sector", 29, 0x78000, 0x80},
      {"bootloader sector", 9, 0x9000, kRefusePlace},
      {"beyond the layout", 30, 0x80000, kRefusePlace},
      {"address not the sector's start", 11, 0xB004, kRefusePlace},
      {"protected", 12, 0xC000, rcProtected},
  };
  // A refused erase must leave the sector's bytes as they were; the extra check that they were not
  // already 0xFF makes that comparison meaningful. Sector 30 lies beyond the image, where FlashAt
  // returns nothing to compare.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto before = FlashAt(c.Address, 16);
    const auto reply = Send(Frame(cmdEraseSectorAlt, c.Sector, c.Address));
    ASSERT_EQ(reply.size(), 14u);
    EXPECT_EQ(Header(reply).Code, c.Expected);
    EXPECT_EQ(Header(reply).Sector, c.Sector);
    if (c.Expected == 0x80) {
      EXPECT_EQ(FlashAt(c.Address, 16), std::vector<uint8_t>(16, 0xFF));
    } else if (c.Sector < 30) {
      EXPECT_EQ(FlashAt(c.Address, 16), before);
      EXPECT_NE(before, std::vector<uint8_t>(16, 0xFF));
    }
  }
}

// Two sectors are erased first; sector 11 stays unerased so a write there meets non-0xFF bytes.
TEST_F(ModelTest, WritesGoOntoErasedBytesInsideOneUsableSector) {
  TSimDevice d;
  d.ProtectedSectors = {12};
  Start(d);
  ASSERT_EQ(Erase(10, kSector10), 0x80);
  ASSERT_EQ(Erase(16, kSector16), 0x80);
  // A write crossing a sector is refused as a place error: 0xF00 + 0x200 = 0x1100 exceeds the
  // 0x1000 of sector 10. The sector index must also match the address, so 10 with 0xA200 is fine,
  // but 16 with 0xA200 is not.
  const std::vector<TFlashCase> cases = {
      {"first part", 10, kSector10, 0x80},
      {"last part", 10, kSector10 + 0xE00, 0x80},
      {"same part again, not erased", 10, kSector10, kRefuseNotErased},
      {"crosses into the next sector", 10, kSector10 + 0xF00, kRefusePlace},
      {"sector index of another sector", 16, kSector10 + 0x200, kRefusePlace},
      {"never erased", 11, 0xB000, kRefuseNotErased},
      {"bootloader sector", 9, 0x9000, kRefusePlace},
      {"protected", 12, 0xC000, rcProtected},
      {"big sector", 16, kSector16 + 0x7E00, 0x80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto reply = Send(Frame(cmdWritePartAlt, c.Sector, c.Address, Part(0x11)));
    // Each refusal still echoes the request's sector and address.
    ASSERT_EQ(reply.size(), 14u);
    const TFrameHeader h = Header(reply);
    EXPECT_EQ(h.Code, c.Expected);
    EXPECT_EQ(h.Sector, c.Sector);
    EXPECT_EQ(h.Address, c.Address);
  }
  // Only the first part of sector 10 took data; the refused rewrite changed nothing and the part
  // after it is still erased.
  EXPECT_EQ(FlashAt(kSector10, 512), Part(0x11));
  EXPECT_EQ(FlashAt(kSector10 + 0x200, 512), Part(0xFF));
  EXPECT_NE(FlashAt(0xC000, 512), Part(0x11));
}

// Each erase code pairs with the write code one above it, so a refusal of the erase is expected
// again for the write, and success for the write follows a successful erase.
TEST_F(ModelTest, LockedDevicesAndTheOtherCodePairAreRefused) {
  struct TCase {
    const char* Name;
    bool Locked;
    uint16_t EraseCode;  // configured pair
    uint16_t Sent;       // erase code sent
    uint16_t Expected;
  };
  const std::vector<TCase> cases = {
      {"locked", true, 6, cmdEraseSectorAlt, rcLocked},
      {"6/7 device gets 1", false, 6, cmdEraseSector, kRefuseCodePair},
      {"1/2 device gets 6", false, 1, cmdEraseSectorAlt, kRefuseCodePair},
      {"1/2 device gets 1", false, 1, cmdEraseSector, 0x80},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TSimDevice d;
    d.Locked = c.Locked;
    d.EraseCode = c.EraseCode;
    Start(d);
    EXPECT_EQ(Erase(10, kSector10, c.Sent), c.Expected);
    const uint16_t write = static_cast<uint16_t>(c.Sent + 1);
    const uint16_t expectedWrite = c.Expected == 0x80 ? 0x80 : c.Expected;
    EXPECT_EQ(Write(10, kSector10, Part(1), write), expectedWrite);
  }
}

// This processor id selects a layout based at 0x08000000 with a 1 MB image, and with a bootloader
// below 1.04 only the 1/2 codes; sector 4 is outside its usable range.
TEST_F(ModelTest, ProcessorIdentifierChoosesLayoutAndCodes) {
  TSimDevice d;
  d.ProcessorId = 0x00400419;  // layout E, sectors 5 to 11, codes 1/2 before bootloader 1.04
  d.Bootloader = "BSQA-1.03";
  Start(d);
  EXPECT_EQ(tracker_->FlashBase(), 0x08000000u);
  EXPECT_EQ(tracker_->Flash().size(), 0x100000u);
  EXPECT_EQ(Erase(5, 0x08020000, cmdEraseSector), 0x80);
  EXPECT_EQ(Erase(4, 0x08010000, cmdEraseSector), kRefusePlace);
  EXPECT_EQ(Erase(6, 0x08040000, cmdEraseSectorAlt), kRefuseCodePair);
}

// From bootloader 1.04 the same processor takes only the 6/7 pair.
TEST_F(ModelTest, VlksBootloadersFrom104TakeTheAltCodesOnEveryProcessor) {
  TSimDevice d;
  d.ProcessorId = 0x00400419;
  d.Bootloader = "BSQA-1.04";
  Start(d);
  EXPECT_EQ(Erase(5, 0x08020000, cmdEraseSector), kRefuseCodePair);
  EXPECT_EQ(Erase(5, 0x08020000, cmdEraseSectorAlt), 0x80);
}

// ---- the update as a whole ----

TEST_F(ModelTest, FinishCommitsTheVersionTheLoaderSent) {
  // Erasing clears the recorded version to "Unknown"; the text sent with the compatibility check
  // becomes the version only when finish is called.
  Start();
  ASSERT_EQ(Erase(10, kSector10), 0x80);
  EXPECT_EQ(PayloadText(Send(Frame(cmdReadFirmwareVersion))), "Unknown");
  ASSERT_EQ(Write(10, kSector10, Part(0x42)), 0x80);
  EXPECT_EQ(Code(Send(TextFrame(cmdCheckCompatibility, "VLKS-9.10"))), 0x80);
  EXPECT_EQ(Code(Send(Frame(cmdFinishUpdate))), 0x80);
  EXPECT_EQ(PayloadText(Send(Frame(cmdReadFirmwareVersion))), "VLKS-9.10");
  // The image is on disk and a new tracker for the same serial starts from it.
  const TSimFlash saved = ReadFlash(dir_.Path(), config_);
  EXPECT_EQ(saved.Slice(kSector10, 512), Part(0x42));
  tracker_.reset();
  Start(config_);
  EXPECT_EQ(FlashAt(kSector10, 512), Part(0x42));
}

// Without a compatibility text, finish reports the configured AfterUpdate version.
TEST_F(ModelTest, WithoutACompatibilityTextTheAfterUpdateVersionIsReported) {
  TSimDevice d;
  d.AfterUpdate = "VLKS-9.20";
  Start(d);
  ASSERT_EQ(Erase(10, kSector10), 0x80);
  Send(Frame(cmdFinishUpdate)).clear();
  EXPECT_EQ(PayloadText(Send(Frame(cmdReadFirmwareVersion))), "VLKS-9.20");
}

// After an erase and an abort no version is recorded, so starting the application is refused and
// the device stays on the bus.
TEST_F(ModelTest, AbortLeavesNoApplicationToStart) {
  Start();
  ASSERT_EQ(Erase(10, kSector10), 0x80);
  Send(TextFrame(cmdCheckCompatibility, "VLKS-9.10")).clear();
  EXPECT_EQ(Code(Send(Frame(cmdAbortUpdate))), 0x80);
  EXPECT_EQ(PayloadText(Send(Frame(cmdReadFirmwareVersion))), "Unknown");
  EXPECT_EQ(Code(Send(Frame(cmdStartApplication))), kRefuseCommand);
  EXPECT_TRUE(tracker_->Present());
}

// After finish, starting the application leaves the bus for ReenumerateMs and returns in
// application mode answering text commands with the committed version.
TEST_F(ModelTest, StartApplicationComesBackRunningTheNewFirmware) {
  Start();
  Send(TextFrame(cmdCheckCompatibility, "VLKS-9.10")).clear();
  Send(Frame(cmdFinishUpdate)).clear();
  EXPECT_EQ(Code(Send(Frame(cmdStartApplication))), 0x80);
  EXPECT_FALSE(tracker_->Present());
  tracker_->Advance(now_ + config_.ReenumerateMs);
  ASSERT_TRUE(tracker_->Present());
  EXPECT_EQ(tracker_->Mode(), smApplication);
  EXPECT_EQ(Send(Bytes("FL_READ_VERSION$")), Bytes("VLKS-9.10\r\n"));
}

// One entry per request with the fields it concerns; the write's Length of 526 is the 14-byte
// header plus the 512-byte part.
TEST_F(ModelTest, TranscriptRecordsEveryRequest) {
  Start();
  Send(Frame(cmdEraseSectorAlt, 10, kSector10)).clear();
  Send(Frame(cmdWritePartAlt, 10, kSector10, Part(0))).clear();
  Send(TextFrame(cmdCheckCompatibility, "VLKS-9.10")).clear();
  Send(Frame(cmdCheckSdCompatibility, kNoSector, 0, {7, 0, 0, 0})).clear();
  const auto log = ReadTranscript(dir_.Path(), config_.Serial);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].Mode, "boot");
  EXPECT_EQ(log[0].TimeMs, now_);
  EXPECT_EQ(log[0].Command, cmdEraseSectorAlt);
  EXPECT_EQ(log[0].Sector, 10u);
  EXPECT_EQ(log[0].Address, kSector10);
  EXPECT_EQ(log[0].Reply, 0x80);
  EXPECT_EQ(log[1].Length, 526u);
  EXPECT_EQ(log[2].Text, "VLKS-9.10");
  EXPECT_EQ(log[3].SdId, 7u);
}

// ---- faults ----

TEST_F(ModelTest, SilenceDelayCorruptionAndSplit) {
  // Each block starts a new device with one fault and sends the same version request, whose good
  // reply is 24 bytes.
  const auto probe = Frame(cmdReadFirmwareVersion);
  {
    TSimDevice d;
    d.Faults.Silent = true;
    Start(d);
    EXPECT_TRUE(Send(probe).empty());
    // A silent device schedules nothing, so no reply is ever due.
    EXPECT_FALSE(tracker_->NextDueAfter(now_));
  }
  {
    TSimDevice d;
    d.Faults.DelayMs = 250;
    Start(d);
    EXPECT_TRUE(Send(probe).empty());
    EXPECT_EQ(tracker_->NextDueAfter(now_), now_ + 250);
    now_ += 250;
    // The delayed reply appears only once the clock reaches the due time.
    EXPECT_EQ(Take().size(), 24u);
  }
  {
    TSimDevice d;
    d.Faults.CorruptByte = 4;
    Start(d);
    const auto reply = Send(probe);
    ASSERT_EQ(reply.size(), 24u);
    // Byte 4 of the reply is flipped with 0xFF, which turns the success code in the header.
    EXPECT_EQ(Header(reply).Code, 0x80 ^ 0xFF);
  }
  {
    TSimDevice d;
    d.Faults.SplitMs = 40;
    Start(d);
    // The 24-byte reply is cut in half; the second 12 bytes arrive SplitMs later.
    EXPECT_EQ(Send(probe).size(), 12u);
    now_ += 40;
    EXPECT_EQ(Take().size(), 12u);
  }
}

// Wrong echoes alter only the echoed sector or address by one, and a chosen reply code leaves the
// flash untouched even though the request was valid.
TEST_F(ModelTest, WrongEchoesAndChosenReplyCodes) {
  TSimDevice d;
  d.Faults.WrongSector = true;
  Start(d);
  EXPECT_EQ(Header(Send(Frame(cmdEraseSectorAlt, 10, kSector10))).Sector, 11);
  d = {};
  d.Faults.WrongAddress = true;
  Start(d);
  Erase(10, kSector10);
  EXPECT_EQ(Header(Send(Frame(cmdWritePartAlt, 10, kSector10, Part(1)))).Address, kSector10 + 1);
  d = {};
  d.Faults.EraseReply = rcLocked;
  Start(d);
  const auto before = FlashAt(kSector10, 16);
  EXPECT_EQ(Erase(10, kSector10), rcLocked);
  EXPECT_EQ(FlashAt(kSector10, 16), before);
  d = {};
  d.Faults.WriteReply = 0x99;
  Start(d);
  Erase(10, kSector10);
  EXPECT_EQ(Write(10, kSector10, Part(1)), 0x99);
  EXPECT_EQ(FlashAt(kSector10, 512), Part(0xFF));
}

// The fault hits only writes and only once, so the erase works, the first write is swallowed and
// the resend succeeds.
TEST_F(ModelTest, FaultsHitOnlyTheNamedRequestsAndOnlyAsOftenAsAsked) {
  TSimDevice d;
  d.Faults.Silent = true;
  d.Faults.Only = {cmdWritePartAlt};
  d.Faults.Times = 1;
  Start(d);
  EXPECT_EQ(Erase(10, kSector10), 0x80);
  EXPECT_TRUE(Send(Frame(cmdWritePartAlt, 10, kSector10, Part(1))).empty());
  EXPECT_EQ(Write(10, kSector10, Part(1)), 0x80);  // the retry
}

// The second part is still answered before the device leaves, and afterwards neither time nor
// input brings it back.
TEST_F(ModelTest, UnplugAfterPartsAnswersThenLeavesForGood) {
  TSimDevice d;
  d.Faults.UnplugAfterParts = 2;
  Start(d);
  Erase(10, kSector10);
  EXPECT_EQ(Write(10, kSector10, Part(1)), 0x80);
  EXPECT_EQ(Write(10, kSector10 + 0x200, Part(1)), 0x80);
  EXPECT_FALSE(tracker_->Present());
  EXPECT_TRUE(tracker_->GoneForGood());
  tracker_->Advance(now_ + 100000);
  EXPECT_FALSE(tracker_->Present());
  EXPECT_TRUE(Send(Frame(cmdReadFirmwareVersion)).empty());
}

// Plug times count from the load (now_): the device comes, goes and comes again as a person
// plugging it would make it, each time a change its host reports and a new generation.
TEST_F(ModelTest, PlugTimesBringTheDeviceAndTakeItAwayAgainAndAgain) {
  // Each cycle lasts 250 ms, 200 on the bus and 50 off, so by 2000 it has made 15 changes, is
  // present until 2050, and at 2060 is off until 2100.
  TSimDevice d;
  d.Mode = smApplication;
  d.ArriveAfterMs = 100;
  d.LeaveAfterMs = 300;
  d.ReplugAfterMs = 50;  // on the bus 100-300, 350-550, 600-800, ...
  Start(d);
  struct TStep {
    uint64_t At;
    bool Present;
    uint64_t Changes;
    std::optional<uint64_t> Next;
  };
  const TStep steps[] = {{0, false, 0, 100},  {99, false, 0, 100},    {100, true, 1, 300},
                         {299, true, 1, 300}, {300, false, 2, 350},   {350, true, 3, 550},
                         {700, true, 5, 800}, {2000, true, 15, 2050}, {2060, false, 16, 2100}};
  uint32_t generation = tracker_->Generation();
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.At);
    tracker_->Advance(now_ + step.At);
    EXPECT_EQ(tracker_->Present(), step.Present);
    EXPECT_EQ(tracker_->ChangeCount(), step.Changes);
    // Every step has a next event, so the optional is always dereferenced safely here.
    EXPECT_EQ(tracker_->NextEventMs(), now_ + *step.Next);
    if (step.Present) {
      EXPECT_EQ(tracker_->Mode(), smApplication);  // powered up afresh
    }
    // The generation never goes backwards across plug changes.
    EXPECT_GE(tracker_->Generation(), generation);
    generation = tracker_->Generation();
  }
  // Off the bus, it hears nothing.
  tracker_->Receive(reinterpret_cast<const uint8_t*>("FL_READ_VERSION$"), 16, now_ + 2060);
  EXPECT_EQ(tracker_->Available(now_ + 2060), 0u);
}

// A leave scheduled during a restart wins: the device never returns, nothing more is scheduled and
// only its one leave is counted.
TEST_F(ModelTest, AnUnpluggingCutsARestartShortAndHandlesDie) {
  TSimDevice d;
  d.Mode = smApplication;
  d.ReenumerateMs = 300;
  d.LeaveAfterMs = 100;  // while it restarts into its bootloader
  Start(d);
  tracker_->Receive(reinterpret_cast<const uint8_t*>("START_BOOT_LOADER=0"), 19, now_);
  EXPECT_EQ(Take(), Bytes("STARTED\r\n"));
  EXPECT_FALSE(tracker_->Present());
  tracker_->Advance(now_ + 1000);  // the restart would have ended at 300
  EXPECT_FALSE(tracker_->Present());
  EXPECT_FALSE(tracker_->NextEventMs());
  EXPECT_EQ(tracker_->ChangeCount(), 1u);  // it left once

  // A plain unplug also changes the generation, so any handle opened earlier stops working.
  TSimDevice plugged;
  plugged.LeaveAfterMs = 100;
  Start(plugged);
  const uint32_t generation = tracker_->Generation();
  tracker_->Advance(now_ + 100);
  EXPECT_FALSE(tracker_->Present());
  EXPECT_NE(tracker_->Generation(), generation);  // a handle opened before is dead
}

// The garbage backlog refills after every take, so Available reports the same amount each time
// however much is read.
TEST_F(ModelTest, GarbageNeverEnds) {
  TSimDevice d;
  d.Faults.Garbage = true;
  Start(d);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tracker_->Available(now_), kGarbageBacklog);
    std::vector<uint8_t> buffer(1024);
    EXPECT_EQ(tracker_->Take(buffer.data(), buffer.size(), now_), buffer.size());
  }
}

}  // namespace
}  // namespace vlfw::sim
