// vlfw station against virtual trackers that come and go: one result line and one report line
// per plug-in, no second write while a device stays attached, a re-plugged device written again.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/route.h"
#include "firmware/pack.h"
#include "sim/ftdi_tree.h"
#include "sim/rig.h"
#include "support/process.h"
#include "support/product.h"
#include "support/temp_dir.h"

namespace vlfw::test {
namespace {

using nlohmann::json;
using sim::TSimDevice;

constexpr char kImageVersion[] = "VLKS-9.10";
constexpr uint32_t kFirstSector = 10;  // processor 0x26013F37: layout H from sector 10

std::vector<json> ReportLinesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(json::parse(line, nullptr, false));
  return lines;
}

// Erase requests for the image's first sector: one per time the device was written.
int Writes(const std::string& out, const std::string& serial) {
  int erases = 0;
  for (const auto& e : sim::ReadTranscript(out, serial)) {
    erases += (e.Command == 1 || e.Command == 6) && e.Sector == kFirstSector;
  }
  return erases;
}

bool ToldToStart(const std::string& out, const std::string& serial) {
  const auto got = sim::ReadTranscript(out, serial);
  return std::any_of(got.begin(), got.end(),
                     [](const auto& e) { return e.Text.find("BOOT_LOADER") != std::string::npos; });
}

// A running `vlfw station --json`: its events as they come.
class TStation {
 public:
  TStation(std::vector<std::string> args, const std::vector<std::string>& env)
      : child_(std::move(args), env, false) {}

  // Reads events until `done` holds for one; false at the end of the output.
  bool WaitFor(const std::function<bool(const json&)>& done) {
    for (std::string line; !(line = child_.ReadLine()).empty();) {
      events_.push_back(json::parse(line, nullptr, false));
      if (done(events_.back())) return true;
    }
    return false;
  }
  bool WaitForResults(size_t count) {
    return Results().size() >= count ||
           WaitFor([&](const json&) { return Results().size() >= count; });
  }
  // SIGINT, then the rest of the output and the exit code.
  int Interrupt() {
    child_.Signal(SIGINT);
    WaitFor([](const json&) { return false; });
    return child_.Wait();
  }
  std::vector<json> Results() const { return Of("result"); }
  std::vector<json> Of(const std::string& kind) const {
    std::vector<json> out;
    for (const json& e : events_) {
      if (e.is_object() && e.value("event", "") == kind) out.push_back(e);
    }
    return out;
  }
  // Error lines about no device (a channel that fails).
  int DevicelessErrors() const {
    int count = 0;
    for (const json& e : Of("log"))
      count += !e.contains("serial") && e.value("kind", "") == "error";
    return count;
  }
  std::string Text() const {
    std::string all;
    for (const json& e : events_) all += e.dump() + "\n";
    return all;
  }

