/*
 * Checks the rig configuration: parsing JSON into devices and outages with defaults and derived
 * values, naming the offending path in each error, refusing non-regular or oversized rig files,
 * and writing a rig back to JSON that parses to the same text. It also checks where output files
 * go, with device serials reduced to names that stay in the output folder, that a flash file of
 * the wrong size reads as empty, and that transcript lines written and read back keep their
 * fields.
 */
#include "sim/rig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/rig_output.h"
#include "sim/transcript.h"
#include "sim_test_util.h"

namespace vlfw::sim {
namespace {

// The JSON between the first ```json fence and the next fence of the README.
std::string ReadmeExample() {
  // VLFW_SIM_README must name the README path; an unreadable file yields empty text and so a parse
  // failure.
  std::ifstream in(VLFW_SIM_README);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = text.str();
  const size_t from = s.find("```json\n");
  if (from == std::string::npos) return {};
  // The search starts past the 8-character opening fence; with no closing fence, substr clamps and
  // takes the rest.
  const size_t to = s.find("```", from + 8);
  return s.substr(from + 8, to - from - 8);
}

TEST(RigTest, TheReadmeExampleLoads) {
  std::string error;
  const auto rig = ParseRig(ReadmeExample(), error);
  ASSERT_TRUE(rig) << error;
  ASSERT_GE(rig->Devices.size(), 3u);
  EXPECT_FALSE(rig->Output.empty());
}

// Numbers are accepted where strings or hex are expected: serial 1234 becomes "1234", compat 139
// is 0x8B and eraseReply "0x8A" is read as hex. The "only" list mixes a command number with the
// word "text".
TEST(RigTest, FieldsAndDefaults) {
  std::string error;
  const auto rig = ParseRig(R"({"output": "/tmp/o", "devices": [
    {"channel": "ftdi", "serial": 1234},
    {"channel": "usb", "serial": "X-1", "mode": "application", "processorId": "0x00400419",
     "codes": [1, 2], "compat": 139, "protectedSectors": [5], "startReply": null,
     "flashFill": 255, "faults": {"only": [2, "text"], "eraseReply": "0x8A", "times": 3}},
    {"channel": "com", "serial": 7, "layout": "J", "firstSector": 3, "lastSector": 200}]})",
                            error);
  ASSERT_TRUE(rig) << error;
  const TSimDevice& a = rig->Devices[0];
  EXPECT_EQ(a.Serial, "1234");
  EXPECT_EQ(a.Mode, smBootloader);
  EXPECT_EQ(a.Description, "Velistrom");
  EXPECT_EQ(a.StartReply, "STARTED\r\n");
  EXPECT_TRUE(UsesAltCodes(a));  // by its processor identifier
  const TSimDevice& b = rig->Devices[1];
  EXPECT_EQ(b.Channel, scUsb);
  // A usb device given no id gets one assigned.
  EXPECT_EQ(b.UsbId, 1);  // assigned
  EXPECT_EQ(b.ProcessorId, 0x00400419u);
  // An explicit 1/2 code pair overrides the processor's default, which the first device shows to
  // be the alternate pair.
  EXPECT_FALSE(UsesAltCodes(b));
  EXPECT_EQ(b.Compat, 0x8B);
  EXPECT_FALSE(b.StartReply);
  EXPECT_EQ(b.FlashFill, 0xFF);
  EXPECT_EQ(b.Faults.Only, (std::vector<int>{2, kFaultText}));
  EXPECT_EQ(b.Faults.EraseReply, 0x8A);
  EXPECT_EQ(ResolveLayout(b).Layout->Name, 'E');
  const TSimLayoutChoice c = ResolveLayout(rig->Devices[2]);
  EXPECT_EQ(c.Layout->Name, 'J');
  EXPECT_EQ(c.FirstSector, 3);
  EXPECT_EQ(c.LastSector, 200);
}

