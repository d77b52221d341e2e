// One device's update on a scripted channel and the fake clock: outcome, log lines, requests,
// progress and the last response code.
#include "update/write_thread.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "device/worker_fakes.h"

// The rows name only the members they set.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vlfw::test {
namespace {

using test::Prefix;
using test::ReplyFrame;
using test::Silence;
using test::TScriptedReply;

constexpr int32_t kSerial = 5001;
// Layout J: 512-byte sectors from 0x4400, one 512-byte part each; erase/write codes 6 and 7.
constexpr uint32_t kProcessor = 0x400FE000;
constexpr uint16_t kSectorSize = 512;

// Sectors 0 and 2 hold data, sector 1 only 0xFF bytes.
TBytes ImageData() {
  // Starts as three sectors of 0xFF (1536 bytes), then fills sectors 0 and 2 so that neither is
  // all 0xFF. The cast keeps the low byte: at i = 300, sector 0 holds 44 and sector 2 holds 0x8C
  // (0xA0 ^ 0x12C = 0x18C).
  TBytes data(3 * kSectorSize, 0xFF);
  for (size_t i = 0; i < kSectorSize; ++i) {
    data[i] = static_cast<uint8_t>(i);
    data[2 * kSectorSize + i] = static_cast<uint8_t>(0xA0 ^ i);
  }
  return data;
}

uint32_t Start(uint16_t sector) {
  // Sector 2 starts at 0x4400 + 1024 = 0x4800, so Erase(2) reads "#6 s2 @4800".
  return 0x4400u + sector * kSectorSize;
}

// A reply that passes every test of an erase or a write of `sector`.
TBytes Answer(uint16_t sector, uint16_t code = rcAccepted) {
  // The reply echoes the sector and its start address; Start(0) is 17408 (0x4400), the last field
  // of the logged reply in the write failure rows.
  return ReplyFrame(14, 14, code, sector, Start(sector));
}

// Erase (6) and write (7) requests as Describe names them.
std::string Erase(uint16_t sector) {
  // The hex address has no prefix and no padding, matching how Requests renders a sent frame.
  return fmt::format("#6 s{} @{:X}", sector, Start(sector));
}
std::string Write(uint16_t sector) {
  return fmt::format("#7 s{} @{:X}", sector, Start(sector));
}

std::string At(int ms, const std::string& text) {
  // The time is right-aligned in six columns: At(6000, "x") gives "(  6000) x" and At(0, "x")
  // gives "(     0) x".
  return fmt::format("({:6d}) {}", ms, text);
}

// The lines of a sector erased and written in one part: begun at `from`, erased at `erased`.
std::vector<std::string> Written(int sector, int from = 0, int erased = -1, int written = -1) {
  // Later times default to earlier ones: Written(0, 0, 6000) puts the erase's end and the write at
  // 6000, and Written(0, 0, 0, 6000) moves only the write.
  if (erased < 0) erased = from;
  if (written < 0) written = erased;
  const std::string s = std::to_string(sector);
  // The "Part" line uses a tab in place of the space after the time, so it cannot be built with
  // At.
  return {"  " + At(from, "Updating sector " + s + ":"),
          "  " + At(from, "Erasing sector " + s + "..."),
          "  " + At(erased, "Erasing sector " + s + ": ОК"),
          "  " + At(erased, "Recording sector " + s + ":"),
          "  " + fmt::format("({:6d})\tPart 0 of 1", erased),
          "  " + At(written, "Sector " + s + " recorded")};
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  // Lines keep the order of the parts and the order within each part.
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The single header line for the range of three sectors, logged before any sector.
const std::vector<std::string> kRange = {"  Updating sectors from 0 to 2"};

// Sector 1, all 0xFF in the image: erased, nothing written.
std::vector<std::string> Blank(int from = 0) {
  // All four lines share one time because no write follows an erase of a blank sector.
  return {"  " + At(from, "Updating sector 1:"), "  " + At(from, "Erasing sector 1..."),
          "  " + At(from, "Erasing sector 1: ОК"), "  " + At(from, "Sector 1 empty. Skip.")};
}

// One table case: the setup fields come first, then the expected outcome fields. Left unset, a row
// describes an opening channel, a loaded image, a known processor and firmware of the image's
// family.
struct TRow {
  const char* Name;
  std::vector<TScriptedReply> Replies;  // the device's answers, one per read
  bool StartApp = false;
  // False makes the fake device refuse to open, so nothing is sent and the only log line is the
  // open error.
  bool Opens = true;
  bool ImageLoads = true;
  // Sets the entry's processor id to 0 and marks it lost, so the update must stop before the
  // channel is opened.
  bool ProcessorIdLost = false;
  // Parsed into the entry and checked against the image's "VLKS-9.10". The row with "WNRT-3.00"
  // ends with ueNotCompatible and nothing sent.
  const char* DeviceFirmware = "VLKS-9.00";
  int StopAfterProgress = 0;  // ask the update to stop after this many progress steps (0: never)
  int32_t Error = ueNone;
  bool Succeeded = false;
  // The code of the last reply that was recorded; 0 when no reply was ever read.
  uint32_t LastResponse = 0;
  std::vector<std::string> Requests;
  // Sectors whose replies carried rcProtected, in the order they were met.
  std::vector<int> ProtectedSectors;
  // Each line is prefixed "E " for an error and two spaces otherwise, followed by the fake clock's
  // time.
  std::vector<std::string> Log;
  // One value per finished sector, as a whole percentage of three sectors: 33, 66, 100.
  std::vector<int> Progress;
  // Fake clock time when Run returns, so waits for silent replies appear here and not in real
  // time.
  int32_t ElapsedMs = 0;
};

// Makes gtest print a failing row by its name instead of its raw bytes.
void PrintTo(const TRow& row, std::ostream* os) {
  *os << row.Name;
}

std::vector<TRow> Rows() {
  // Five answers cover erase 0, write 0, erase 1 (blank, so no write) and erase 2 and write 2. The
  // finish request "#11" that follows is left unanswered.
  const std::vector<TScriptedReply> allAnswered = {Answer(0), Answer(0), Answer(1), Answer(2),
                                                   Answer(2)};
  const std::vector<std::string> allSent = {Erase(0), Write(0), Erase(1),
                                            Erase(2), Write(2), "#11"};
  // Every sector is logged at time 0 because every reply in allAnswered arrives at once.
  const std::vector<std::string> allLogged = Join({kRange, Written(0), Blank(), Written(2)});
  // Failing rows end with "#12" in place of "#11", and "#13" appears only when StartApp is set and
  // the finish was reached.
  return {
      {.Name = "AllWrittenEmptySkippedNoStart",
       .Replies = allAnswered,
       .Succeeded = true,
       .LastResponse = rcAccepted,
       .Requests = allSent,
       .Log = allLogged,
       .Progress = {33, 66, 100},
       .ElapsedMs = 100},  // the unanswered finish
      {.Name = "StartAppAfterFinish",
       .Replies = allAnswered,
       .StartApp = true,
       .Succeeded = true,
       .LastResponse = rcAccepted,
       .Requests = Join({allSent, {"#13"}}),
       .Log = Join({allLogged, {"  Sending command to application starting"}}),
       .Progress = {33, 66, 100},
       .ElapsedMs = 200},
      {.Name = "FinishRefusedStillSucceeds",  // its reply is read and ignored, not recorded
       .Replies = {Answer(0), Answer(0), Answer(1), Answer(2), Answer(2),
                   ReplyFrame(14, 14, rcLocked)},
       .Succeeded = true,
       .LastResponse = rcAccepted,
       .Requests = allSent,
       .Log = allLogged,
       .Progress = {33, 66, 100}},
      {.Name = "EraseAnsweredOnThirdAttempt",
       .Replies = {Silence(), Silence(), Answer(0), Answer(0), Answer(1), Answer(2), Answer(2)},
       .Succeeded = true,
       .LastResponse = rcAccepted,
       .Requests = {Erase(0), Erase(0), Erase(0), Write(0), Erase(1), Erase(2), Write(2), "#11"},
       .Log = Join({kRange, Written(0, 0, 6000), Blank(6000), Written(2, 6000)}),
       .Progress = {33, 66, 100},
       .ElapsedMs = 6100},
      {.Name = "PartWrittenOnThirdAttempt",
       .Replies = {Answer(0), Prefix(Answer(0), 13), Silence(), Answer(0), Answer(1), Answer(2),
                   Answer(2)},
       .Succeeded = true,
       .LastResponse = rcAccepted,
       .Requests = {Erase(0), Write(0), Write(0), Write(0), Erase(1), Erase(2), Write(2), "#11"},
       .Log = Join({kRange, Written(0, 0, 0, 6000), Blank(6000), Written(2, 6000)}),
       .Progress = {33, 66, 100},
       .ElapsedMs = 6100},
      // Erased and written as if done, but the sector kept its bytes: finished, and no success.
      {.Name = "ProtectedSectorIsNoSuccess",
       .Replies = {Answer(0), Answer(0), Answer(1), Answer(2, rcProtected), Answer(2, rcProtected)},
       .Error = ueProtectedSectors,
       .LastResponse = rcProtected,
       .Requests = allSent,
       .ProtectedSectors = {2},
       .Log =
           Join({kRange,
                 Written(0),
                 Blank(),
                 {"  (     0) Updating sector 2:", "  (     0) Erasing sector 2...",
                  "E (     0) Sector is protected from erasure", "  (     0) Erasing sector 2: ОК",
                  "  (     0) Recording sector 2:", "  (     0)\tPart 0 of 1",
                  "E (     0) Sector is protected from record", "  (     0) Sector 2 recorded"}}),
       .Progress = {33, 66, 100},
       .ElapsedMs = 100},
      {.Name = "ProtectedBlankSectorIsNoSuccess",
       .Replies = {Answer(0), Answer(0), Answer(1, rcProtected), Answer(2), Answer(2)},
       .Error = ueProtectedSectors,
       .LastResponse = rcAccepted,
       .Requests = allSent,
       .ProtectedSectors = {1},
       .Log = Join({kRange,
                    Written(0),
                    {"  (     0) Updating sector 1:", "  (     0) Erasing sector 1...",
                     "E (     0) Sector is protected from erasure",
                     "  (     0) Erasing sector 1: ОК", "  (     0) Sector 1 empty. Skip."},
                    Written(2)}),
       .Progress = {33, 66, 100},
       .ElapsedMs = 100},
      {.Name = "BlankSectorEraseFails",
       .Replies = {Answer(0), Answer(0), Answer(1, rcLocked)},
       .Error = ueEraseFailed,
       .LastResponse = rcLocked,
       .Requests = {Erase(0), Write(0), Erase(1), "#12"},
       .Log = Join({kRange,
                    Written(0),
                    {"  (     0) Updating sector 1:", "  (     0) Erasing sector 1...",
                     "E (     0) Erasing sector 1: Error!"}}),
       .Progress = {33},
       .ElapsedMs = 100},
      {.Name = "WriteFailsThenAbortOnly",
       .Replies = {Answer(0)},
       .StartApp = true,
       .Error = ueWriteFailed,
       .LastResponse = rcAccepted,
       .Requests = {Erase(0), Write(0), Write(0), Write(0), "#12"},
       .Log = Join({kRange,
                    {"  (     0) Updating sector 0:", "  (     0) Erasing sector 0...",
                     "  (     0) Erasing sector 0: ОК",
                     "  (     0) Recording sector 0:", "  (     0)\tPart 0 of 1",
                     // No reply to any attempt: the last reply read is the erase's.
                     "E ( 18000) Sector 0 recording error (14, 14, 128, 0, 17408)"}}),
       .ElapsedMs = 18100},
      {.Name = "WriteReplyWrongAddress",
       .Replies = {Answer(0), ReplyFrame(14, 14, rcAccepted, 0, Start(0) + 1)},
       .StartApp = true,
       .Error = ueWriteFailed,
       .LastResponse = rcAccepted,
       .Requests = {Erase(0), Write(0), "#12"},
       .Log = Join({kRange,
                    {"  (     0) Updating sector 0:", "  (     0) Erasing sector 0...",
                     "  (     0) Erasing sector 0: ОК",
                     "  (     0) Recording sector 0:", "  (     0)\tPart 0 of 1",
                     "E (     0) Sector 0 recording error (14, 14, 128, 0, 17409)"}}),
       .ElapsedMs = 100},
      {.Name = "EraseRefusedLocked",
       .Replies = {Answer(0, rcLocked)},
       .StartApp = true,
       .Error = ueEraseFailed,
       .LastResponse = rcLocked,
       .Requests = {Erase(0), "#12"},
       .Log = Join({kRange,
                    {"  (     0) Updating sector 0:", "  (     0) Erasing sector 0...",
                     "E (     0) Erasing sector 0: Error!"}}),
       .ElapsedMs = 100},
      {.Name = "StoppedBetweenSectors",
       .Replies = {Answer(0), Answer(0)},
       .StartApp = true,
       .StopAfterProgress = 1,
       .Error = ueInterrupted,
       .LastResponse = rcAccepted,
       .Requests = {Erase(0), Write(0), "#12"},
       .Log = Join({kRange, Written(0)}),
       .Progress = {33},
       .ElapsedMs = 100},
      {.Name = "RefusedByFamilyRules", .DeviceFirmware = "WNRT-3.00", .Error = ueNotCompatible},
      {.Name = "ChannelDoesNotOpen",
       .Opens = false,
       .Error = ueChannelNotOpened,
       .Log = {"E Disable to open device"}},
      {.Name = "ImageNotLoaded", .ImageLoads = false, .Error = ueImageNotLoaded},
      // Nothing goes to a device whose processor id was not read: no layout is safe for it.
      {.Name = "ProcessorIdNotRead",
       .Replies = allAnswered,
       .ProcessorIdLost = true,
       .Error = ueProcessorIdNotRead,
       .Log = {"E processor id not read"}},
  };
}

class WriteThreadTable : public testing::TestWithParam<TRow> {
 protected:
  // Set once for the whole suite, before any row runs, because the expected log texts are written
  // in the language chosen here.
  static void SetUpTestSuite() { CurrentLanguage = 1; }
};

TEST_P(WriteThreadTable, OutcomeLogRequestsProgress) {
  const TRow& row = GetParam();
  TFakeClock clock;
  TFakeAccess access(clock);
  TFakeHost host;
  TOptions options;
  options.StartApp = row.StartApp;
  // Without image data the host has no image, and the row expects ueImageNotLoaded with the
  // channel never opened.
  if (row.ImageLoads) host.ImageData = ImageData();
  host.Image.Parse("VLKS-9.10");
  TFakeDevice& device = access.Devices[kSerial];
  device.Opens = row.Opens;
  // The channel gives the replies one per read, in order. Once they run out, every further read
  // gets no answer, which is how WriteFailsThenAbortOnly times out all three write attempts.
  device.Channel.Replies.assign(row.Replies.begin(), row.Replies.end());

  TDevEntry entry(kSerial, ckFtdi);
  entry.BootMode = true;
  // A lost id is passed as 0 so that no processor layout can match it.
  entry.ProcessorId = row.ProcessorIdLost ? 0 : kProcessor;
  entry.ProcessorIdLost = row.ProcessorIdLost;
  entry.FirmwareVersion.Parse(row.DeviceFirmware);
  entry.BootloaderVersion.Parse("BOOT-1.04");
  // The thread keeps references to the fakes and the entry, so they must outlive Run.
  TWriteThread thread(host, access, options, clock, entry);
  host.OnProgress = [&](int) {
    // Progress has already grown when the callback runs. With StopAfterProgress 1 the stop is
    // asked right after sector 0's step, so the abort "#12" goes out before sector 1 is erased.
    if (static_cast<int>(host.Progress.size()) == row.StopAfterProgress) thread.RequestTerminate();
  };
  // Run is called directly, so the whole update finishes on the test's thread before the checks
  // below.
  thread.Run();

  EXPECT_EQ(thread.ErrorCode, row.Error);
  EXPECT_EQ(thread.Succeeded, row.Succeeded);
  EXPECT_EQ(thread.LastResponse, row.LastResponse);
  EXPECT_EQ(thread.ElapsedMs, row.ElapsedMs);
  // The sent frames are compared in order, so a retry must appear as a repeated request.
  EXPECT_EQ(Requests(device.Channel), row.Requests);
  EXPECT_EQ(thread.ProtectedSectors, row.ProtectedSectors);
  std::vector<std::string> lines;
  for (const auto& line : host.Lines) {
    // Each log line must be tagged with the device it concerns, not only carry the right text.
    EXPECT_EQ(line.Device, kSerial) << line.Text;
    lines.push_back(Line(line));
  }
  EXPECT_EQ(lines, row.Log);
  EXPECT_EQ(host.Progress, row.Progress);
  // The channel is opened only with an image and an id, and closed whenever it was opened.
  EXPECT_EQ(device.Opened, row.ImageLoads && row.Opens && !row.ProcessorIdLost ? 1 : 0);
  // Every open must be matched by a close, on failure paths as well as on success.
  EXPECT_EQ(device.Closed, device.Opened);
}

// Test names come from the row names, so each name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Rows, WriteThreadTable, testing::ValuesIn(Rows()),
                         [](const auto& row) { return std::string(row.param.Name); });

}  // namespace
}  // namespace vlfw::test
