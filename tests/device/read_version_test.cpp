// One identification pass over a listed device on a scripted channel and the fake clock: outcome,
// log lines, requests, what the record learnt, and how long the pass took.
#include "device/read_version.h"

#include <gtest/gtest.h>

#include "device/worker_fakes.h"

// The rows name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vlfw::test {
namespace {

using test::Silence;
using test::TextBytes;
using test::TScriptedReply;

// The serial that the fake access lists and that keys the one scripted device. Log lines and
// device errors for that device carry this number.
constexpr int32_t kSerial = 5001;

struct TRow {
  const char* Name;
  std::vector<TScriptedReply> Replies;  // the device's answers, one per read
  bool StartLoader = false;
  bool Opens = true;
  bool ImageLoads = true;
  const char* Image = "VLKS-9.10";
  int32_t Error = soNone;
  std::vector<std::string> Requests;
  std::vector<std::string> Log;  // every line names the device, except where it says "(0)"
  // The record afterwards.
  bool BootMode = false;
  bool LoaderStarted = false;
  const char* Firmware = "?????";
  const char* Bootloader = "?????";
  uint32_t ProcessorId = 0;
  bool ProcessorIdLost = false;
  // The fake clock's advance over the pass. StartUnanswered at 1100 is 1000 more than the
  // answered-start rows at 100, which is what the unanswered start reply cost.
  uint64_t ElapsedMs = 0;
};

// Every row that opens the channel sends the probe first. A Silence reply leads to kAskVersion
// text requests, and a TextReply leads to "#5" and "#10".
const std::string kProbe = "#4";
const std::string kAskVersion = "FL_READ_VERSION$";
const std::string kSending = "  Sending command of loader starting";
const std::string kStarted =
    "  Loader starting command processed. Disconnect device and connect it again.";

// Lets gtest name a failing row by its Name instead of printing the struct's bytes.
void PrintTo(const TRow& row, std::ostream* os) {
  *os << row.Name;
}

// A TextReply to the probe means bootloader mode: the pass reads the bootloader version and then
// the processor ID. Silence means application mode: the pass asks for the version as text and then
// sends a start command carrying StartLoader as 0 or 1.
std::vector<TRow> Rows() {
  return {
      {.Name = "BootloaderModeReadsVersionsAndProcessorId",
       .Replies = {TextReply("VLKS-9.10"), TextReply("BOOT-1.04"), IdReply(0x26013F37)},
       .Requests = {kProbe, "#5", "#10"},
       .BootMode = true,
       .Firmware = "VLKS-9.10",
       .Bootloader = "BOOT-1.04",
       .ProcessorId = 0x26013F37},
      {.Name = "ProcessorIdUnanswered",
       .Replies = {TextReply("VLKS-9.10"), TextReply("BOOT-1.04"), Silence()},
       .Requests = {kProbe, "#5", "#10"},
       .Log = {"E (0) No response on processor ID request"},
       .BootMode = true,
       .Firmware = "VLKS-9.10",
       .Bootloader = "BOOT-1.04",
       .ProcessorIdLost = true,
       .ElapsedMs = 500},
      {.Name = "ProcessorIdReplyWithoutTheId",
       .Replies = {TextReply("VLKS-9.10"), TextReply("BOOT-1.04"),
                   test::ReplyFrame(18, 14, rcAccepted)},
       .Requests = {kProbe, "#5", "#10"},
       .BootMode = true,
       .Firmware = "VLKS-9.10",
       .Bootloader = "BOOT-1.04",
       .ProcessorIdLost = true},
      {.Name = "ApplicationModeStartLoaderOff",
       .Replies = {Silence(), TextBytes("VLKS-9.10\r\n"), TextBytes("STARTED")},
       .Requests = {kProbe, kAskVersion, "START_BOOT_LOADER=0"},
       .Log = {kSending, kStarted},
       .LoaderStarted = true,
       .Firmware = "VLKS-9.10",
       .ElapsedMs = 100},
      {.Name = "ApplicationModeStartLoaderOn",
       .Replies = {Silence(), TextBytes("VLKS-9.10"), TextBytes("STARTED\r\n")},
       .StartLoader = true,
       .Requests = {kProbe, kAskVersion, "START_BOOT_LOADER=1"},
       .Log = {kSending, kStarted},
       .LoaderStarted = true,
       .Firmware = "VLKS-9.10",
       .ElapsedMs = 100},
      {.Name = "VersionTextOnTheFourthAttempt",
       .Replies = {Silence(), Silence(), TextBytes("VLKS-9."), TextBytes("NOVERSION"),
                   TextBytes("VLKS-9.10"), TextBytes("STARTED")},
       .Requests = {kProbe, kAskVersion, kAskVersion, kAskVersion, kAskVersion,
                    "START_BOOT_LOADER=0"},
       .Log = {kSending, kStarted},
       .LoaderStarted = true,
       .Firmware = "VLKS-9.10",
       .ElapsedMs = 2100},
      {.Name = "VersionTextNeverComes",
       .Replies = {Silence(), Silence(), TextBytes("VLKS-9."), Silence(), Silence()},
       .Error = soNoVersion,
       .Requests = {kProbe, kAskVersion, kAskVersion, kAskVersion, kAskVersion},
       .ElapsedMs = 6100},
      {.Name = "StartErrorIsNoStart",
       .Replies = {Silence(), TextBytes("VLKS-9.10"), TextBytes("START ERROR")},
       .Requests = {kProbe, kAskVersion, "START_BOOT_LOADER=0"},
       .Log = {kSending, "E Bootloader error"},
       .Firmware = "VLKS-9.10",
       .ElapsedMs = 100},
      {.Name = "UnknownStartReply",
       .Replies = {Silence(), TextBytes("VLKS-9.10"), TextBytes("ERR")},
       .Requests = {kProbe, kAskVersion, "START_BOOT_LOADER=0"},
       .Log = {kSending, "E Unknown device reply: ERR"},
       .Firmware = "VLKS-9.10",
       .ElapsedMs = 100},
      {.Name = "StartUnanswered",
       .Replies = {Silence(), TextBytes("VLKS-9.10"), Silence()},
       .Requests = {kProbe, kAskVersion, "START_BOOT_LOADER=0"},
       .Log = {kSending, "E No reply from device."},
       .Firmware = "VLKS-9.10",
       .ElapsedMs = 1100},
      {.Name = "VlbtImageStartsTheNrfLoaderThenProbesAgain",
       .Replies = {Silence(), TextBytes("VLBT-1.00"), TextBytes("STARTED"), TextReply("VLBT-1.00")},
       .Image = "VLBT-2.00",
       .Requests = {kProbe, kAskVersion, "START_NRF_BOOT_LOADER", kProbe},
       .Log = {kSending, kStarted},
       .BootMode = true,
       .LoaderStarted = true,
       .Firmware = "VLBT-1.00",
       .ElapsedMs = 1000},
      {.Name = "ChannelDoesNotOpen", .Opens = false, .Error = soChannelNotOpened},
      {.Name = "ImageNotLoadedProbesButStartsNothing",
       .Replies = {Silence(), TextBytes("VLKS-9.10")},
       .ImageLoads = false,
       .Error = soImageNotLoaded,
       .Requests = {kProbe, kAskVersion},
       .Firmware = "VLKS-9.10",
       .ElapsedMs = 100},
  };
}

class ReadVersionTable : public testing::TestWithParam<TRow> {
 protected:
  // Set once for the suite so that the log texts the rows compare are in a fixed language.
  static void SetUpTestSuite() { CurrentLanguage = 1; }
};

TEST_P(ReadVersionTable, OutcomeLogRequestsRecord) {
  const TRow& row = GetParam();
  TFakeClock clock;
  TFakeAccess access(clock);
  TFakeHost host;
  TOptions options;
  options.StartLoader = row.StartLoader;
  // Without ImageData the image counts as not loaded. The ImageNotLoaded row still probes and
  // reads the version but sends no start command.
  if (row.ImageLoads) host.ImageData = TBytes(16, 0x11);
  host.Image.Parse(row.Image);
  // A VLBT family switches the start command to START_NRF_BOOT_LOADER and adds a second probe
  // afterwards, as the VLBT row shows.
  host.Image.IsVlbt = host.Image.Family == "VLBT";
  access.FtdiListing = {std::to_string(kSerial)};
  TFakeDevice& device = access.Devices[kSerial];
  device.Opens = row.Opens;
  device.Channel.Replies.assign(row.Replies.begin(), row.Replies.end());

  TDevList known;
  std::mutex lock;
  // With an empty known list, every listed device is new. The per-device callback does nothing.
  TReadVersion pass(host, access, options, clock, known, lock, [](TDevEntry&) {});
  pass.Execute();

  // A device's failure is its own: the pass as a whole succeeds and leaves the device out.
  EXPECT_EQ(pass.ErrorCode, soNone);
  ASSERT_EQ(pass.DeviceErrors.size(), row.Error != soNone ? 1u : 0u);
  if (row.Error != soNone) {
    EXPECT_EQ(pass.DeviceErrors[0].ErrorCode, row.Error);
    EXPECT_EQ(pass.DeviceErrors[0].SerialNumber, kSerial);
  }
  EXPECT_EQ(pass.LastResponse, 0);
  EXPECT_EQ(pass.ElapsedMs, static_cast<int32_t>(row.ElapsedMs));
  EXPECT_EQ(Requests(device.Channel), row.Requests);
  std::vector<std::string> lines;
  for (const auto& line : host.Lines) {
    const std::string text = Line(line);
    // Lines for other devices must carry device 0 and are rewritten to the rows' notation. For
    // example, "E No response…" becomes "E (0) No response…".
    if (line.Device == kSerial) {
      lines.push_back(text);
    } else {
      EXPECT_EQ(line.Device, 0) << text;
      lines.push_back(text.substr(0, 2) + "(0) " + text.substr(2));
    }
  }
  EXPECT_EQ(lines, row.Log);
  // Every open must be matched by a close, including on the rows where the pass fails.
  EXPECT_EQ(device.Closed, device.Opened);

  if (row.Error != soNone) {
    EXPECT_TRUE(pass.NewDevices.empty());
    return;
  }
  ASSERT_EQ(pass.NewDevices.size(), 1u);
  const TDevEntry& entry = *pass.NewDevices[0];
  EXPECT_EQ(entry.BootMode, row.BootMode);
  EXPECT_EQ(entry.LoaderStarted, row.LoaderStarted);
  EXPECT_EQ(entry.FirmwareVersion.VersionText(), row.Firmware);
  EXPECT_EQ(entry.BootloaderVersion.VersionText(), row.Bootloader);
  EXPECT_EQ(entry.ProcessorId, row.ProcessorId);
  EXPECT_EQ(entry.ProcessorIdLost, row.ProcessorIdLost);
}

// A listing that fails says nothing about what is attached: a registered device of that channel
// is not taken as gone, and the pass names the channel.
TEST(ReadVersionTest, AFailedListingLeavesTheChannelsRecordsAlone) {
  // With an empty listing, the registered FTDI record is marked Removed. With a failing listing,
  // the record is left alone and ckFtdi appears in Unlisted.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "listing fails" : "listing empty");
    TFakeClock clock;
    TFakeAccess access(clock);
    access.FtdiListingFails = fails;
    TFakeHost host;
    TOptions options;
    TDevList known;
    known.push_back(std::make_unique<TDevEntry>(std::to_string(kSerial), -1, ckFtdi));
    std::mutex lock;
    TReadVersion pass(host, access, options, clock, known, lock, [](TDevEntry&) {});
    pass.Execute();
    EXPECT_EQ(known[0]->Removed, !fails);
    EXPECT_EQ(pass.Unlisted,
              fails ? std::vector<TChannelKind>{ckFtdi} : std::vector<TChannelKind>{});
  }
}

// Row names become test names, so under gtest's rules they must be unique and contain only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Rows, ReadVersionTable, testing::ValuesIn(Rows()),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace vlfw::test
