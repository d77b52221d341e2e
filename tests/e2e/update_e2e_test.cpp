// vlfw update against virtual trackers on all three channels: exit code, log lines and what the
// tracker's flash holds afterwards.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/route.h"
#include "firmware/pack.h"
#include "platform/file_lock.h"
#include "platform/raw_tty.h"
#include "sim/rig.h"
#include "support/image_file.h"
#include "support/process.h"
#include "support/product.h"
#include "support/pty_pair.h"
#include "support/temp_dir.h"

// The case table leaves trailing members at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vlfw::test {
namespace {

using sim::TSimDevice;

constexpr uint8_t kFill = 0x5A;  // what the tracker's flash holds before the update
constexpr uint32_t kImageSize = 20000;

struct TImage {
  std::string Version = "VLKS-9.10";
  uint32_t Size = kImageSize;
  std::optional<std::pair<uint32_t, uint32_t>> AddressPair;  // start address, SD id
  bool BadChecksum = false;
  std::optional<std::pair<uint32_t, uint32_t>> Blank;  // offset and size of a stretch of 0xFF
};

// vlfw and the stand-in driver libraries: this build's, or those the environment names.
std::string VlfwExe() {
  return EnvironmentOr("VLFW_TEST_EXE", VLFW_EXE);
}

// What points vlfw at a rig and the stand-in libraries.
std::vector<std::string> RigEnvironment(const std::string& rig) {
  return {"VLFW_SIM=" + rig,
          "VLFW_FTD2XX=" + EnvironmentOr("VLFW_TEST_FTD2XX", VLFW_SIM_FTD2XX_PATH),
          "VLFW_VLUSB=" + VlusbPath()};
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A --report file's lines, each parsed (a line that is no JSON is a null).
std::vector<nlohmann::json> ReportLinesOf(const std::string& path) {
  std::ifstream in(path);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return lines;
}

std::vector<uint8_t> ImageData(uint32_t size) {
  std::vector<uint8_t> data = SampleData(size, 7);
  return data;
}

// Where the image lands and how the run must end.
struct TCase {
  std::string Name;
  std::function<void(TSimDevice&)> Device;
  TImage Image;
  std::vector<std::string> Args;
  int ExitCode = 0;
  std::vector<std::string> Logged;     // each must appear in the output
  std::vector<std::string> NotLogged;  // none may appear
  // Flash after the run: the image at this address (0: the flash is untouched).
  uint32_t ImageAt = 0xA000;  // processor 0x26013F37: layout H, first sector 10
  std::vector<std::pair<uint32_t, uint32_t>> Keep;  // ranges the update must not change
  std::vector<std::pair<uint32_t, uint32_t>> Skip;  // ranges left unchecked (a sector cut short)
  // Logged too, except on the COM port (where the probe starts the bootloader itself).
  std::vector<std::string> LoggedUnlessCom;
  // Further checks on what the tracker received.
  std::function<void(const std::vector<sim::TTranscriptEntry>&, sim::TSimChannel)> Received;
  // Serial numbers of devices like it beside it on the same channel (none on the COM port); the
  // run must write nothing to them.
  std::vector<std::string> Beside;
  bool Json = false;  // every output line is a JSON object, the summary gives the exit code
  bool Scan = false;  // `vlfw scan ARGS` instead of `vlfw update --image ... ARGS`
  std::vector<std::pair<std::string, size_t>> Times;  // texts that appear exactly so often
  // With it, the run writes a --report file: its one line carries this result code, the one the
  // JSON summary gives the device.
  std::optional<int> Code;
  // Changes each device beside it (by its serial number).
  std::function<void(TSimDevice&)> BesideDevice;
};

// The frame commands a tracker received, in order.
std::vector<int> Commands(const std::vector<sim::TTranscriptEntry>& got) {
  std::vector<int> out;
  for (const auto& e : got) {
    if (e.Command >= 0) out.push_back(e.Command);
  }
  return out;
}

bool ReceivedText(const std::vector<sim::TTranscriptEntry>& got, const std::string& text) {
  return std::any_of(got.begin(), got.end(), [&](auto& e) { return e.Text == text; });
}

// The device was never told to start its bootloader (text command or COM envelope).
void NeverToldToStart(const std::vector<sim::TTranscriptEntry>& got, sim::TSimChannel) {
  for (const auto& e : got) {
    EXPECT_EQ(e.Text.find("BOOT_LOADER"), std::string::npos) << e.Text;
    EXPECT_NE(e.Envelope, 0xEF);
  }
}

std::ostream& operator<<(std::ostream& os, const TCase& c) {
  return os << c.Name;
}

class UpdateEndToEnd : public testing::TestWithParam<std::tuple<TCase, TRoute>> {
 protected:
  struct TOutcome {
    TRunResult Run;
    std::vector<uint8_t> Image;
    sim::TSimFlash Flash;
    std::vector<sim::TTranscriptEntry> Transcript;
    std::map<std::string, std::vector<sim::TTranscriptEntry>> Beside;
  };

  using TRunner =
      std::function<TRunResult(std::vector<std::string>, const std::vector<std::string>&)>;

  TOutcome RunCase(const TCase& c, TRoute route, const TRunner& run = RunProgram) {
    const sim::TSimChannel channel = route.Channel;
    TSimDevice device;
    device.Channel = channel;
    device.Serial = "1200345";
    device.FlashFill = kFill;
    c.Device(device);

    sim::TSimRig rig;
    rig.Output = dir_.File("out");
    rig.Devices.push_back(device);
    for (const std::string& serial : c.Beside) {
      if (channel == sim::scCom) break;
      rig.Devices.push_back(device);
      rig.Devices.back().Serial = serial;
      if (c.BesideDevice) c.BesideDevice(rig.Devices.back());
    }
    EXPECT_TRUE(sim::WriteRig(dir_.File("rig.json"), rig));

    TOutcome outcome;
    outcome.Image = ImageData(c.Image.Size);
    if (c.Image.Blank) {
      std::fill_n(outcome.Image.begin() + c.Image.Blank->first, c.Image.Blank->second, 0xFF);
    }
    TPackInput input;
    input.Data = outcome.Image;
    input.Version = c.Image.Version;
    input.Date = "14.11.2026 09:30:00";
    if (c.Image.AddressPair) {
      input.AddressPair =
          TPackInput::TAddressPair{c.Image.AddressPair->first, c.Image.AddressPair->second};
    }
    EXPECT_TRUE(test::WriteImage(dir_.File("image.eraw"), input, [&](std::vector<uint8_t>& bytes) {
      if (c.Image.BadChecksum) bytes[4] ^= 0x01;
    }));

    std::vector<std::string> args = {VlfwExe(),   "update", "--image", dir_.File("image.eraw"),
                                     "--timeout", "90"};
    if (c.Scan) args = {VlfwExe(), "scan"};
    if (c.Code) args.insert(args.end(), {"--report", dir_.File("report.jsonl")});
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    const std::vector<std::string> env = RigEnvironment(dir_.File("rig.json"));
    if (channel == sim::scCom) {
      TChild tracker(
          {VLFW_SIM_SERIAL_PATH, "--rig", dir_.File("rig.json"), "--serial", device.Serial}, {},
          false);
      tracker.Favour();
      const std::string port = tracker.ReadLine();
      EXPECT_FALSE(port.empty());
      args.insert(args.end(), {"--com", port});
      outcome.Run = run(args, env);
      tracker.Stop();  // writes its flash on the way out
    } else if (route.Kernel) {
      // One tracker process per rig device, all in one tree.
      const std::string tree = dir_.File("tree");
      std::vector<std::unique_ptr<TChild>> trackers;
      for (const TSimDevice& d : rig.Devices) {
        trackers.push_back(TreeTracker(tree, dir_.File("rig.json"), d.Serial));
        EXPECT_FALSE(trackers.back()->ReadLine().empty());  // listed
      }
      outcome.Run = run(args, KernelEnvironment(dir_.File("rig.json"), tree));
      trackers.clear();  // each writes its flash and transcript on the way out
    } else {
      outcome.Run = run(args, env);
    }
    outcome.Flash = sim::ReadFlash(rig.Output, device);
    outcome.Transcript = sim::ReadTranscript(rig.Output, device.Serial);
    for (const std::string& serial : c.Beside) {
      if (channel != sim::scCom) outcome.Beside[serial] = sim::ReadTranscript(rig.Output, serial);
    }
    return outcome;
  }

  TTempDir dir_;
};

TEST_P(UpdateEndToEnd, ExitCodeLogAndFlash) {
  const auto& [c, route] = GetParam();
  const sim::TSimChannel channel = route.Channel;
  const TOutcome o = RunCase(c, route);
  SCOPED_TRACE(o.Run.Output);
  EXPECT_EQ(o.Run.ExitCode, c.ExitCode);
  for (const auto& text : c.Logged) EXPECT_NE(o.Run.Output.find(text), std::string::npos) << text;
  for (const auto& text : c.NotLogged)
    EXPECT_EQ(o.Run.Output.find(text), std::string::npos) << text;
  if (channel != sim::scCom) {
    for (const auto& text : c.LoggedUnlessCom) {
      EXPECT_NE(o.Run.Output.find(text), std::string::npos) << text;
    }
  }

  for (const auto& [text, times] : c.Times) {
    size_t seen = 0;
    for (size_t at = 0; (at = o.Run.Output.find(text, at)) != std::string::npos; ++at) ++seen;
    EXPECT_EQ(seen, times) << text;
  }
  if (c.Received) c.Received(o.Transcript, channel);
  if (c.Code) {
    const std::vector<nlohmann::json> lines = ReportLinesOf(dir_.File("report.jsonl"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["serial"], 1200345);
    EXPECT_EQ(lines[0]["result"]["code"], *c.Code);
  }
  for (const auto& [serial, got] : o.Beside) {
    EXPECT_FALSE(got.empty()) << serial << " was never identified";
    for (int command : Commands(got)) {
      EXPECT_TRUE(command != 1 && command != 2 && command != 6 && command != 7)
          << serial << " received command " << command;
    }
  }
  if (c.Json) {
    std::istringstream lines(o.Run.Output);
    int summaries = 0;
    std::vector<int> progress;
    // The device's lines after its last status: the worker's lines and progress are all shown
    // before its end is, which only the update's closing line follows.
    std::vector<std::string> afterStatus;
    for (std::string line; std::getline(lines, line);) {
      const auto event = nlohmann::json::parse(line, nullptr, false);
      ASSERT_TRUE(event.is_object()) << line;
      const std::string kind = event.value("event", "");
      if (kind == "progress") progress.push_back(event.value("percent", -1));
      if (event.value("serial", 0) == 1200345 && (kind == "log" || kind == "progress")) {
        afterStatus.push_back(line);
      }
      if (event.value("serial", 0) == 1200345 && kind == "status") afterStatus.clear();
      if (kind != "summary") continue;
      ++summaries;
      EXPECT_EQ(event.value("exitCode", -1), c.ExitCode);
      ASSERT_EQ(event["devices"].size(), 1u);
      EXPECT_EQ(event["devices"][0].value("serial", 0), 1200345);
      EXPECT_EQ(event["devices"][0].value("error", -1), c.Code.value_or(0));
    }
    EXPECT_EQ(summaries, 1);
    // Progress only goes up and ends at 100.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    ASSERT_LE(afterStatus.size(), 1u) << afterStatus.front();
    if (!afterStatus.empty()) {
      EXPECT_NE(afterStatus[0].find("Firmware is successfully loaded"), std::string::npos);
    }
  }
  if (o.Flash.Bytes.empty() && c.ImageAt == 0) return;  // the tracker was never reached
  ASSERT_FALSE(o.Flash.Bytes.empty());
  const uint32_t base = o.Flash.Base;
  const uint32_t end = base + static_cast<uint32_t>(o.Flash.Bytes.size());
  auto in = [](const auto& ranges, uint32_t a) {
    return std::any_of(ranges.begin(), ranges.end(),
                       [&](auto& r) { return a >= r.first && a < r.first + r.second; });
  };
  // Exactly the image in its range, erased to the end of its last sector, nothing else touched.
  const uint32_t imageEnd = c.ImageAt + static_cast<uint32_t>(o.Image.size());
  size_t wrong = 0;
  uint32_t firstWrong = 0;
  for (uint32_t a = base; a < end; ++a) {
    if (in(c.Skip, a)) continue;
    const uint8_t got = o.Flash.Bytes[a - base];
    uint8_t want = kFill;
    if (c.ImageAt == 0 || in(c.Keep, a)) {
      want = kFill;
    } else if (a >= c.ImageAt && a < imageEnd) {
      want = o.Image[a - c.ImageAt];
    } else if (a >= imageEnd && a < ((imageEnd + 0xFFF) & ~0xFFFu) && a >= c.ImageAt) {
      want = 0xFF;  // the rest of the last 4 KB sector was erased
    }
    if (got != want && wrong++ == 0) firstWrong = a;
  }
  EXPECT_EQ(wrong, 0u) << "first wrong byte at 0x" << std::hex << firstWrong;
}

class InterruptEndToEnd : public UpdateEndToEnd {
 protected:
  void StopsBetweenSectors(TRoute route, int signal);
};

// A stop signal once the first part is written (SIGINT, or SIGHUP: the terminal closed): the
// update stops between sectors, the device hears the abort, the summary says where it stopped and
// the report has the device's line. Slow writes keep the update running meanwhile.
TEST_P(InterruptEndToEnd, FirstStopSignalStopsBetweenSectors) {
  const auto& [ignored, route] = GetParam();
  for (const int signal : {SIGINT, SIGHUP}) {
    // Windows has no SIGHUP: a closed console is its own event, which no Linux signal reaches
    // vlfw.exe under Wine as.
    if (signal == SIGHUP && test::ProductReplaced()) continue;
    SCOPED_TRACE(strsignal(signal));
    std::filesystem::remove_all(dir_.File("out"));  // the tracker starts afresh
    std::filesystem::remove(dir_.File("report.jsonl"));
    StopsBetweenSectors(route, signal);
  }
}

void InterruptEndToEnd::StopsBetweenSectors(TRoute route, int signal) {
  TCase c;
  c.Name = "Interrupted";
  c.Device = [](TSimDevice& d) { d.WriteMs = 20; };
  c.Image.Size = 12 * 4096;
  c.Args = {"--json", "--report", dir_.File("report.jsonl")};
  const TOutcome o = RunCase(c, route, [signal](std::vector<std::string> args, const auto& env) {
    TChild child(std::move(args), env, true);
    TRunResult result;
    for (std::string line; (line = child.ReadLine()) != "";) {
      result.Output += line + '\n';
      if (line.find(R"("event":"progress")") != std::string::npos) break;
    }
    child.Signal(signal);
    result.Output += child.ReadAll();
    result.ExitCode = child.Wait();
    return result;
  });
  SCOPED_TRACE(o.Run.Output);
  EXPECT_EQ(o.Run.ExitCode, 9);
  EXPECT_NE(o.Run.Output.find(R"("event":"interrupted")"), std::string::npos);
  EXPECT_NE(o.Run.Output.find("Error 10 of firmware updating"), std::string::npos);
  size_t summary = o.Run.Output.find(R"("event":"summary")");
  ASSERT_NE(summary, std::string::npos);
  summary = o.Run.Output.rfind('\n', summary) + 1;
  const nlohmann::json j = nlohmann::json::parse(
      o.Run.Output.substr(summary, o.Run.Output.find('\n', summary) - summary));
  EXPECT_EQ(j["exitCode"], 9);
  ASSERT_EQ(j["devices"].size(), 1u);
  EXPECT_EQ(j["devices"][0]["error"], 10);
  const int sector = j["devices"][0]["sector"];
  EXPECT_GT(sector, 10);
  EXPECT_LT(sector, 22);
  EXPECT_EQ(j["devices"][0]["state"], "interrupted in sector " + std::to_string(sector) +
                                          " - device left in its bootloader, run the update again");
  // The device heard the abort, and no finish.
  const auto has = [&](int command) {
    return std::any_of(o.Transcript.begin(), o.Transcript.end(),
                       [&](const auto& e) { return e.Command == command; });
  };
  EXPECT_TRUE(has(12));
  EXPECT_FALSE(has(11));
  const std::vector<nlohmann::json> lines = ReportLinesOf(dir_.File("report.jsonl"));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["result"]["code"], 10);
}

// `vlfw update --json | head -1`: the reader leaves after the first line. The output stops, the
// update goes on to its end and its report line.
TEST_F(InterruptEndToEnd, ClosedOutputStopsTheOutputNotTheUpdate) {
  const std::string report = dir_.File("report.jsonl");
  TCase c;
  c.Name = "ReaderLeft";
  c.Device = [](TSimDevice& d) { d.WriteMs = 2; };  // the output goes on after the reader left
  c.Args = {"--json", "--report", report};
  const TOutcome o =
      RunCase(c, TRoute{sim::scFtdi},
              [&](std::vector<std::string> args, const std::vector<std::string>& env) {
                TSpawnOptions options;
                options.StderrPath = dir_.File("stderr");
                TChild child(std::move(args), env, options);
                TRunResult result;
                result.Output = child.ReadLine();
                child.CloseOutput();
                result.ExitCode = child.Wait();
                return result;
              });
  SCOPED_TRACE(FileText(dir_.File("stderr")));
  EXPECT_EQ(o.Run.ExitCode, 0);
  EXPECT_EQ(o.Flash.Slice(0xA000, kImageSize), o.Image);
  const std::vector<nlohmann::json> lines = ReportLinesOf(report);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["result"]["code"], 0);
}

// --report: one JSON line per targeted device and run, appended; a named device not found has
// its line too.
TEST_F(InterruptEndToEnd, ReportLines) {
  const std::string report = dir_.File("report.jsonl");
  TCase c;
  c.Name = "Reported";
  c.Device = [](TSimDevice&) {};
  c.Args = {"--report", report, "--verify"};
  EXPECT_EQ(RunCase(c, TRoute{sim::scFtdi}).Run.ExitCode, 0);
  c.Args.insert(c.Args.end(), {"--serial", "777"});
  EXPECT_EQ(RunCase(c, TRoute{sim::scFtdi}).Run.ExitCode, 4);

  std::ifstream in(report);
  std::vector<nlohmann::json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 2u);
  const nlohmann::json& ok = lines[0];
  EXPECT_EQ(ok["serial"], 1200345);
  EXPECT_EQ(ok["channel"], "ftdi");
  EXPECT_EQ(ok["processorId"], "0x26013F37");
  EXPECT_EQ(ok["bootloaderVersion"], "BSQA-1.04");
  EXPECT_EQ(ok["versionBefore"], "VLKS-8.50");
  EXPECT_EQ(ok["versionAfter"], "VLKS-9.10");
  EXPECT_EQ(ok["image"], dir_.File("image.eraw"));
  EXPECT_EQ(ok["imageSha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(ok["imageVersion"], "VLKS-9.10");
  EXPECT_EQ(ok["result"]["code"], 0);
  EXPECT_EQ(ok["result"]["text"], "updated, the device reports the image's version");
  EXPECT_FALSE(ok["host"].get<std::string>().empty());
  EXPECT_EQ(ok["time"].get<std::string>().size(), 25u);  // 2026-12-16T15:31:32+00:00
  EXPECT_EQ(lines[1]["serial"], 777);
  EXPECT_EQ(lines[1]["result"]["text"], "device 777 not found");
}

// --report: a line goes out whole or not at all. A file whose last line lacks its end gets the
// newline first. A file that cannot take the whole line (no room left for it, as on a full disk)
// is cut back to what it held, and the run ends with exit 3 once the device is updated.
TEST_F(InterruptEndToEnd, ReportLinesWholeOrNotAtAll) {
  constexpr rlim_t kRoom = 16 << 20;  // the largest file vlfw may write: its flash files fit
  const std::string kEarlier = R"({"earlier":1})";
  struct TReportCase {
    std::string Name;
    std::string Before;  // the report file's bytes before the run
    off_t Grown = 0;     // ... and a hole before its last line, to this size
    int ExitCode = 0;
    std::vector<std::string> After;  // its lines after the run (the new one: "new")
  };
  const std::vector<TReportCase> table = {
      {"LastLineWithoutItsEnd", kEarlier, 0, 0, {kEarlier, "new"}},
      {"NoRoomForTheLine", kEarlier + "\n", static_cast<off_t>(kRoom) - 40, 3, {}},
  };
  const std::string report = dir_.File("report.jsonl");
  for (const TReportCase& r : table) {
    SCOPED_TRACE(r.Name);
    {
      std::ofstream out(report, std::ios::binary | std::ios::trunc);
      if (r.Grown > 0) out.seekp(r.Grown - static_cast<off_t>(r.Before.size()));
      out << r.Before;
    }
    std::filesystem::remove_all(dir_.File("out"));  // the tracker starts afresh
    const std::string before = FileText(report);
    TCase c;
    c.Name = r.Name;
    c.Device = [](TSimDevice&) {};
    c.Args = {"--report", report};
    const TOutcome o =
        RunCase(c, TRoute{sim::scFtdi},
                [&](std::vector<std::string> args, const std::vector<std::string>& env) {
                  TSpawnOptions options;
                  options.MergeStderr = true;
                  options.FileSizeLimit = kRoom;
                  TChild child(std::move(args), env, options);
                  TRunResult result;
                  result.Output = child.ReadAll();
                  result.ExitCode = child.Wait();
                  return result;
                });
    SCOPED_TRACE(o.Run.Output);
    EXPECT_EQ(o.Run.ExitCode, r.ExitCode);
    EXPECT_EQ(o.Flash.Slice(0xA000, kImageSize), o.Image);  // the device was updated all the same
    const std::string after = FileText(report);
    if (r.After.empty()) {
      EXPECT_EQ(after, before);  // no part of the line stayed
      EXPECT_NE(o.Run.Output.find("vlfw: cannot write " + report + ": "), std::string::npos);
      continue;
    }
    std::istringstream lines(after);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) {
      const auto j = nlohmann::json::parse(line, nullptr, false);
      got.push_back(j.contains("result") ? "new" : line);
    }
    EXPECT_EQ(got, r.After) << after;
  }
}

// Three devices listed, two of them never identified (one silent, one sending garbage): each has
// its row in the summary and its report line, and the run does not end as a success.
TEST_P(InterruptEndToEnd, EveryListedDeviceHasItsResult) {
  const auto& [ignored, route] = GetParam();
  if (route.Channel == sim::scCom) GTEST_SKIP() << "one device per port";
  const std::string report = dir_.File("report.jsonl");
  TCase c;
  c.Name = "TwoOfThreeSilent";
  c.Device = [](TSimDevice&) {};
  c.Beside = {"1200346", "1200347"};
  c.Args = {"--json", "--report", report};
  c.BesideDevice = [](TSimDevice& d) {
    if (d.Serial == "1200346") d.Faults.Silent = true;
    if (d.Serial == "1200347") d.Faults.Garbage = true;
  };
  const TOutcome o = RunCase(c, route);
  SCOPED_TRACE(o.Run.Output);
  EXPECT_EQ(o.Run.ExitCode, 4);
  EXPECT_EQ(o.Flash.Slice(0xA000, kImageSize), o.Image);
  std::map<int, int> summary;  // serial -> error
  std::istringstream lines(o.Run.Output);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    if (event.value("event", "") != "summary") continue;
    EXPECT_EQ(event.value("exitCode", -1), 4);
    for (const auto& d : event["devices"]) summary[d.value("serial", 0)] = d.value("error", -1);
  }
  const std::map<int, int> expected = {{1200345, 0}, {1200346, 104}, {1200347, 104}};
  EXPECT_EQ(summary, expected);
  std::map<int, int> reported;
  for (const auto& j : ReportLinesOf(report)) reported[j.value("serial", 0)] = j["result"]["code"];
  EXPECT_EQ(reported, expected);
}