 private:
  TChild child_;
  std::vector<json> events_;
};

// The bad device of a wave.
enum TBad : int { bGarbage, bRefused, bUnplugged };

struct TWave {
  TBad Bad;
  int Code;  // the bad device's report code
};

// Three waves, a bad device in each: identification garbage, an image refused, an unplug in the
// middle of the update.
const TWave kWaves[] = {{bGarbage, 104}, {bRefused, 9}, {bUnplugged, 106}};
constexpr uint32_t kWaveApartMs = 1500;

class StationEndToEnd : public testing::TestWithParam<TRoute> {
 protected:
  void SetUp() override {
    std::vector<uint8_t> data = SampleData(8192, 7);
    TPackInput input;
    input.Data = data;
    input.Version = kImageVersion;
    input.Date = "14.11.2026 09:30:00";
    std::vector<uint8_t> container;
    ASSERT_EQ(PackImage(input, container), peNone);
    std::ofstream(dir_.File("image.eraw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(container.data()),
               static_cast<std::streamsize>(container.size()));
  }

  TSimDevice Device(const std::string& serial) const {
    TSimDevice d;
    d.Channel = GetParam().Channel;
    d.Serial = serial;
    d.FlashFill = 0x5A;
    d.ReenumerateMs = 400;  // long enough for a scan to miss it while it restarts
    return d;
  }

  // A station serves one COM port: a test of several devices runs on the other channels.
  bool OneDeviceOnly() const { return Com(); }
  bool Com() const { return GetParam().Channel == sim::scCom; }

  std::unique_ptr<TStation> Start(const std::vector<TSimDevice>& devices,
                                  std::vector<std::string> extra = {}) {
    EXPECT_TRUE(sim::WriteRig(dir_.File("rig.json"), {Out(), devices, outages_}));
    std::vector<std::string> args = {EnvironmentOr("VLFW_TEST_EXE", VLFW_EXE),
                                     "station",
                                     "--image",
                                     dir_.File("image.eraw"),
                                     "--report",
                                     Report(),
                                     "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    if (GetParam().Kernel) {
      // One tracker per device, each listed in the tree while it is on the bus; the tree's
      // folders are there before the station watches them.
      const std::string tree = dir_.File("tree");
      sim::TFtdiTree{tree};
      trackers_.clear();
      for (const TSimDevice& d : devices) {
        trackers_.push_back(TreeTracker(tree, dir_.File("rig.json"), d.Serial));
      }
      return std::make_unique<TStation>(args, KernelEnvironment(dir_.File("rig.json"), tree));
    }
    if (Com()) args.insert(args.end(), {"--com", ComTracker(devices.at(0).Serial)});
    return std::make_unique<TStation>(
        args, std::vector<std::string>{
                  "VLFW_SIM=" + dir_.File("rig.json"),
                  "VLFW_FTD2XX=" + EnvironmentOr("VLFW_TEST_FTD2XX", VLFW_SIM_FTD2XX_PATH),
                  "VLFW_VLUSB=" + VlusbPath()});
  }

  // COM: the rig's device `serial` behind a new pseudo-terminal (its plug times count from now),
  // in place of the one before; the port the station opens.
  std::string ComTracker(const std::string& serial) {
    tracker_ = std::make_unique<TChild>(
        std::vector<std::string>{VLFW_SIM_SERIAL_PATH, "--rig", dir_.File("rig.json"), "--serial",
                                 serial},
        std::vector<std::string>{}, false);
    tracker_->Favour();
    const std::string port = tracker_->ReadLine();
    EXPECT_FALSE(port.empty());
    if (!portLink_) return port;
    std::filesystem::remove(dir_.File("port"));
    std::filesystem::create_symlink(port, dir_.File("port"));
    return dir_.File("port");
  }

  std::string Out() const { return dir_.File("out"); }
  std::string Report() const { return dir_.File("report.jsonl"); }

  TTempDir dir_;
  std::vector<sim::TSimOutage> outages_;
  std::unique_ptr<TChild> tracker_;                // COM
  std::vector<std::unique_ptr<TChild>> trackers_;  // the kernel route: one per device
  bool portLink_ = false;  // COM: the station opens the port through a link the test can take
};

TEST_P(StationEndToEnd, EachPlugInOfEveryWaveHasOneResultAndOneReportLine) {
  if (OneDeviceOnly()) GTEST_SKIP() << "nine devices at once";
  std::vector<TSimDevice> devices;
  std::map<std::string, int> codes;  // serial -> report code
  for (size_t w = 0; w < std::size(kWaves); ++w) {
    for (int i = 0; i < 3; ++i) {
      TSimDevice d = Device(std::to_string(1000 + 10 * w + i));
      d.ArriveAfterMs = static_cast<uint32_t>(w * kWaveApartMs);
      if (i == 0) d.Mode = sim::smApplication;  // sent to its bootloader first
      codes[d.Serial] = 0;
      if (i == 2) {
        codes[d.Serial] = kWaves[w].Code;
        if (kWaves[w].Bad == bGarbage) d.Faults.Garbage = true;
        if (kWaves[w].Bad == bRefused) d.Compat = 0x8B;
        if (kWaves[w].Bad == bUnplugged) d.Faults.UnplugAfterParts = 3;
      }
      devices.push_back(d);
    }
  }
  // --start-app: written devices restart into their application and stay attached.
  auto station = Start(devices, {"--start-app"});
  ASSERT_TRUE(station->WaitForResults(codes.size())) << station->Text();
  EXPECT_EQ(station->Interrupt(), 0) << station->Text();
  SCOPED_TRACE(station->Text());

  std::map<std::string, int> results;
  for (const json& r : station->Results()) {
    const std::string serial = std::to_string(r.value("serial", 0));
    EXPECT_EQ(results.count(serial), 0u) << serial << " has two results";
    results[serial] = r.value("code", -1);
    // The device's own "updated", beside the session's counts so far.
    EXPECT_EQ(r.value("updated", json()), json(r.value("code", -1) == 0)) << serial;
    EXPECT_TRUE(r["counts"].value("updated", -1) >= 0) << r.dump();
  }
  EXPECT_EQ(results, codes);
  std::map<std::string, int> reported;
  for (const json& line : ReportLinesOf(Report())) {
    ASSERT_TRUE(line.is_object());
    const std::string serial = std::to_string(line.value("serial", 0));
    EXPECT_EQ(reported.count(serial), 0u) << serial << " has two report lines";
    reported[serial] = line["result"].value("code", -1);
  }
  EXPECT_EQ(reported, codes);
  for (const auto& [serial, code] : codes) {
    // Written once, however often it restarted while it stayed attached.
    const bool written = code == 0 || code == 106;
    EXPECT_EQ(Writes(Out(), serial), written ? 1 : 0) << serial;
  }
  const std::vector<json> totals = station->Of("totals");
  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0].value("updated", -1), 6);
  EXPECT_EQ(totals[0].value("failed", -1), 3);
  EXPECT_EQ(totals[0].value("exitCode", -1), 0);
}