// Each error must contain the given text, most often the path of the offending field, such as
// devices[1].firmware for the second device.
TEST(RigTest, MistakesAreNamed) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"[", "not valid JSON"},
      {R"({"devices": [{"channel": "lpt"}]})", "devices[0].channel"},
      {R"({"devices": [{"channel": "ftdi", "colour": 1}]})", "unknown key \"colour\""},
      {R"({"devices": [{"channel": "ftdi", "serial": ""}]})", "devices[0].serial"},
      {R"({"devices": [{"channel": "ftdi", "serial": "a b"}]})", "devices[0].serial"},
      {R"({"devices": [{"channel": "ftdi", "mode": "sleep"}]})", "devices[0].mode"},
      {R"({"devices": [{"channel": "ftdi", "processorId": "0xZZ"}]})", "processorId"},
      {R"({"devices": [{"channel": "ftdi", "layout": "Z"}]})", "layout"},
      {R"({"devices": [{"channel": "ftdi", "lastSector": 30}]})", "does not fit layout H"},
      {R"({"devices": [{"channel": "ftdi", "codes": [1, 3]}]})", "codes"},
      {R"({"devices": [{"channel": "ftdi", "firmware": ""}, {"channel": "ftdi",
          "mode": "app", "serial": 2, "firmware": ""}]})",
       "devices[1].firmware"},
      {R"({"devices": [{"channel": "ftdi", "serial": 5}, {"channel": "usb", "serial": "5"}]})",
       "used twice"},
      {R"({"devices": [{"channel": "ftdi", "faults": {"corruptByte": -2}}]})", "corruptByte"},
      {R"({"devices": [{"channel": "ftdi", "faults": {"slow": true}}]})", "unknown key"},
      {R"({"devices": [{"channel": "ftdi", "reenumerateMs": -1}]})", "reenumerateMs"},
      {R"({"devices": [{"channel": "ftdi", "arriveAfterMs": 86400001}]})", "arriveAfterMs"},
      {R"({"devices": [{"channel": "ftdi", "arriveAfterMs": 500, "leaveAfterMs": 500}]})",
       "devices[0].leaveAfterMs: must be above arriveAfterMs"},
      {R"({"devices": [{"channel": "ftdi", "leaveAfterMs": 0}]})", "leaveAfterMs"},
      {R"({"devices": [{"channel": "ftdi", "replugAfterMs": 100}]})", "needs leaveAfterMs"},
      {R"({"devices": [{"channel": "ftdi", "leaveAfterMs": 9, "replugAfterMs": 0}]})",
       "replugAfterMs"},
      {R"({"devices": [{"channel": "ftdi", "replugAfterMs": "soon"}]})", "replugAfterMs"},
      {R"({"outages": {}})", "rig.outages: must be a list"},
      {R"({"outages": [{"channel": "com", "forMs": 5}]})", "outages[0].channel"},
      {R"({"outages": [{"channel": "usb", "fromMs": 5}]})", "outages[0].forMs: must be at least 1"},
      {R"({"outages": [{"channel": "usb", "forMs": 5, "until": 9}]})", "unknown key \"until\""},
  };
  for (const auto& [json, expected] : cases) {
    SCOPED_TRACE(json);
    std::string error;
    EXPECT_FALSE(ParseRig(json, error));
    EXPECT_NE(error.find(expected), std::string::npos) << error;
  }
}

// The rig file is read as image files are: a regular file of bounded size, so that a device,
// a FIFO or a huge file is refused at once instead of hanging or filling the memory.
TEST(RigTest, OnlyRegularFilesOfBoundedSizeLoad) {
  test::TTempDir dir;
  const std::string huge = dir.File("huge.json");
  std::ofstream(huge) << R"({"devices": []})";
  // One byte over the limit, so the size check alone must refuse it.
  std::filesystem::resize_file(huge, kMaxRigFileSize + 1);
  std::vector<std::string> refused = {huge};
#ifndef _WIN32  // a device file and a FIFO are POSIX's
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  refused.push_back("/dev/zero");
  refused.push_back(fifo);
#endif
  for (const std::string& path : refused) {
    std::string error;
    EXPECT_FALSE(LoadRig(path, error)) << path;
    // rfind at position 0 checks that the message starts with "cannot read <path>: ".
    EXPECT_EQ(error.rfind("cannot read " + path + ": ", 0), 0u) << error;
  }
  const std::string good = dir.File("rig.json");
  std::ofstream(good) << R"({"devices": []})";
  std::string error;
  EXPECT_TRUE(LoadRig(good, error)) << error;
}