// A second SIGINT while the first waits for the sector to end: the process ends at once and says
// so. Very slow writes keep the first one waiting.
TEST_F(InterruptEndToEnd, SecondSigintEndsAtOnce) {
  TCase c;
  c.Name = "InterruptedTwice";
  c.Device = [](TSimDevice& d) { d.WriteMs = 3000; };
  c.Args = {"--json"};
  const TOutcome o =
      RunCase(c, TRoute{sim::scFtdi}, [](std::vector<std::string> args, const auto& env) {
        TChild child(std::move(args), env, true);
        TRunResult result;
        bool first = false;
        for (std::string line; (line = child.ReadLine()) != "";) {
          result.Output += line + '\n';
          if (!first && line.find(R"("event":"progress")") != std::string::npos) {
            first = true;
            child.Signal(SIGINT);
          } else if (line.find(R"("event":"interrupted")") != std::string::npos) {
            child.Signal(SIGINT);
            break;
          }
        }
        result.Output += child.ReadAll();
        result.ExitCode = child.Wait();
        return result;
      });
  SCOPED_TRACE(o.Run.Output);
  EXPECT_EQ(o.Run.ExitCode, 9);
  EXPECT_NE(o.Run.Output.find("vlfw: interrupted again: ending at once"), std::string::npos);
  EXPECT_EQ(o.Run.Output.find(R"("event":"summary")"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Channels, InterruptEndToEnd,
                         testing::Combine(testing::Values(TCase{}),
                                          testing::Values(TRoute{sim::scFtdi}, TRoute{sim::scUsb},
                                                          TRoute{sim::scCom},
                                                          TRoute{sim::scFtdi, true})),
                         [](const auto& param) { return RouteName(std::get<1>(param.param)); });

std::vector<TCase> Cases() {
  auto app = [](TSimDevice& d) { d.Mode = sim::smApplication; };
  auto boot = [](TSimDevice&) {};
  // The run ends with the no-device code long before its 90 s limit.
  TCase unnamed{"UnnamedDeviceLeftAlone",
                app,
                {},
                {"--serial", "999"},
                4,
                {"vlfw: device 999 not found"},
                {"Sending command of loader starting"},
                0};
  unnamed.Received = NeverToldToStart;
  TCase scan{
      "ScanChangesNothing", app, {}, {}, 0, {"1200345"}, {"Sending command of loader starting"}, 0};
  scan.Received = NeverToldToStart;
  scan.Scan = true;
  TCase scanEnters{
      "ScanEntersTheBootloaderWhenAsked", app, {}, {"--enter-bootloader"}, 0, {"1200345"}, {}, 0};
  scanEnters.LoggedUnlessCom = {"Sending command of loader starting",
                                "Loader starting command processed"};
  scanEnters.Scan = true;
  TCase scanNothing{"ScanFindsNothing",
                    [](TSimDevice& d) { d.Faults.Silent = true; },
                    {},
                    {},
                    4,
                    {"No reply from device."},
                    {"No device found."},
                    0};
  scanNothing.Scan = true;
  // Told to start its bootloader and gone for good: the run ends soon after the grace. (The COM
  // probe starts the bootloader itself and then finds nobody: "device N not found".)
  // On a pipe: the steps of substance, a percentage every 10 %, the image's lines once per run;
  // the line per part only with --verbose.
  TCase pipe{"PlainOutputOnAPipe", boot, {}, {}, 0, {"Device 1200345: 100 %", "Erasing sector"},
             {"\tPart 0 of "}};
  pipe.Times = {{"Firmware is loaded from a file", 1}, {"Firmware version \"VLKS-9.10\"", 1}};
  TCase verbose{"VerboseOutputOnAPipe", boot, {}, {"--verbose"}, 0, {"\tPart 0 of "}};
  TCase quiet{"QuietPrintsTheSummaryOnly",
              boot,
              {},
              {"--quiet"},
              0,
              {"VLKS-8.50 -> VLKS-9.10", "updated"},
              {"Device connected", "Part 0 of", "Device 1200345: ", "Firmware is loaded"}};
  // No word of the window's button; the status says what happens instead.
  TCase jsonApp{"JsonFromApplicationMode", app, {}, {"--json"}, 0, {}, {"button"}};
  jsonApp.LoggedUnlessCom = {
      R"("kind":"success","text":"told to start its bootloader: waiting for it to come back")"};
  jsonApp.Json = true;
  // --verify reads the version back: in the bootloader, or in the application after --start-app.
  TCase verify{"VerifyInTheBootloader",
               boot,
               {},
               {"--verify"},
               0,
               {"VLKS-8.50 -> VLKS-9.10", "updated, the device reports the image's version"}};
  verify.Code = 0;
  verify.Received = [](const std::vector<sim::TTranscriptEntry>& got, sim::TSimChannel) {
    const std::vector<int> commands = Commands(got);
    const auto finish = std::find(commands.begin(), commands.end(), 11);
    ASSERT_NE(finish, commands.end());
    EXPECT_NE(std::find(finish, commands.end(), 4), commands.end());  // asked again
  };
  TCase verifyApp{"VerifyInTheApplication",
                  boot,
                  {},
                  {"--verify", "--start-app"},
                  0,
                  {"VLKS-8.50 -> VLKS-9.10", "updated, the device reports the image's version"}};
  verifyApp.Received = [](const std::vector<sim::TTranscriptEntry>& got, sim::TSimChannel) {
    const auto started =
        std::find_if(got.begin(), got.end(), [](auto& e) { return e.Command == 13; });
    ASSERT_NE(started, got.end());
    EXPECT_TRUE(
        std::any_of(started, got.end(), [](auto& e) { return e.Text == "FL_READ_VERSION$"; }));
    EXPECT_FALSE(std::any_of(started, got.end(), [](auto& e) {
      return e.Text.find("BOOT_LOADER") != std::string::npos || e.Envelope == 0xEF;
    }));
  };
  // A device that reports another version after writing fails, with no arrow to it.
  TCase verifyOther{"VerifyFindsAnotherVersion",
                    [](TSimDevice& d) { d.AfterUpdate = "VLKS-9.00"; },
                    {},
                    {"--verify", "--no-check"},
                    6,
                    {"the device reports VLKS-9.00 after the update, not the image's VLKS-9.10"},
                    {"-> VLKS"}};
  verifyOther.Code = 102;
  // --lang ru: the loader's messages and vlfw's own headings and results.
  TCase russian{"RussianTexts",
                boot,
                {},
                {"--lang", "ru"},
                0,
                {"Прошивка завершена успешно", "серийный  версия", "результат", "обновлено"},
                {"updated", "serial"}};
  TCase notBack{"NamedDeviceNeverBackFromItsBootloaderStart",
                [](TSimDevice& d) {
                  d.Mode = sim::smApplication;
                  d.ReenumerateMs = 600000;
                },
                {},
                {"--serial", "1200345"},
                4,
                {},
                {"Starting firmware updating"},
                0};
  notBack.LoggedUnlessCom = {
      "vlfw: device 1200345 was told to start its bootloader and did not come back",
      "told to start its bootloader and not seen since - reconnect the device"};
  TCase lostReply{"OneLostIdentificationReply",
                  [](TSimDevice& d) {
                    d.Faults.Silent = true;
                    d.Faults.Only = {4};
                    d.Faults.Times = 1;
                  },
                  {},
                  {},
                  0,
                  {"not identified (pass 1 of 3): trying again", "Firmware is successfully loaded"},
                  {"pass 2 of 3"}};
  lostReply.Code = 0;
  TCase refused{"RefusedByTheFamilyRules",
                [](TSimDevice& d) { d.Firmware = "WNRT-3.00"; },
                {},
                {},
                5,
                {"Device is not compatible with firmware version"},
                {"Erasing sector"},
                0};
  refused.Code = 9;
  TCase eraseFails{"EraseFails",
                   [](TSimDevice& d) {
                     d.Faults.EraseReply = 0x90;
                     d.Faults.Only = {6};
                   },
                   {},
                   {},
                   6,
                   {"Erasing sector 10: Error!",
                    "Error 5 of firmware updating. Last response code of the device 144",
                    // A result longer than its column still stands apart from the seconds.
                    "erase failed in sector 10 (reply 144)  "},
                   // No arrow to the new version for a device that failed.
                   {"-> VLKS-9.10"},
                   0};
  eraseFails.Code = 5;
  // No processor id, no write: not even the layout of an unknown id.
  const auto nothingWritten = [](const std::vector<sim::TTranscriptEntry>& got, sim::TSimChannel) {
    for (int command : Commands(got)) {
      EXPECT_TRUE(command != 1 && command != 2 && command != 6 && command != 7) << command;
    }
  };
  TCase idLost{"ProcessorIdReplyLost",
               [](TSimDevice& d) {
                 d.Faults.Silent = true;
                 d.Faults.Only = {10};
               },
               {},
               {},
               6,
               {"No response on processor ID request", "processor id not read"},
               {"Unknown processor ID", "Erasing sector", "successfully loaded"},
               0};
  idLost.Received = nothingWritten;
  idLost.Code = 12;
  TCase idMalformed{"ProcessorIdReplyMalformed",
                    [](TSimDevice& d) {
                      d.Faults.CorruptByte = 2;  // the header size
                      d.Faults.Only = {10};
                    },
                    {},
                    {"--no-check"},
                    6,
                    {"processor id not read"},
                    {"Unknown processor ID", "Erasing sector", "successfully loaded"},
                    0};
  idMalformed.Received = nothingWritten;
  idMalformed.Code = 12;
  // What is left of one reply never answers the next request: a late erase reply, an erase reply
  // in two pieces.
  TCase lateErase{"LateEraseReplyIsDrained",
                  [](TSimDevice& d) {
                    d.Faults.DelayMs = 3500;  // beyond the erase's time-out
                    d.Faults.Only = {6};
                    d.Faults.Times = 1;
                  },
                  {},
                  {},
                  0,
                  {"Firmware is successfully loaded"},
                  {"recording error"}};
  TCase splitErase{"SplitEraseReplyIsDrained",
                   [](TSimDevice& d) {
                     d.Faults.SplitMs = 20;
                     d.Faults.Only = {6};
                     d.Faults.Times = 1;
                   },
                   {},
                   {},
                   0,
                   {"Firmware is successfully loaded"},
                   {"recording error"}};
  // Every sector is gone through and the finish sent, but sector 11 kept its old bytes.
  TCase guarded{"ProtectedSector",
                [](TSimDevice& d) { d.ProtectedSectors = {11}; },
                {},
                {},
                6,
                {"Sector is protected from erasure", "Sector is protected from record",
                 "Sector 14 recorded", "written except protected sector(s) 11"},
                {"Firmware is successfully loaded", "-> VLKS-9.10"},
                0xA000,
                {{0xB000, 0x1000}},
                {},
                {},
                [](const std::vector<sim::TTranscriptEntry>& got, sim::TSimChannel) {
                  const std::vector<int> commands = Commands(got);
                  ASSERT_FALSE(commands.empty());
                  EXPECT_EQ(commands.back(), 11);
                }};
  guarded.Code = 13;
  return {
      unnamed,
      scan,
      idLost,
      idMalformed,
      lateErase,
      splitErase,
      scanEnters,
      scanNothing,
      notBack,
      pipe,
      verbose,
      russian,
      quiet,
      jsonApp,
      verify,
      verifyApp,
      verifyOther,
      {"NamedDeviceMissingTheOthersUpdated",
       boot,
       {},
       {"--serial", "1200345", "--serial", "777"},
       4,
       {"vlfw: device 777 not found", "Firmware is successfully loaded"}},
      {"ApplicationModeToBootloaderToUpdate",
       app,
       {},
       {},
       0,
       {"Operation mode - Bootloader", "Firmware is successfully loaded", "updated"},
       {},
       0xA000,
       {},
       {},
       {"Operation mode - Firmware", "Loader starting command processed"},
       [](const std::vector<sim::TTranscriptEntry>& got, sim::TSimChannel channel) {
         // The COM port starts the bootloader with an envelope instead.
         EXPECT_EQ(ReceivedText(got, "START_BOOT_LOADER=0"), channel != sim::scCom);
         EXPECT_FALSE(ReceivedText(got, "START_BOOT_LOADER=1"));
       }},
      {"AlreadyInBootloader",
       boot,
       {},
       {},
       0,
       {"Operation mode - Bootloader", "Updating sectors from 10 to 14",
        "Firmware is successfully loaded"},
       {"Sending command of loader starting", "Sending command to application starting"},
       0xA000,
       {},
       {},
       {},
       [](const std::vector<sim::TTranscriptEntry>& got, sim::TSimChannel) {
         const std::vector<int> commands = Commands(got);
         ASSERT_FALSE(commands.empty());
         EXPECT_EQ(commands.back(), 11);  // the finish, and no start of the application
         EXPECT_EQ(std::count(commands.begin(), commands.end(), 13), 0);
       }},
      refused,
      lostReply,
      {"RefusedByTheDeviceAsTooOld",
       [](TSimDevice& d) { d.Compat = 0x8B; },
       {},
       {},
       5,
       {"The firmware version is too old", "Device is not compatible with firmware version"},
       {"Erasing sector"},
       0},
      {"RefusedByTheDeviceForItsSd",
       [](TSimDevice& d) {
         d.Bootloader = "BNQL-1.04";
         d.SdCompat = 0x88;
       },
       {},
       {},
       5,
       {"Firmware and SD are not compatible"},
       {"Erasing sector"},
       0},
      {"LockedDevice",
       [](TSimDevice& d) { d.Locked = true; },
       {},
       {},
       6,
       {"Erasing sector 10: Error!", "Device settings are protected"},
       {},
       0},
      guarded,
      // A sector of the range holding only 0xFF in the image is erased, not left as it was.
      {"BlankSectorIsErased",
       boot,
       {"VLKS-9.10", kImageSize, std::nullopt, false,
        std::pair<uint32_t, uint32_t>{0x2000, 0x1000}},
       {},
       0,
       {"Sector 12 empty. Skip.", "Erasing sector 12: ОК", "Firmware is successfully loaded"},
       {}},
      eraseFails,
      {"WriteReplyWithAWrongAddress",
       [](TSimDevice& d) {
         d.Faults.WrongAddress = true;
         d.Faults.Only = {7};
       },
       {},
       {},
       6,
       // The reply's own fields: length, headerSize, code, sector, address (0xA000 + 1).
       {"Sector 10 recording error (14, 14, 128, 10, 40961)", "Error 6 of firmware updating"},
       {},
       0,
       {},
       {{0xA000, 0x1000}}},
      {"SilentDevice",
       [](TSimDevice& d) { d.Faults.Silent = true; },
       {},
       {},
       4,
       // Tried again in passes, each said; on the COM port the port is.
       {"(pass 1 of 3): trying again", "(pass 2 of 3): trying again"},
       {"Starting firmware updating", "(pass 3 of 3)"},
       0,
       {},
       {},
       // The device has its row.
       {"Error 8 of searching for new devices", "1200345",
        "listed, but not identified (error 8 of searching, 3 passes)"}},
      {"VlbtImageInApplicationMode",
       [](TSimDevice& d) {
         d.Mode = sim::smApplication;
         d.Firmware = "VLBT-1.00";
         d.Bootloader = "BTQS-1.00";
         d.ProcessorId = 0x12345678;  // unlisted: layout D from the image's start address
         d.Layout = 'D';
         d.FirstSector = 0;
         d.LastSector = 115;
       },
       {"VLBT-2.00", kImageSize, std::pair<uint32_t, uint32_t>{0x1C000, 0xFFFFFFFF}},
       {},
       0,
       {"Unknown processor ID", "Updating sectors from 28 to 32",
        "Firmware is successfully loaded"},
       {},
       0x1C000,
       {},
       {},
       {},
       [](const std::vector<sim::TTranscriptEntry>& got, sim::TSimChannel channel) {
         const bool nrf = std::any_of(got.begin(), got.end(),
                                      [](auto& e) { return e.Text == "START_NRF_BOOT_LOADER"; });
         EXPECT_EQ(nrf, channel != sim::scCom);
         size_t parts = 0;
         for (const auto& e : got) {
           if (e.Command == 2 || e.Command == 7) {
             ++parts;
             EXPECT_EQ(e.Length, 142u);
           }
         }
         EXPECT_EQ(parts, 5u * 4096 / 128);
       }},
      {"EndlessGarbage",
       [](TSimDevice& d) { d.Faults.Garbage = true; },
       {},
       {},
       4,
       // Tried again in passes, each said; on the COM port the port is.
       {"(pass 1 of 3): trying again", "(pass 2 of 3): trying again"},
       {"Starting firmware updating", "(pass 3 of 3)"},
       0,
       {},
       {},
       // The device has its row.
       {"Error 8 of searching for new devices", "1200345",
        "listed, but not identified (error 8 of searching, 3 passes)"}},
      {"ImageRejected",
       boot,
       {"VLKS-9.10", kImageSize, std::nullopt, true},
       {},
       1,
       {"Firmware CRC error", "Firmware loading error"},
       {"Device connected"},
       0},
      {"HostileDeviceTexts",
       [](TSimDevice& d) {
         d.Firmware = "VLKS-8.50a\x1B]0;x\x07\x1B[2Jb";
         d.Bootloader = "BSQA-1.04q\x1B[31m!";
       },
       {},
       {},
       0,
       // Shown escaped; not one control character reaches the terminal.
       {"Firmware version VLKS-8.50a\\x1B]0;x\\x07\\x1B[2Jb",
        "Bootloader version BSQA-1.04q\\x1B[31m!", "updated"},
       {"\x1B", "\x07"}},
      // Characters that would turn the text around or hide in it are escaped as well.
      {"InvisibleDeviceTexts",
       [](TSimDevice& d) { d.Firmware = "VLKS-8.50\xE2\x80\xAEtxt.exe\xE2\x80\x8B"; },
       {},
       {},
       0,
       {"Firmware version VLKS-8.50\\xE2\\x80\\xAEtxt.exe\\xE2\\x80\\x8B", "updated"},
       {"\xE2\x80\xAE", "\xE2\x80\x8B"}},
      {"InvisibleDeviceTextsInJson",
       [](TSimDevice& d) { d.Firmware = "VLKS-8.50\xE2\x80\xAEtxt.exe\xE2\x80\x8B"; },
       {},
       {"--json"},
       0,
       // The same JSON text, written with escapes.
       {"Firmware version VLKS-8.50\\u202etxt.exe\\u200b"},
       {"\xE2\x80\xAE", "\xE2\x80\x8B"},
       0xA000,
       {},
       {},
       {},
       {},
       {},
       true},
      {"PulledOutMidUpdate",
       [](TSimDevice& d) { d.Faults.UnplugAfterParts = 3; },
       {},
       {},
       6,
       // Message 65 shows the last reply read: part 2's, before the device left.
       {"Recording sector 10:", "Sector 10 recording error (14, 14, 128, 10, 41984)",
        "Error 6 of firmware updating"},
       {"successfully loaded"},
       0,
       {},
       {{0xA000, 0x1000}}},
      // Options.
      {"OnlyTheNamedSerial",
       boot,
       {},
       {"--serial", "1200345"},
       0,
       {"Firmware is successfully loaded"},
       {},
       0xA000,
       {},
       {},
       {},
       {},
       {"1200346"}},
      {"StartApplicationAfterTheFinish",
       boot,
       {},
       {"--start-app"},
       0,
       {"Sending command to application starting", "Firmware is successfully loaded"},
       {},
       0xA000,
       {},
       {},
       {},
       [](const std::vector<sim::TTranscriptEntry>& got, sim::TSimChannel) {
         const std::vector<int> commands = Commands(got);
         ASSERT_GE(commands.size(), 2u);
         EXPECT_EQ(commands[commands.size() - 2], 11);
         EXPECT_EQ(commands.back(), 13);
       }},
      {"StartLoaderOption",
       app,
       {},
       {"--start-loader"},
       0,
       {"Firmware is successfully loaded"},
       {},
       0xA000,
       {},
       {},
       {"Loader starting command processed"},
       [](const std::vector<sim::TTranscriptEntry>& got, sim::TSimChannel channel) {
         EXPECT_EQ(ReceivedText(got, "START_BOOT_LOADER=1"), channel != sim::scCom);
         EXPECT_FALSE(ReceivedText(got, "START_BOOT_LOADER=0"));
       }},
      {"NoCheckWritesADeviceThatWouldRefuse",
       [](TSimDevice& d) { d.Compat = 0x8B; },
       {},
       {"--no-check"},
       0,
       {"Firmware is successfully loaded"},
       {"The firmware version is too old", "not compatible"},
       0xA000,
       {},
       {},
       {},
       [](const std::vector<sim::TTranscriptEntry>& got, sim::TSimChannel) {
         const std::vector<int> commands = Commands(got);
         EXPECT_EQ(std::count(commands.begin(), commands.end(), 14), 0);
       }},
      {"JsonEvents",
       boot,
       {},
       {"--json"},
       0,
       // Kinds in words, and the serial on every line about the device.
       {R"("event":"progress")",
        R"({"event":"log","kind":"info","serial":1200345,"line":"Device 1200345\tBootloader version BSQA-1.04"})",
        R"({"event":"log","kind":"info","line":"Device -------\tFirmware version \"VLKS-9.10\""})",
        R"("event":"status","serial":1200345,"kind":"success")"},
       {"-------\\tBootloader", R"("kind":0)", R"("kind":2)"},
       0xA000,
       {},
       {},
       {},
       {},
       {},
       true},
  };
}