TEST_P(StationEndToEnd, ADevicePluggedInAgainIsWrittenAgain) {
  TSimDevice d = Device("2000");
  d.LeaveAfterMs = 5000;  // time enough for its update on a loaded machine
  // Away long enough for a listing to miss it: on the COM port a listing waits for the serial
  // number's reply up to 2 s.
  d.ReplugAfterMs = Com() ? 3500 : 500;
  auto station = Start({d});
  ASSERT_TRUE(station->WaitForResults(2)) << station->Text();
  EXPECT_EQ(station->Interrupt(), 0);
  SCOPED_TRACE(station->Text());
  for (const json& r : station->Results()) EXPECT_EQ(r.value("code", -1), 0);
  EXPECT_EQ(Writes(Out(), "2000"), 2);
  EXPECT_EQ(ReportLinesOf(Report()).size(), 2u);
}

// On the COM port the probe starts the bootloader before the version can be read: a current
// device there is started into its application again.
TEST_P(StationEndToEnd, SkipCurrentLeavesADeviceHoldingTheImagesVersionAlone) {
  TSimDevice current = Device("3000");
  current.Mode = sim::smApplication;
  current.Firmware = kImageVersion;
  TSimDevice old = Device("3001");
  std::vector<TSimDevice> devices = {current, old};
  if (OneDeviceOnly()) devices.pop_back();
  auto station = Start(devices, {"--skip-current"});
  ASSERT_TRUE(station->WaitForResults(devices.size())) << station->Text();
  EXPECT_EQ(station->Interrupt(), 0);
  SCOPED_TRACE(station->Text());
  std::map<int, std::pair<int, std::string>> results;
  for (const json& r : station->Results()) {
    results[r.value("serial", 0)] = {r.value("code", -1), r.value("text", "")};
  }
  EXPECT_EQ(results[3000], std::pair(105, std::string("already current")));
  EXPECT_EQ(Writes(Out(), "3000"), 0);
  const auto got = sim::ReadTranscript(Out(), "3000");
  const bool startedApp =
      std::any_of(got.begin(), got.end(), [](const auto& e) { return e.Command == 13; });
  EXPECT_EQ(startedApp, OneDeviceOnly());
  if (!OneDeviceOnly()) {
    EXPECT_FALSE(ToldToStart(Out(), "3000"));
    EXPECT_EQ(results[3001].first, 0);
    EXPECT_EQ(Writes(Out(), "3001"), 1);
  }
}

TEST_P(StationEndToEnd, SigintStopsTheRunningUpdateAndEndsWithNine) {
  TSimDevice slow = Device("4000");
  slow.WriteMs = 20;
  auto station = Start({slow});
  ASSERT_TRUE(station->WaitFor([](const json& e) { return e.value("event", "") == "progress"; }))
      << station->Text();
  EXPECT_EQ(station->Interrupt(), 9);
  SCOPED_TRACE(station->Text());
  const std::vector<json> results = station->Results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].value("code", -1), 10);
  EXPECT_EQ(station->Of("interrupted").size(), 1u);
  ASSERT_EQ(station->Of("totals").size(), 1u);
  EXPECT_EQ(station->Of("totals")[0].value("exitCode", -1), 9);
  const auto lines = ReportLinesOf(Report());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["result"].value("code", -1), 10);
  const auto got = sim::ReadTranscript(Out(), "4000");
  EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const auto& e) { return e.Command == 12; }))
      << "no abort";
}