// Sets non-default values for most fields, then compares JSON text after a round trip instead of
// field by field.
TEST(RigTest, WrittenRigReadsBackTheSame) {
  TSimRig rig;
  rig.Output = "/tmp/x";
  TSimDevice d;
  d.Channel = scUsb;
  d.Serial = "ABC";
  d.UsbId = 9;
  d.Mode = smApplication;
  d.ProcessorId = 0x400FE000;
  d.Layout = 'J';
  d.LastSector = 100;
  d.EraseCode = 1;
  d.Locked = true;
  d.ProtectedSectors = {1, 2};
  d.StartReply.reset();
  d.FlashFill = 0;
  d.Faults.Silent = true;
  d.Faults.Only = {kFaultEnvelope, 4};
  d.Faults.WriteReply = 0x83;
  d.Faults.UnplugAfterParts = 3;
  d.ArriveAfterMs = 10;
  d.LeaveAfterMs = 20;
  d.ReplugAfterMs = 30;
  rig.Devices = {d, TSimDevice{}};
  rig.Outages = {{scUsb, 100, 200}, {scFtdi, 0, 1}};
  std::string error;
  const auto again = ParseRig(RigToJson(rig), error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(RigToJson(*again), RigToJson(rig));
}

TEST(RigTest, OutputFileNamesStayInTheFolder) {
  EXPECT_EQ(FileStem("12345"), "12345");
  // Each '.' and '/' becomes '_', so "../../" turns into six underscores and the name cannot climb
  // out of the folder.
  EXPECT_EQ(FileStem("../../etc/passwd"), "______etc_passwd");
  EXPECT_EQ(FlashPath("/o", "A-1"), "/o/A-1.flash");
  EXPECT_EQ(TranscriptPath("/o", "A/1"), "/o/A_1.jsonl");
}

// Both a missing file and a 5-byte one read as an empty image.
TEST(RigTest, MissingOrWrongSizedFlashReadsEmpty) {
  test::TTempDir dir;
  TSimDevice d;
  EXPECT_TRUE(ReadFlash(dir.Path(), d).Bytes.empty());
  std::ofstream(FlashPath(dir.Path(), d.Serial)) << "short";
  EXPECT_TRUE(ReadFlash(dir.Path(), d).Bytes.empty());
}

TEST(RigTest, TranscriptLinesReadBackTheSame) {
  TTranscriptEntry frame;
  // 2^32 + 5, so the time must survive beyond 32 bits; the address is the largest 32-bit value.
  frame.TimeMs = 4294967301;
  frame.Mode = "boot";
  frame.Command = 7;
  frame.Sector = 3;
  frame.Address = 0xFFFFFFFF;
  frame.Length = 4096;
  frame.Reply = 0;
  TTranscriptEntry text;
  text.Mode = "app";
  text.Envelope = 0xEF;
  // Quote, backslash, newline and a control byte exercise escaping in the line format.
  text.Text = "say \"hi\"\\\n\x01";
  text.ReplyText = "\xff\xfe";  // not UTF-8: replaced, the line still parses
  text.Ignored = 2;
  TTranscriptEntry refused;
  refused.Mode = "boot";
  refused.Command = 15;
  refused.SdId = 0;
  refused.Bad = "checksum";
  const std::vector<TTranscriptEntry> written = {frame, text, refused};

  test::TTempDir dir;
  {
    std::ofstream out(TranscriptPath(dir.Path(), "1"));
    for (const TTranscriptEntry& e : written) out << TranscriptLine(e) << '\n';
  }
  const std::vector<TTranscriptEntry> read = ReadTranscript(dir.Path(), "1");
  ASSERT_EQ(read.size(), written.size());
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    const TTranscriptEntry& w = written[i];
    const TTranscriptEntry& r = read[i];
    EXPECT_EQ(r.TimeMs, w.TimeMs);
    EXPECT_EQ(r.Mode, w.Mode);
    EXPECT_EQ(r.Command, w.Command);
    EXPECT_EQ(r.Envelope, w.Envelope);
    EXPECT_EQ(r.Sector, w.Sector);
    EXPECT_EQ(r.Address, w.Address);
    EXPECT_EQ(r.Length, w.Length);
    EXPECT_EQ(r.SdId, w.SdId);
    EXPECT_EQ(r.Reply, w.Reply);
    EXPECT_EQ(r.Bad, w.Bad);
    EXPECT_EQ(r.Ignored, w.Ignored);
    // ReplyText is compared only by presence, since its invalid bytes come back replaced.
    EXPECT_EQ(r.ReplyText.has_value(), w.ReplyText.has_value());
    EXPECT_EQ(r.Text, w.Text);
  }
  // Each invalid byte came back as the UTF-8 replacement character.
  EXPECT_EQ(read[1].ReplyText, "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace vlfw::sim