INSTANTIATE_TEST_SUITE_P(Channels, UpdateEndToEnd,
                         testing::Combine(testing::ValuesIn(Cases()),
                                          testing::Values(TRoute{sim::scFtdi}, TRoute{sim::scUsb},
                                                          TRoute{sim::scCom},
                                                          TRoute{sim::scFtdi, true})),
                         [](const auto& param) {
                           return std::get<0>(param.param).Name + "_" +
                                  RouteName(std::get<1>(param.param));
                         });

// On a terminal: one progress line per device, cut to the terminal's width, cut again to the new
// width once the terminal narrows (SIGWINCH), and no line per part written.
TEST(TerminalEndToEnd, ProgressLinesFitTheTerminal) {
  TTempDir dir;
  sim::TSimRig rig;
  rig.Output = dir.File("out");
  for (const char* serial : {"1200345", "1200346", "1200347", "1200348"}) {
    TSimDevice d;
    d.Channel = sim::scFtdi;
    d.Serial = serial;
    d.WriteMs = 10;  // the update lasts long enough to resize the terminal during it
    rig.Devices.push_back(d);
  }
  ASSERT_TRUE(sim::WriteRig(dir.File("rig.json"), rig));
  TPackInput input;
  const std::vector<uint8_t> data = ImageData(kImageSize);
  input.Data = data;
  input.Version = "VLKS-9.10";
  ASSERT_TRUE(test::WriteImage(dir.File("image.eraw"), input));
  std::vector<std::string> env = EnvironmentWith(RigEnvironment(dir.File("rig.json")));

  winsize size{};
  size.ws_row = 24;
  size.ws_col = 40;
  const std::optional<TSpawned> child = SpawnOnPty(
      {VlfwExe(), "update", "--image", dir.File("image.eraw"), "--timeout", "90"}, env, size);
  ASSERT_TRUE(child);
  const pid_t pid = child->Pid;
  const int master = child->Out;

  // Read to the end (EIO once the program is gone); narrow the terminal at the first bar.
  const TDeadline deadline = DeadlineIn(kChildSafetyNetMs);
  std::string out;
  size_t resizedAt = std::string::npos;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, MsUntil(deadline)) <= 0) {
      KillAndReap(pid);
      close(master);
      throw TSafetyNetExpired("the end of vlfw's output on a terminal");
    }
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
    if (resizedAt == std::string::npos && out.find("] ") != std::string::npos) {
      size.ws_col = 30;
      ioctl(master, TIOCSWINSZ, &size);
      kill(pid, SIGWINCH);
      resizedAt = out.size();
    }
  }
  close(master);
  SCOPED_TRACE(out);
  EXPECT_EQ(WaitForExit(pid, deadline, "the end of vlfw on a terminal"), 0);
  ASSERT_NE(resizedAt, std::string::npos);

  // What is left on each row once escape sequences are taken out: the progress lines.
  const std::string text = std::regex_replace(out, std::regex("\x1b\\[[0-9;]*[A-Za-z]"), "");
  const std::regex bar("^[0-9]+ \\[[#.]*");
  std::vector<std::string> bars;
  std::string row;
  for (char c : text + '\n') {
    if (c != '\n' && c != '\r') {
      row += c;
      continue;
    }
    if (std::regex_search(row, bar)) bars.push_back(row);
    row.clear();
  }
  ASSERT_FALSE(bars.empty());
  for (const std::string& b : bars) EXPECT_LE(b.size(), 39u) << b;
  EXPECT_EQ(bars.back().size(), 29u) << bars.back();
  EXPECT_NE(out.find("\x1b[3A"), std::string::npos);  // four lines redrawn in place
  EXPECT_EQ(text.find("\tPart 0 of"), std::string::npos);
  EXPECT_NE(text.find("updated"), std::string::npos);
}

