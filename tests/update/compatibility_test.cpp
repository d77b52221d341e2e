/*
 * Checks IsImageCompatible, which decides whether a firmware image may go onto a device, against a
 * table of cases that walks through numbered steps: a skip flag, a version line between firmware
 * family and bootloader version, family rules, then queries to the device over a fake channel.
 * Each case scripts the channel's replies. It also states the verdict, the command codes sent in
 * order, and the one error line logged, if any. Two further tests pin down the bytes the requests
 * carry, their read timeouts, and what happens when a request cannot be sent.
 */
#include "update/compatibility.h"

#include <gtest/gtest.h>

#include "lang/language.h"
#include "protocol/commands.h"
#include "support/fake_channel.h"

namespace vlfw {
namespace {

using test::ReplyFrame;
using test::Silence;
using test::TBytes;
using test::TFakeChannel;
using test::TRecordingLog;
using test::TScriptedReply;

// Serial number given to every device; each expected error line must carry it.
constexpr int32_t kSerial = 5150;

// A family name and a version in hundredths: 103 is the 1.03 of the case names, and 910 is the
// 9.10.
struct TSide {
  const char* Family;
  uint16_t Version;
};

struct TCase {
  const char* Name;
  TSide Firmware;    // the device's application firmware
  TSide Bootloader;  // the device's bootloader
  TSide Image;
  uint32_t ImageStart = 0;
  bool DeviceVlbt = false;
  bool Skip = false;
  // The trailing fields default to empty. A case that leaves out Commands expects no command sent,
  // and one that leaves out Message expects no error line.
  std::vector<TScriptedReply> Replies = {};
  bool Accepted = false;
  std::vector<uint16_t> Commands = {};   // commands sent, in order
  std::optional<TMessage> Message = {};  // error line logged
};

// A reply to command 14 or 15 carrying only `code`. The cases "length 13" and "bad header size"
// each replace one of the two 14s with 13, and both are refused without a message.
TBytes Verdict(uint16_t code) {
  return ReplyFrame(14, 14, code);
}

// An acceptance; cases script one for each of commands 14 and 15 they expect to be answered.
const TBytes kYes = Verdict(rcAccepted);

std::vector<TCase> Cases() {
  return {
      // step 0
      {"skip: BNQL gets no request",
       {"VLKS", 100},
       {"BNQL", 100},
       {"WNRT", 100},
       0,
       false,
       true,
       {},
       true,
       {}},
      // step 1
      {"VLKS, bootloader 1.03, image 9.00",
       {"VLKS", 100},
       {"BOOT", 103},
       {"VLKS", 900},
       0,
       false,
       false,
       {},
       false},
      {"VLKS, bootloader 1.03, image 8.99",
       {"VLKS", 100},
       {"BOOT", 103},
       {"VLKS", 899},
       0,
       false,
       false,
       {},
       true},
      {"VLKS, bootloader 1.04, image 8.99",
       {"VLKS", 100},
       {"BOOT", 104},
       {"VLKS", 899},
       0,
       false,
       false,
       {},
       false},
      {"VLKS, bootloader 1.04, image 9.00",
       {"VLKS", 100},
       {"BOOT", 104},
       {"VLKS", 900},
       0,
       false,
       false,
       {},
       true},
      {"PLMX, bootloader 1.03, image 9.10",
       {"PLMX", 100},
       {"BOOT", 103},
       {"VLKS", 910},
       0,
       false,
       false,
       {},
       false},
      {"step 1 ignores the image family",
       {"VLKS", 100},
       {"BOOT", 103},
       {"WNRT", 900},
       0,
       false,
       false,
       {},
       false},
      {"other families have no version line",
       {"WNRT", 100},
       {"BOOT", 103},
       {"WNRT", 900},
       0,
       false,
       false,
       {},
       true},
      // step 2
      {"PLMX takes VLKS 9.10",
       {"PLMX", 100},
       {"BOOT", 104},
       {"VLKS", 910},
       0,
       false,
       false,
       {},
       true},
      {"VLKS takes PLMX", {"VLKS", 100}, {"BOOT", 104}, {"PLMX", 910}, 0, false, false, {}, true},
      {"PLMX with BNQL: steps 3 and 4",
       {"PLMX", 100},
       {"BNQL", 104},
       {"VLKS", 910},
       0,
       false,
       false,
       {kYes, kYes},
       true,
       {14, 15}},
      {"empty family, empty image family",
       {"", 0},
       {"BOOT", 100},
       {"", 100},
       0,
       false,
       false,
       {},
       true},
      {"empty family, any image", {"", 0}, {"BOOT", 100}, {"WNRT", 100}, 0, false, false, {}, true},
      {"unk family, any image",
       {"unk", 1},
       {"BOOT", 100},
       {"PLMX", 100},
       0,
       false,
       false,
       {},
       true},
      {"WNRT refuses VLWF 3.03",
       {"WNRT", 100},
       {"BOOT", 100},
       {"VLWF", 303},
       0,
       false,
       false,
       {},
       false},
      {"WNRT takes VLWF 3.04",
       {"WNRT", 100},
       {"BOOT", 100},
       {"VLWF", 304},
       0,
       false,
       false,
       {},
       true},
      // The WNRT row names its image family: a new enough image of another family is refused.
      {"WNRT refuses PLMX 9.10",
       {"WNRT", 100},
       {"BOOT", 100},
       {"PLMX", 910},
       0,
       false,
       false,
       {},
       false},
      {"VLWF refuses WNRT",
       {"VLWF", 400},
       {"BOOT", 100},
       {"WNRT", 400},
       0,
       false,
       false,
       {},
       false},
      {"families compared case-sensitively",
       {"WNRT", 100},
       {"BOOT", 100},
       {"wnrt", 100},
       0,
       false,
       false,
       {},
       false},
      {"no family row", {"BSQ1", 100}, {"BOOT", 100}, {"BSQ2", 100}, 0, false, false, {}, false},
      {"family refusal sends nothing",
       {"VLWF", 400},
       {"BNQL", 100},
       {"WNRT", 400},
       0,
       false,
       false,
       {kYes, kYes},
       false,
       {}},
      // step 3: which devices are asked
      {"BSQA asked", {"WNRT", 1}, {"BSQA", 1}, {"WNRT", 1}, 0, false, false, {kYes}, true, {14}},
      {"BSQ4 asked", {"WNRT", 1}, {"BSQ4", 1}, {"WNRT", 1}, 0, false, false, {kYes}, true, {14}},
      {"BSR4 asked", {"WNRT", 1}, {"BSR4", 1}, {"WNRT", 1}, 0, false, false, {kYes}, true, {14}},
      {"BLR4 asked", {"WNRT", 1}, {"BLR4", 1}, {"WNRT", 1}, 0, false, false, {kYes}, true, {14}},
      {"BTQS asked", {"WNRT", 1}, {"BTQS", 1}, {"WNRT", 1}, 0, false, false, {kYes}, true, {14}},
      {"BTQL asked", {"WNRT", 1}, {"BTQL", 1}, {"WNRT", 1}, 0, false, false, {kYes}, true, {14}},
      {"VLBT firmware asked",
       {"VLBT", 1},
       {"BOOT", 1},
       {"VLBT", 1},
       0,
       true,
       false,
       {kYes},
       true,
       {14}},
      {"VLBT image asked", {"", 0}, {"BOOT", 1}, {"VLBT", 1}, 0, true, false, {kYes}, true, {14}},
      {"other bootloader not asked",
       {"WNRT", 1},
       {"BSQ5", 1},
       {"WNRT", 1},
       0,
       false,
       false,
       {Verdict(0x81)},
       true,
       {}},
      // step 3: verdicts
      {"BSQA silent: 74",
       {"WNRT", 1},
       {"BSQA", 1},
       {"WNRT", 1},
       0,
       false,
       false,
       {Silence()},
       false,
       {14},
       msNoCompatibilityReply},
      {"13-byte reply: 74",
       {"WNRT", 1},
       {"BSQA", 1},
       {"WNRT", 1},
       0,
       false,
       false,
       {test::Prefix(kYes, 13)},
       false,
       {14},
       msNoCompatibilityReply},
      {"too old: 75",
       {"WNRT", 1},
       {"BSQA", 1},
       {"WNRT", 1},
       0,
       false,
       false,
       {Verdict(rcTooOld)},
       false,
       {14},
       msImageTooOld},
      {"0x88 to command 14: no message",
       {"WNRT", 1},
       {"BSQA", 1},
       {"WNRT", 1},
       0,
       false,
       false,
       {Verdict(rcSdIncompatible)},
       false,
       {14}},
      {"bad header size: no message",
       {"WNRT", 1},
       {"BSQA", 1},
       {"WNRT", 1},
       0,
       false,
       false,
       {ReplyFrame(14, 13, rcAccepted)},
       false,
       {14}},
      {"length 13: no message",
       {"WNRT", 1},
       {"BSQA", 1},
       {"WNRT", 1},
       0,
       false,
       false,
       {ReplyFrame(13, 14, rcAccepted)},
       false,
       {14}},
      {"BNQL refused by 14: no 15",
       {"WNRT", 1},
       {"BNQL", 1},
       {"WNRT", 1},
       0,
       false,
       false,
       {Verdict(0x81), kYes},
       false,
       {14}},
      // step 4
      {"BNQL at 4096: 14 only",
       {"WNRT", 1},
       {"BNQL", 1},
       {"WNRT", 1},
       4096,
       false,
       false,
       {kYes, Verdict(0x88)},
       true,
       {14}},
      {"BNQL SD incompatible: 76",
       {"WNRT", 1},
       {"BNQL", 1},
       {"WNRT", 1},
       0,
       false,
       false,
       {kYes, Verdict(rcSdIncompatible)},
       false,
       {14, 15},
       msImageSdNotCompatible},
      {"BNQL SD silent: 74",
       {"WNRT", 1},
       {"BNQL", 1},
       {"WNRT", 1},
       0x8000,
       false,
       false,
       {kYes, Silence()},
       false,
       {14, 15},
       msNoCompatibilityReply},
      {"0x8B to command 15: no message",
       {"WNRT", 1},
       {"BNQL", 1},
       {"WNRT", 1},
       0,
       false,
       false,
       {kYes, Verdict(rcTooOld)},
       false,
       {14, 15}},
  };
}

TEST(Compatibility, Rules) {
  // Sets the message language before any text is built, so the logged line and Msg(*c.Message) are
  // in the same language.
  CurrentLanguage = 1;
  for (const TCase& c : Cases()) {
    // Each case builds a fresh device, image, channel and log, so no reply or line carries over
    // into the next case.
    TDevEntry device(kSerial, ckFtdi);
    device.FirmwareVersion.Family = c.Firmware.Family;
    device.FirmwareVersion.Version = c.Firmware.Version;
    device.BootloaderVersion.Family = c.Bootloader.Family;
    device.BootloaderVersion.Version = c.Bootloader.Version;
    device.IsVlbt = c.DeviceVlbt;
    TFirmwareVersion image;
    image.Family = c.Image.Family;
    image.Version = c.Image.Version;
    image.StartAddress = c.ImageStart;
    TFakeChannel ch;
    ch.Replies.assign(c.Replies.begin(), c.Replies.end());
    TRecordingLog log;

    EXPECT_EQ(IsImageCompatible(device, image, c.Skip, ch, log), c.Accepted) << c.Name;
    std::vector<uint16_t> commands;
    // Bytes 4 and 5 of each sent frame hold its command code; comparing the list checks both which
    // requests went out and their order.
    for (const TBytes& frame : ch.Sent) commands.push_back(GetU16(frame.data() + 4));
    EXPECT_EQ(commands, c.Commands) << c.Name;
    // A case with no Message expects no line of any kind, not only no error line.
    if (!c.Message) {
      EXPECT_TRUE(log.Lines.empty()) << c.Name;
    } else {
      EXPECT_EQ(log.Lines, (std::vector<test::TLogLine>{{lkError, kSerial, Msg(*c.Message)}}))
          << c.Name;
    }
  }
}

// Answers both requests for a device with a BNQL bootloader, once as a plain device and once as a
// VLBT device, and checks the exact request bytes and the read timeouts.
TEST(Compatibility, RequestsCarryTheImage) {
  TDevEntry device(kSerial, ckCom);
  device.FirmwareVersion.Family = "VLKS";
  device.FirmwareVersion.Version = 910;
  device.BootloaderVersion.Family = "BNQL";
  device.BootloaderVersion.Version = 104;
  TFirmwareVersion image;
  image.Family = "VLKS";
  image.Version = 910;
  image.Suffix = "b";
  image.SdId = 0xA1B2C3D4;
  for (const bool vlbt : {false, true}) {
    device.IsVlbt = vlbt;
    TFakeChannel ch;
    ch.Script({kYes, kYes});
    TRecordingLog log;
    EXPECT_TRUE(IsImageCompatible(device, image, false, ch, log));
    ASSERT_EQ(ch.Sent.size(), 2u);
    // Command 14 carries the image as text: family, version 910 written as 9.10, then the suffix.
    const std::string_view text = "VLKS-9.10b";
    EXPECT_EQ(ch.Sent[0], BuildRequest(cmdCheckCompatibility, kNoSector, 0,
                                       reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    // Command 15 carries SdId 0xA1B2C3D4 low byte first.
    const uint8_t sd[] = {0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_EQ(ch.Sent[1], BuildRequest(cmdCheckSdCompatibility, kNoSector, 0, sd, 4));
    ASSERT_EQ(ch.Reads.size(), 2u);
    // The reply to 14 is awaited 2500 ms; the reply to 15 is awaited 3000 ms on a VLBT device and
    // 500 ms otherwise.
    EXPECT_EQ(ch.Reads[0].TimeoutMs, 2500u);
    EXPECT_EQ(ch.Reads[1].TimeoutMs, vlbt ? 3000u : 500u);
  }
}

// A BSQA bootloader makes the code send command 14. When that send fails, the image is refused
// with no read and no error line, unlike a silent device, which logs msNoCompatibilityReply.
TEST(Compatibility, UnsentRequestRefusesSilently) {
  TDevEntry device(kSerial, ckFtdi);
  device.BootloaderVersion.Family = "BSQA";
  TFirmwareVersion image;
  TFakeChannel ch;
  ch.SendResults = {false};
  TRecordingLog log;
  EXPECT_FALSE(IsImageCompatible(device, image, false, ch, log));
  EXPECT_TRUE(ch.Reads.empty());
  EXPECT_TRUE(log.Lines.empty());
}

}  // namespace
}  // namespace vlfw
