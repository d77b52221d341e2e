// The real channels against virtual trackers, reached only the way hardware is: the simulated
// driver libraries bound with dlopen, and vtracker-serial behind a pseudo-terminal.
#if defined(VLFW_SIM_FTD2XX)

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>

#include "device/channels.h"
#include "device/listing.h"
#include "device/options.h"
#include "fakes.h"
#include "protocol/com_requests.h"
#include "protocol/commands.h"
#include "sim/rig.h"
#include "support/process.h"

namespace vlfw {
namespace {

using TEntries = std::vector<std::unique_ptr<TDevEntry>>;
using TLoadRig = int (*)(const char*);

// Returns an empty string when mkdtemp fails. SetUp asserts that it is non-empty before anything
// uses the directory.
std::string MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "vlfw_e2e_XXXXXX").string();
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

// Where a device's first writable sector starts, and the erase code it takes.
struct TTarget {
  uint16_t Sector;
  uint32_t Address;
  uint16_t EraseCode;
};

// Uses the device's resolved layout and its first writable sector. The erase code is 6 with
// alternate codes and 1 otherwise, and the write command is one above it (7 or 2).
TTarget TargetOf(const sim::TSimDevice& device) {
  auto choice = sim::ResolveLayout(device);
  auto sector = static_cast<uint16_t>(choice.FirstSector);
  return {sector, choice.Layout->Sectors[sector].Start,
          static_cast<uint16_t>(sim::UsesAltCodes(device) ? 6 : 1)};
}

// Identification and one part written, as the identification and update threads do it.
void IdentifyAndWriteOnePart(IChannel& channel, const sim::TSimDevice& device,
                             const std::vector<uint8_t>& part) {
  // Each step asserts or expects in turn. An ASSERT failure returns from this function, so a
  // failed identification stops before anything is erased or written.
  TFirmwareVersion firmware;
  ASSERT_TRUE(ReadFirmwareVersion(channel, false, firmware));
  EXPECT_EQ(firmware.VersionText(), device.Firmware);
  auto id = ReadProcessorId(channel, false);
  ASSERT_EQ(id.Status, pisAccepted);
  EXPECT_EQ(id.ProcessorId, device.ProcessorId);
  TTarget target = TargetOf(device);
  EXPECT_TRUE(EraseSector(channel, target.EraseCode, target.Sector, target.Address).Done);
  std::vector<uint8_t> frame;
  auto written = WritePart(channel, static_cast<uint16_t>(target.EraseCode + 1), target.Sector,
                           target.Address, part, frame);
  EXPECT_TRUE(written.Done);
  // One attempt means the part was accepted without a retry.
  EXPECT_EQ(written.Attempts, 1);
  EXPECT_TRUE(FinishUpdate(channel));
}

void ExpectPartInFlash(const std::string& dir, const sim::TSimDevice& device,
                       const std::vector<uint8_t>& part) {
  TTarget target = TargetOf(device);
  auto flash = sim::ReadFlash(dir, device);
  EXPECT_EQ(flash.Slice(target.Address, static_cast<uint32_t>(part.size())), part);
  // The flag follows the last write-command request in the transcript, and that request must have
  // a length of 526.
  bool sawWholeFrame = false;
  for (const auto& request : sim::ReadTranscript(dir, device.Serial)) {
    if (request.Command == target.EraseCode + 1) sawWholeFrame = request.Length == 526;
  }
  EXPECT_TRUE(sawWholeFrame);
}

class SimLibraryTest : public testing::Test {
 protected:
  // Binds both simulated libraries through dlopen from the paths the build provides. Every test
  // stops here if either one fails to bind.
  void SetUp() override {
    dir_ = MakeTempDir();
    ASSERT_FALSE(dir_.empty());
    hub_.SetFtdiLibrary(BindFtdiLibrary(VLFW_SIM_FTD2XX));
    hub_.SetUsbLibrary(BindUsbLibrary(VLFW_SIM_VLUSB));
    ASSERT_NE(hub_.Ftdi(), nullptr);
    ASSERT_NE(hub_.Usb(), nullptr);
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  // Each library serves the rig it is told to load.
  void LoadRig(const std::vector<sim::TSimDevice>& devices) {
    sim::TSimRig rig{dir_ + "/out", devices};
    std::string path = dir_ + "/rig.json";
    ASSERT_TRUE(sim::WriteRig(path, rig));
    for (const TDynLib* module : {&hub_.Ftdi()->Module, &hub_.Usb()->Module}) {
      TLoadRig load = nullptr;
      ASSERT_TRUE(module->Resolve("VlSimLoadRig", load));
      ASSERT_EQ(load(path.c_str()), 0);
    }
  }

  std::string dir_;
  TOptions options_;
  // options_ is declared before hub_, so it is constructed before the hub is given it.
  TChannelHub hub_{options_, SystemClock()};
  test::TFakeLog log_;
  std::vector<uint8_t> part_ = test::Bytes(512, 0x21);
};

TEST_F(SimLibraryTest, FtdiDevicesAreListedOpenedAndWritten) {
  sim::TSimDevice tracker;
  tracker.Channel = sim::scFtdi;
  tracker.Serial = "1200345";
  sim::TSimDevice otherProduct = tracker;
  otherProduct.Serial = "1200346";
  otherProduct.Description = "Velistrom 2";
  sim::TSimDevice oddSerial = tracker;
  oddSerial.Serial = "A1";
  LoadRig({tracker, otherProduct, oddSerial});

  TEntries found;
  EnumFtdiDevices(hub_.Ftdi(), SystemClock(), log_, found);
  // Of the three devices, "Velistrom 2" is dropped by its description, and "A1" is listed with
  // serial -1.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->SerialNumber, 1200345);
  EXPECT_EQ(found[1]->SerialNumber, -1);
  EXPECT_TRUE(log_.lines.empty());

  auto odd = hub_.ChannelFor(*found[1]);
  // The -1 entry's open fails.
  EXPECT_FALSE(odd->Open());  // asks for "-1"
  auto channel = hub_.ChannelFor(*found[0]);
  ASSERT_TRUE(channel->Open());
  IdentifyAndWriteOnePart(*channel, tracker, part_);
  channel->Close();
  // Closing the channel clears the entry's FTDI handle.
  EXPECT_EQ(found[0]->FtdiHandle, nullptr);
  ExpectPartInFlash(dir_ + "/out", tracker, part_);
}

TEST_F(SimLibraryTest, FtdiListingWaitsForDescriptionsToAppear) {
  sim::TSimDevice tracker;
  tracker.Channel = sim::scFtdi;
  tracker.Serial = "31";
  tracker.Faults.EmptyDescriptionListings = 2;
  LoadRig({tracker});
  TEntries found;
  test::TFakeClock clock;  // the pauses between attempts go through it
  EnumFtdiDevices(hub_.Ftdi(), clock, log_, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->SerialNumber, 31);
  // Two empty-description listings cost two 100 ms sleeps on the fake clock rather than real time.
  EXPECT_EQ(clock.sleeps, (std::vector<uint32_t>{100, 100}));
}

TEST_F(SimLibraryTest, UsbDevicesAreListedOpenedAndWritten) {
  sim::TSimDevice tracker;
  tracker.Channel = sim::scUsb;
  tracker.Serial = "5000001";
  tracker.UsbId = 0x0203;
  tracker.ProcessorId = 0x00400419;
  LoadRig({tracker});

  TEntries found;
  EnumUsbDevices(hub_.Usb(), log_, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->SerialNumber, 5000001);
  EXPECT_EQ(found[0]->UsbDeviceId, 0x0203);
  EXPECT_EQ(found[0]->ChannelKind, ckUsb);

  auto channel = hub_.ChannelFor(*found[0]);
  ASSERT_TRUE(channel->Open());
  IdentifyAndWriteOnePart(*channel, tracker, part_);
  channel->Close();
  EXPECT_EQ(found[0]->UsbHandle, nullptr);
  ExpectPartInFlash(dir_ + "/out", tracker, part_);
}

TEST_F(SimLibraryTest, ChangeHookReportsARigLoaded) {
  struct TSeen {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
  } seen;
  auto callback = [](void* context) {
    auto* s = static_cast<TSeen*>(context);
    std::lock_guard lock(s->mutex);
    ++s->calls;
    s->changed.notify_all();
  };
  // The hook is set on the FTDI library only, and loading the rig must trigger it within 10
  // seconds. It is cleared at the end so that no call reaches seen after this local goes out of
  // scope.
  ASSERT_NE(hub_.Ftdi()->SetChangeCallback, nullptr);
  ASSERT_NE(hub_.Usb()->SetChangeCallback, nullptr);
  hub_.Ftdi()->SetChangeCallback(callback, &seen);
  sim::TSimDevice tracker;
  LoadRig({tracker});
  {
    std::unique_lock lock(seen.mutex);
    EXPECT_TRUE(
        seen.changed.wait_for(lock, std::chrono::seconds(10), [&] { return seen.calls > 0; }));
  }
  hub_.Ftdi()->SetChangeCallback(nullptr, nullptr);
}

// vtracker-serial, started by the test and ended by its process id.
class TSerialTracker {
 public:
  // Runs the binary at VLFW_SIM_SERIAL with the given arguments. Path stays empty if the child
  // does not start or prints no line within 10000 ms.
  explicit TSerialTracker(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {VLFW_SIM_SERIAL};
    argv.insert(argv.end(), args.begin(), args.end());
    child_ = std::make_unique<test::TChild>(std::move(argv), std::vector<std::string>{}, false);
    // The first line is the pseudo-terminal's path.
    if (child_->Started()) path_ = child_->ReadLineWithin(10000).value_or("");
  }
  const std::string& Path() const { return path_; }
  // Ends the tracker, which saves its flash; true when it exited cleanly.
  bool Stop() {
    // Returns false when there is no running child. The child is reset afterwards, so a second
    // Stop also returns false.
    if (child_ == nullptr || !child_->Started()) return false;
    const bool clean = child_->Stop() == 0;
    child_.reset();
    return clean;
  }