// A driver library that stops answering for a while: said once, the other channel served
// meanwhile, the library's devices served when it is back, and one written before not again.
TEST_P(StationEndToEnd, AChannelWhoseLibraryVanishesIsSaidOnceAndTriedAgain) {
  if (OneDeviceOnly()) GTEST_SKIP() << "the COM port has no library";
  if (GetParam().Kernel) GTEST_SKIP() << "the kernel's driver has no library to vanish";
  const sim::TSimChannel failing = GetParam().Channel;
  const sim::TSimChannel other = failing == sim::scFtdi ? sim::scUsb : sim::scFtdi;
  constexpr uint32_t kFromMs = 4000;
  outages_ = {{failing, kFromMs, 4000}};
  TSimDevice before = Device("6000");  // written before the library goes
  TSimDevice meanwhile = Device("6001");
  meanwhile.Channel = other;
  meanwhile.ArriveAfterMs = kFromMs + 500;
  TSimDevice waiting = Device("6002");  // plugged in while its library is gone
  waiting.ArriveAfterMs = kFromMs + 500;
  auto station = Start({before, meanwhile, waiting});
  const auto back = [](const json& e) {
    return e.value("event", "") == "channel" && e.value("works", false);
  };
  ASSERT_TRUE(station->WaitFor(back)) << station->Text();
  ASSERT_TRUE(station->WaitForResults(3)) << station->Text();
  EXPECT_EQ(station->Interrupt(), 0);
  SCOPED_TRACE(station->Text());

  const std::vector<json> said = station->Of("channel");
  ASSERT_EQ(said.size(), 2u);
  for (const json& e : said) EXPECT_EQ(e.value("channel", ""), sim::ChannelName(failing));
  EXPECT_FALSE(said[0].value("works", true));
  EXPECT_TRUE(said[1].value("works", false));
  // The library's failure is one line, however many listings found it gone.
  EXPECT_EQ(station->DevicelessErrors(), 1);
  // The other channel was served while the library was gone.
  std::vector<std::string> order;
  for (const json& e : station->Results()) {
    EXPECT_EQ(e.value("code", -1), 0);
    order.push_back(std::to_string(e.value("serial", 0)));
  }
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order, (std::vector<std::string>{"6000", "6001", "6002"}));
  for (const std::string serial : {"6000", "6001", "6002"}) {
    EXPECT_EQ(Writes(Out(), serial), 1) << serial;
  }
}

// A COM port that is lost (its file gone) and found again: said once each, and the device
// behind it, written before, is not written again.
TEST_P(StationEndToEnd, AComPortThatIsLostIsSaidOnceAndTriedAgain) {
  if (!Com()) GTEST_SKIP() << "a COM port";
  portLink_ = true;
  auto station = Start({Device("7000")});
  ASSERT_TRUE(station->WaitForResults(1)) << station->Text();
  const std::string target = std::filesystem::read_symlink(dir_.File("port"));
  std::filesystem::remove(dir_.File("port"));
  const auto works = [](bool wanted) {
    return [wanted](const json& e) {
      return e.value("event", "") == "channel" && e.value("works", !wanted) == wanted;
    };
  };
  ASSERT_TRUE(station->WaitFor(works(false))) << station->Text();
  std::filesystem::create_symlink(target, dir_.File("port"));
  ASSERT_TRUE(station->WaitFor(works(true))) << station->Text();
  EXPECT_EQ(station->Interrupt(), 0);
  SCOPED_TRACE(station->Text());
  EXPECT_EQ(station->Of("channel").size(), 2u);
  EXPECT_EQ(station->Results().size(), 1u);
  EXPECT_EQ(Writes(Out(), "7000"), 1);
  EXPECT_EQ(station->DevicelessErrors(), 1);  // "cannot be opened", once
}