// Nothing found, and why: nothing listed, a port that cannot be opened, a rig that cannot be
// loaded. (A device that is listed but silent: the ScanFindsNothing rows.)
TEST(ScanEndToEnd, SaysWhyNothingWasFound) {
  TTempDir dir;
  struct TWhy {
    std::string Rig;  // the VLFW_SIM file's contents
    std::vector<std::string> Args;
    std::string Said;
    std::string Reason;
  };
  const std::string port = dir.File("no-such-port");
  const std::vector<TWhy> table = {
      {R"({"devices": []})", {}, "No device found.", "none"},
      {R"({"devices": []})",
       {"--com", port},
       "Serial port \"" + port + "\" cannot be opened: ",  // and what the system said
       "port"},
      {R"({"devices": [)",
       {},
       "Virtual rig \"" + dir.File("rig.json") + "\" cannot be used: ",
       "rig"},
  };
  for (const TWhy& why : table) {
    SCOPED_TRACE(why.Said);
    std::ofstream(dir.File("rig.json")) << why.Rig;
    const std::vector<std::string> env = RigEnvironment(dir.File("rig.json"));
    for (const char* command : {"scan", "update"}) {
      std::vector<std::string> args = {VlfwExe(), command};
      args.insert(args.end(), why.Args.begin(), why.Args.end());
      const TRunResult plain = RunProgram(args, env);
      EXPECT_EQ(plain.ExitCode, 4) << command;
      // The last line says why; a port that never opened never got a request to answer.
      if (why.Reason == "port") {
        EXPECT_EQ(plain.Output.find("No reply from device."), std::string::npos) << plain.Output;
      }
      std::string last = plain.Output.substr(0, plain.Output.find_last_not_of('\n') + 1);
      last = last.substr(last.rfind('\n') + 1);
      EXPECT_EQ(last.rfind(why.Said, 0), 0u) << command << plain.Output;
      args.push_back("--json");
      const TRunResult json = RunProgram(args, env);
      EXPECT_NE(json.Output.find(R"({"event":"nodevice","reason":")" + why.Reason + '"'),
                std::string::npos)
          << command << json.Output;
    }
  }
}