 private:
  std::unique_ptr<test::TChild> child_;
  std::string path_;
};

class SimSerialTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    ASSERT_FALSE(dir_.empty());
    options_.NeedComPort = true;
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  std::string dir_;
  TOptions options_;
  TChannelHub hub_{options_, SystemClock()};
};

TEST_F(SimSerialTest, ProbeThenWriteAPartInEnvelopes) {
  sim::TSimDevice tracker;
  tracker.Channel = sim::scCom;
  tracker.Serial = "4242";
  TSerialTracker host({"--serial", "4242", "--mode", "bootloader", "--output", dir_});
  ASSERT_FALSE(host.Path().empty());
  options_.SetComPort(host.Path());

  // Reading the serial number leaves the port closed for the channel opened next.
  EXPECT_EQ(ReadSerialNumber(hub_.ComPort()), 4242);
  EXPECT_FALSE(hub_.ComPort().IsOpen());
  TDevEntry entry(4242, ckCom);
  auto channel = hub_.ChannelFor(entry);
  ASSERT_TRUE(channel->Open());
  auto part = test::Bytes(512, 0x5A);
  IdentifyAndWriteOnePart(*channel, tracker, part);
  channel->Close();
  // The tracker saves its flash when it ends, so the flash check has to come after Stop.
  ASSERT_TRUE(host.Stop());
  ExpectPartInFlash(dir_, tracker, part);
}

TEST_F(SimSerialTest, ApplicationModeAnswersTextAndStartsItsBootloader) {
  TSerialTracker host({"--serial", "77", "--mode", "application", "--firmware", "VLKS-8.50"});
  ASSERT_FALSE(host.Path().empty());
  options_.SetComPort(host.Path());

  TDevEntry probe;
  auto channel = hub_.ChannelFor(probe);
  ASSERT_TRUE(channel->Open());
  const std::string command = "FL_READ_VERSION$";
  // Sends the 16 command characters with no terminator.
  ASSERT_TRUE(channel->Send(reinterpret_cast<const uint8_t*>(command.data()), 16));
  uint8_t reply[100] = {};
  uint32_t got = channel->Read(reply, sizeof(reply), 2000);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), got), "VLKS-8.50\r\n");
  channel->Close();
  // The bootloader is started through the port after the channel has been closed.
  EXPECT_TRUE(StartBootloader(hub_.ComPort()));
}

}  // namespace
}  // namespace vlfw

#endif  // VLFW_SIM_FTD2XX