// A COM device lost in the middle of its update: the device goes silent on its port, or the port
// goes with it (a USB serial adapter pulled). One "disconnected" failure, counted and reported,
// and the station serves the port again: the device plugged in again is written again.
TEST_P(StationEndToEnd, AComDeviceLostMidUpdateIsOneFailureAndThePortIsServedAgain) {
  if (!Com()) GTEST_SKIP() << "a COM port";
  struct TRow {
    const char* name;
    std::string serial;
    bool portGoes;
  };
  portLink_ = true;
  for (const TRow& row :
       {TRow{"device goes silent", "7300", false}, TRow{"port goes", "7310", true}}) {
    SCOPED_TRACE(row.name);
    TSimDevice lost = Device(row.serial);
    if (row.portGoes) {
      lost.WriteMs = 200;  // the port goes at its first part, long before its last
    } else {
      lost.Faults.UnplugAfterParts = 3;
    }
    auto station = Start({lost});
    if (row.portGoes) {
      ASSERT_TRUE(station->WaitFor([](const json& e) {
        return e.value("event", "") == "progress";
      })) << station->Text();
      // The port's file goes, then the device behind it (the link first: a terminal number
      // set free may soon be another program's).
      std::filesystem::remove(dir_.File("port"));
      tracker_->Stop();
    }
    ASSERT_TRUE(station->WaitForResults(1)) << station->Text();
    // Plugged in again, without its fault.
    EXPECT_TRUE(sim::WriteRig(dir_.File("rig.json"), {Out(), {Device(row.serial)}, {}}));
    ComTracker(row.serial);
    ASSERT_TRUE(station->WaitForResults(2)) << station->Text();
    EXPECT_EQ(station->Interrupt(), 0);
    SCOPED_TRACE(station->Text());

    std::vector<int> results;
    for (const json& r : station->Results()) {
      EXPECT_EQ(std::to_string(r.value("serial", 0)), row.serial);
      results.push_back(r.value("code", -1));
    }
    EXPECT_EQ(results, (std::vector<int>{106, 0}));
    EXPECT_EQ(station->Results().at(0).value("text", "").rfind("disconnected", 0), 0u);
    std::vector<int> reported;
    for (const json& line : ReportLinesOf(Report())) {
      if (std::to_string(line.value("serial", 0)) == row.serial) {
        reported.push_back(line["result"].value("code", -1));
      }
    }
    EXPECT_EQ(reported, (std::vector<int>{106, 0}));
    EXPECT_EQ(Writes(Out(), row.serial), 2);
    ASSERT_EQ(station->Of("totals").size(), 1u);
    EXPECT_EQ(station->Of("totals")[0].value("failed", -1), 1);
    EXPECT_EQ(station->Of("totals")[0].value("updated", -1), 1);
  }
}

// Refusals before any device is touched: an image that fails its check, a report that cannot be
// written.
TEST_P(StationEndToEnd, RefusesToStartWithoutTouchingADevice) {
  struct TRow {
    const char* name;
    std::function<void(const TTempDir&)> spoil;
    std::vector<std::string> args;
    int exit;
  };
  const TRow rows[] = {
      {"image fails its check",
       [](const TTempDir& dir) {
         std::fstream f(dir.File("image.eraw"), std::ios::in | std::ios::out | std::ios::binary);
         f.seekg(4);
         const char stored = static_cast<char>(f.get());
         f.seekp(4);
         f.put(static_cast<char>(stored ^ 0x01));  // the stored checksum no longer matches
       },
       {},
       1},
      {"report is a folder",
       [](const TTempDir& dir) { std::filesystem::create_directory(dir.File("folder")); },
       {"--report", dir_.File("folder")},
       3},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    SetUp();
    row.spoil(dir_);
    auto station = Start({Device("5000")}, row.args);
    station->WaitFor([](const json&) { return false; });
    // Ended by itself: the SIGINT of Interrupt() finds it gone.
    EXPECT_EQ(station->Interrupt(), row.exit) << station->Text();
    EXPECT_TRUE(sim::ReadTranscript(Out(), "5000").empty());
  }
}

// Plug events closer together than the device timer (a device whose cable flickers) do not put
// the scans off without end: a device plugged in meanwhile is written.
TEST_P(StationEndToEnd, PlugEventsInQuickSuccessionDoNotPutTheScansOff) {
  if (OneDeviceOnly()) GTEST_SKIP() << "two devices at once";
  TSimDevice flickering = Device("6000");
  flickering.LeaveAfterMs = 40;
  flickering.ReplugAfterMs = 40;  // a plug event every 40 ms
  TSimDevice steady = Device("6001");
  steady.ArriveAfterMs = 300;
  auto station = Start({flickering, steady});
  ASSERT_TRUE(station->WaitFor([](const json& e) {
    return e.value("event", "") == "result" && e.value("serial", 0) == 6001;
  })) << station->Text();
  station->Interrupt();  // the flickering one may be mid-update: its exit code is not the point
  SCOPED_TRACE(station->Text());
  for (const json& r : station->Results()) {
    if (r.value("serial", 0) == 6001) {
      EXPECT_EQ(r.value("code", -1), 0);
    }
  }
  EXPECT_EQ(Writes(Out(), "6001"), 1);
}

// FTDI through the kernel's driver is Linux's: scripts/test-windows.sh leaves out *ftdi_kernel.
INSTANTIATE_TEST_SUITE_P(Channels, StationEndToEnd,
                         testing::Values(TRoute{sim::scFtdi}, TRoute{sim::scUsb},
                                         TRoute{sim::scCom}, TRoute{sim::scFtdi, true}),
                         [](const auto& p) { return RouteName(p.param); });

}  // namespace
}  // namespace vlfw::test