// A second program on the port: said as such, not as a dead device or a missing port.
TEST(ScanEndToEnd, APortAnotherProgramHoldsIsInUse) {
  TTempDir dir;
  TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const int held = OpenExclusiveTty(pty.SlavePath());
  ASSERT_GE(held, 0);
  std::ofstream(dir.File("rig.json")) << R"({"devices": []})";
  const TRunResult run = RunProgram({VlfwExe(), "scan", "--com", pty.SlavePath()},
                                    RigEnvironment(dir.File("rig.json")));
  CloseExclusiveTty(held);
  EXPECT_EQ(run.ExitCode, 4);
  EXPECT_NE(run.Output.find("Serial port \"" + pty.SlavePath() +
                            "\" cannot be opened: Device is in use by another program"),
            std::string::npos)
      << run.Output;
  EXPECT_EQ(run.Output.find("No reply from device."), std::string::npos) << run.Output;
}

// The stand-in libraries share a rig's devices between programs: one another program holds is
// said to be in use, and found again once it lets go.
TEST(ScanEndToEnd, ADeviceAnotherProgramHoldsIsInUse) {
  TTempDir dir;
  const std::string output = dir.File("out");
  std::ofstream(dir.File("rig.json"))
      << R"({"output": ")" << output
      << R"(", "devices": [{"channel": "ftdi", "serial": 1200345, "mode": "bootloader"}]})";
  const std::vector<std::string> env = RigEnvironment(dir.File("rig.json"));
  std::filesystem::create_directories(output);
  auto other = TFileLock::TryAcquire(std::filesystem::path(output) / "1200345.lock");
  ASSERT_NE(other, nullptr);
  const TRunResult held = RunProgram({VlfwExe(), "scan"}, env);
  EXPECT_NE(held.Output.find("Device 1200345\tDevice is in use by another program"),
            std::string::npos)
      << held.Output;
  other.reset();
  const TRunResult free = RunProgram({VlfwExe(), "scan"}, env);
  EXPECT_EQ(free.ExitCode, 0) << free.Output;
  EXPECT_EQ(free.Output.find("in use"), std::string::npos) << free.Output;
}

// vlfw scan --enter-bootloader: one pass lists the devices, tells one in application mode to
// start its bootloader and writes nothing. (Without the option scan changes nothing: the
// ScanChangesNothing rows.)
TEST(ScanEndToEnd, ListsTheDevicesAndStartsTheLoaderOfAnApplication) {
  TTempDir dir;
  sim::TSimRig rig;
  rig.Output = dir.File("out");
  TSimDevice boot;
  boot.Channel = sim::scFtdi;
  boot.Serial = "1200345";
  TSimDevice app;
  app.Channel = sim::scUsb;
  app.Serial = "1200346";
  app.Mode = sim::smApplication;
  app.Firmware = "VLKS-9.05";
  rig.Devices = {boot, app};
  ASSERT_TRUE(sim::WriteRig(dir.File("rig.json"), rig));
  const std::vector<std::string> env = RigEnvironment(dir.File("rig.json"));

  const TRunResult json = RunProgram({VlfwExe(), "scan", "--json", "--enter-bootloader"}, env);
  SCOPED_TRACE(json.Output);
  EXPECT_EQ(json.ExitCode, 0);
  std::map<int, nlohmann::json> devices;
  std::istringstream lines(json.Output);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line, nullptr, false);
    ASSERT_TRUE(event.is_object()) << line;
    if (event.value("event", "") == "device") devices[event.value("serial", 0)] = event;
  }
  ASSERT_EQ(devices.size(), 2u);
  const nlohmann::json& b = devices[1200345];
  EXPECT_EQ(b.value("channel", ""), "ftdi");
  EXPECT_EQ(b.value("mode", ""), "bootloader");
  EXPECT_EQ(b.value("firmware", ""), "VLKS-8.50");
  EXPECT_EQ(b.value("bootloader", ""), "BSQA-1.04");
  EXPECT_EQ(b.value("processorId", ""), "0x26013F37");
  EXPECT_FALSE(b.value("loaderStarted", true));
  const nlohmann::json& a = devices[1200346];
  EXPECT_EQ(a.value("channel", ""), "usb");
  EXPECT_EQ(a.value("mode", ""), "firmware");
  EXPECT_EQ(a.value("firmware", ""), "VLKS-9.05");
  EXPECT_TRUE(a.value("loaderStarted", false));

  const auto sentToApp = sim::ReadTranscript(rig.Output, app.Serial);
  EXPECT_TRUE(std::any_of(sentToApp.begin(), sentToApp.end(),
                          [](auto& e) { return e.Text == "START_BOOT_LOADER=0"; }));
  // Only the identification requests reached the bootloader.
  EXPECT_EQ(Commands(sim::ReadTranscript(rig.Output, boot.Serial)), (std::vector<int>{4, 5, 10}));

  // The table form names the same devices.
  ASSERT_TRUE(sim::WriteRig(dir.File("rig.json"), rig));
  const TRunResult table = RunProgram({VlfwExe(), "scan"}, env);
  EXPECT_EQ(table.ExitCode, 0);
  for (const char* text : {"1200345", "bootloader", "BSQA-1.04", "0x26013F37", "1200346"}) {
    EXPECT_NE(table.Output.find(text), std::string::npos) << text << "\n" << table.Output;
  }
}

}  // namespace
}  // namespace vlfw::test
