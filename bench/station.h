#pragma once
// bench_update's station section (w): `vlfw station --json` as a child serving 16 FTDI (D2XX
// stand-in) trackers that a technician plugs into a station's hub, batch after batch.
//
// A wave is a batch of 16 trackers plugged into the station's hub one after another, kPlugApartMs
// apart, each arriving in its application (so the station sends it to its bootloader first) and
// unplugged kStayMs after its arrival, before the next batch of 16 other trackers comes. 16 per
// wave rather than 16 spread over three waves: a station serves a hub full of trackers at once,
// and "three waves / three times one wave" compares like with like only when the waves are alike.
// Plugged by hand one after another rather than all at the same instant: the identification
// pass serves new devices one after the other by design, so 16 at one instant would measure
// that queue rather than how soon the station acts on an arrival.
//
// Time base: a transcript's `t` and a device's arriveAfterMs both count from when the simulated
// D2XX library inside vlfw loaded the rig, so arrival and first erase are on one clock.
//
//   arrival -> first erase, beyond the device's own re-enumeration and what the protocol needs:
//     first erase - arrival - reenumerateMs - the frames' floor (1 ms between 64-byte chunks,
//     1 ms to take a reply) - the fixed waits the loader makes on the way at most (the 100 ms
//     bootloader probe an application-mode device lets pass unanswered, and the 100 ms device
//     timer after each of the two change notifications: arrival, and return in the bootloader).
//     The station's timer counts from the first notification of a burst, so a device whose
//     scan an earlier notification brought forward waited less than that: the worst case is
//     the figure to read. Goal <= 150 ms; worst and median over every plug-in. The D2XX stand-in
//     announces each arrival and each return through its change callback, so the station acts
//     on the notification; its listing each second is only a safety net and adds nothing unless
//     a notification is missed (then up to a second, which the worst case would show).
//   three waves / three times one wave: each wave's span (its first arrival to the last request
//     of its last update, from the transcripts) summed over the three waves, over three times
//     the span of a station that serves one wave alone. Goal <= 1.05.
//
// Every run must end with exit code 0 after SIGINT (sent once every plug-in has its result
// event; the bench waits on the events, with a safety net), one result per plug-in, all updated,
// and each plug-in written exactly once: one erase of the image's first sector and every part,
// counted in the transcripts.
#include <fmt/format.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "sim/rig.h"
#include "support.h"
#include "support/process.h"

namespace vlfw::bench {

struct TStationFigures {
  bool Measured = false;
  double WorstMs = 0;  // arrival -> first erase beyond re-enumeration and the protocol's needs
  double MedianMs = 0;
  double RawWorstMs = 0;  // arrival -> first erase less re-enumeration alone
  double RawMedianMs = 0;
  double WaveRatio = 0;  // three waves / three times one wave
};

namespace station {

constexpr int kTrackers = 16;
constexpr int kWaves = 3;
constexpr uint32_t kFirstArrivalMs = 1000;  // the station has started and listed once by then
constexpr uint32_t kPlugApartMs = 250;      // one plug after another, by hand
constexpr uint32_t kStayMs = 6500;          // on the bus: twice what its update needs
constexpr uint32_t kWaveApartMs = 7000;     // the next batch comes once this one has left
constexpr uint32_t kReenumerateMs = 300;
constexpr uint32_t kDevTimerMs = 100;  // the loader's device timer after a change notification
constexpr uint32_t kProbeMs = 100;     // the bootloader probe an application lets pass
constexpr uint32_t kFtdiChunk = 64;
constexpr int kSafetyNetMs = 120000;

// One plug-in as its transcript tells it, in ms on the rig's clock.
struct TPlugIn {
  uint64_t Arrival = 0;
  uint64_t FirstRequest = 0;  // the first scan reaches it
  uint64_t Start = 0;         // told to start its bootloader
  uint64_t Boot = 0;          // its bootloader's first request
  uint64_t Erase = 0;         // the first erase
  uint64_t Last = 0;          // the update's last request
  double FloorMs = 0;         // the frames' floor from arrival to the first erase
  uint32_t WaitsMs = 0;       // the fixed waits on that way
  int FirstSectorErases = 0;
  int Parts = 0;
  double BeyondMs() const {
    return static_cast<double>(Erase - Arrival) - kReenumerateMs - FloorMs - WaitsMs;
  }
};

struct TRun {
  std::string Problem;
  std::vector<TPlugIn> PlugIns;  // device by device, wave by wave
  std::vector<double> SpanS;     // per wave
};

inline uint32_t WaveArrival(int wave) {
  return kFirstArrivalMs + static_cast<uint32_t>(wave) * kWaveApartMs;
}

// The i-th tracker of a wave.
inline sim::TSimDevice Tracker(int wave, int i, uint32_t processorId) {
  sim::TSimDevice d = BootloaderTracker(sim::scFtdi, wave * kTrackers + i, processorId);
  d.Mode = sim::smApplication;
  d.ReenumerateMs = kReenumerateMs;
  d.ArriveAfterMs = WaveArrival(wave) + static_cast<uint32_t>(i) * kPlugApartMs;
  d.LeaveAfterMs = d.ArriveAfterMs + kStayMs;
  return d;
}

// The floor of one request: its frame's chunks 1 ms apart, and 1 ms to take a reply.
inline double FloorMs(const sim::TTranscriptEntry& e) {
  const auto bytes = static_cast<uint32_t>(e.Length != 0 ? e.Length : e.Text.size());
  const uint32_t chunks = std::max<uint32_t>(1, (bytes + kFtdiChunk - 1) / kFtdiChunk);
  const bool replied = e.Reply >= 0 || e.ReplyText.has_value();
  return static_cast<double>(chunks - 1) + (replied ? 1.0 : 0.0);
}

// The plug-in that arrived at `arrival`, from the device's transcript.
inline TPlugIn ReadPlugIn(const std::vector<sim::TTranscriptEntry>& log, uint64_t arrival,
                          int firstSector) {
  TPlugIn p;
  p.Arrival = arrival;
  p.WaitsMs = 2 * kDevTimerMs;
  for (const auto& e : log) {
    if (e.TimeMs < arrival || e.TimeMs >= arrival + kStayMs) continue;
    const bool erase = e.Command == 1 || e.Command == 6;
    if (p.FirstRequest == 0) p.FirstRequest = e.TimeMs;
    if (e.Mode == "app" && e.Text.find("START_BOOT_LOADER") != std::string::npos) {
      p.Start = e.TimeMs;
    }
    if (e.Mode == "boot" && p.Boot == 0) p.Boot = e.TimeMs;
    if (p.Erase == 0) {
      p.FloorMs += FloorMs(e);
      if (e.Mode == "app" && e.Ignored != 0) p.WaitsMs += kProbeMs;  // the unanswered probe
    }
    if (erase && p.Erase == 0) p.Erase = e.TimeMs;
    if (erase && e.Sector == static_cast<uint32_t>(firstSector)) ++p.FirstSectorErases;
    if (e.Command == 2 || e.Command == 7) ++p.Parts;
    p.Last = e.TimeMs;
  }
  return p;
}

// One station over `waves` waves of the trackers.
inline TRun Serve(const std::filesystem::path& dir, const std::string& imagePath, int waves,
                  uint32_t processorId, int parts) {
  namespace fs = std::filesystem;
  TRun run;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  sim::TSimRig rig;
  rig.Output = out.string();
  for (int w = 0; w < waves; ++w) {
    for (int i = 0; i < kTrackers; ++i) rig.Devices.push_back(Tracker(w, i, processorId));
  }
  const std::string rigPath = (dir / "rig.json").string();
  if (!sim::WriteRig(rigPath, rig)) {
    run.Problem = "cannot write " + rigPath;
    return run;
  }
  test::TSpawnOptions options;
  options.StderrPath = (dir / "vlfw.err").string();
  options.StdinFromNull = true;
  options.SafetyNetMs = kSafetyNetMs;
  test::TChild child({VLFW_BENCH_VLFW, "station", "--json", "--image", imagePath},
                     {"VLFW_SIM=" + rigPath, std::string("VLFW_FTD2XX=") + VLFW_BENCH_FTD2XX,
                      std::string("VLFW_VLUSB=") + VLFW_BENCH_VLUSB},
                     options);
  if (!child.Started()) {
    run.Problem = "cannot start vlfw station";
    return run;
  }
  const size_t expected = static_cast<size_t>(kTrackers * waves);
  std::map<std::string, int> updated;  // serial -> results "updated"
  size_t results = 0;
  int code = -1;
  try {
    // Every plug-in's result, then SIGINT; a station that ends by itself is a failure below.
    for (std::string line; results < expected && !(line = child.ReadLine()).empty();) {
      const auto event = nlohmann::json::parse(line, nullptr, false);
      if (!event.is_object() || event.value("event", "") != "result") continue;
      ++results;
      const auto result = event.find("code");  // 0: updated
      const auto serial = event.find("serial");
      if (result != event.end() && *result == 0 && serial != event.end() && serial->is_number()) {
        ++updated[std::to_string(serial->get<int64_t>())];
      }
    }
    child.Signal(SIGINT);
    child.ReadAll();
    code = child.Wait();
  } catch (const test::TSafetyNetExpired& e) {
    run.Problem = e.what();
    return run;
  }
  if (code != 0 || results != expected) {
    run.Problem = fmt::format("vlfw station exit {}, {} of {} results", code, results, expected);
    return run;
  }

  const int firstSector = sim::ResolveLayout(rig.Devices[0]).FirstSector;
  run.SpanS.assign(static_cast<size_t>(waves), 0.0);
  for (size_t n = 0; n < rig.Devices.size(); ++n) {
    const sim::TSimDevice& d = rig.Devices[n];
    const int wave = static_cast<int>(n) / kTrackers;
    const TPlugIn p =
        ReadPlugIn(sim::ReadTranscript(out.string(), d.Serial), d.ArriveAfterMs, firstSector);
    if ((p.FirstSectorErases != 1 || p.Parts != parts || p.Erase == 0 || p.Start == 0) &&
        run.Problem.empty()) {
      run.Problem = fmt::format("tracker {} in wave {}: {} erases of sector {}, {} of {} parts{}",
                                d.Serial, wave + 1, p.FirstSectorErases, firstSector, p.Parts,
                                parts, p.Start == 0 ? ", never told to start its bootloader" : "");
    }
    double& span = run.SpanS[static_cast<size_t>(wave)];
    span = std::max(span, static_cast<double>(p.Last - WaveArrival(wave)) / 1e3);
    run.PlugIns.push_back(p);
  }
  for (const sim::TSimDevice& d : rig.Devices) {
    if (updated[d.Serial] != 1 && run.Problem.empty()) {
      run.Problem = fmt::format("tracker {}: {} results \"updated\"", d.Serial, updated[d.Serial]);
    }
  }
  return run;
}

inline double Worst(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

}  // namespace station

// (w): one station serving one wave, then one serving three; prints where the time from
// arrival to first erase goes and fills `f`.
inline bool StationWaves(const std::filesystem::path& work, const std::string& imagePath,
                         uint32_t processorId, int parts, TStationFigures& f) {
  using namespace station;
  // A fresh folder for each run (the section runs again with --busy).
  auto folder = [&work] {
    std::filesystem::path dir;
    for (int i = 1; std::filesystem::exists(dir = work / fmt::format("station{}", i)); ++i) {
    }
    return dir;
  };
  fmt::print(
      "\n(w) vlfw station: waves of {} FTDI trackers plugged in {} ms apart, each arriving in "
      "its application ({} ms re-enumeration), {} parts each; one wave, then three\n",
      kTrackers, kPlugApartMs, kReenumerateMs, parts);
  const TRun one = Serve(folder(), imagePath, 1, processorId, parts);
  const TRun three = Serve(folder(), imagePath, kWaves, processorId, parts);
  for (const TRun* r : {&one, &three}) {
    if (!r->Problem.empty()) {
      fmt::print("station  FAILED: {}\n", r->Problem);
      return false;
    }
  }
  // Where the time from arrival to the first erase goes, over every plug-in of both runs.
  std::vector<double> found, identified, back, started, beyond, raw;
  for (const TRun* r : {&one, &three}) {
    for (const TPlugIn& p : r->PlugIns) {
      found.push_back(static_cast<double>(p.FirstRequest - p.Arrival));
      identified.push_back(static_cast<double>(p.Start - p.FirstRequest));
      back.push_back(static_cast<double>(p.Boot - p.Start));
      started.push_back(static_cast<double>(p.Erase - p.Boot));
      raw.push_back(static_cast<double>(p.Erase - p.Arrival) - kReenumerateMs);
      beyond.push_back(p.BeyondMs());
    }
  }
  fmt::print("{:<58} {:>8} {:>8}\n", "ms, over every plug-in", "median", "worst");
  auto line = [](const std::string& what, const std::vector<double>& v) {
    fmt::print("{:<58} {:>8.0f} {:>8.0f}\n", what, Median(v), Worst(v));
  };
  line("arrival -> first request (notification, device timer)", found);
  line("first request -> bootloader start (probe, version)", identified);
  line(fmt::format("start -> bootloader's first request (re-enumeration {})", kReenumerateMs),
       back);
  line("bootloader's first request -> first erase (identify, start)", started);
  line("arrival -> first erase, less re-enumeration", raw);
  line("  less the frames' floor and the fixed waits", beyond);
  const double spans = three.SpanS[0] + three.SpanS[1] + three.SpanS[2];
  fmt::print(
      "wave spans (first arrival to last request): one alone {:.2f} s; three {:.2f} + "
      "{:.2f} + {:.2f} s\n",
      one.SpanS[0], three.SpanS[0], three.SpanS[1], three.SpanS[2]);
  f.Measured = true;
  f.WorstMs = Worst(beyond);
  f.MedianMs = Median(beyond);
  f.RawWorstMs = Worst(raw);
  f.RawMedianMs = Median(raw);
  f.WaveRatio = one.SpanS[0] > 0 ? spans / (kWaves * one.SpanS[0]) : 0;
  return true;
}

// (w)'s rows in the table of figures.
inline void AddStationFigures(const TStationFigures& f, std::vector<TFigure>& rows) {
  const auto ms = [&f](double v) { return f.Measured ? fmt::format("{:.0f} ms", v) : "-"; };
  const auto met = [&f](bool m) { return f.Measured ? std::optional(m) : std::nullopt; };
  rows.push_back({"station: arrival -> first erase less re-enumeration, worst", ms(f.RawWorstMs),
                  "print", std::nullopt});
  rows.push_back({"  less the frames' floor and the fixed waits, worst", ms(f.WorstMs), "<= 150 ms",
                  met(f.WorstMs <= 150)});
  rows.push_back({"  less the frames' floor and the fixed waits, median", ms(f.MedianMs),
                  "<= 150 ms", met(f.MedianMs <= 150)});
  rows.push_back({"station: three waves / three times one wave",
                  f.Measured ? fmt::format("{:.3f}", f.WaveRatio) : "-", "<= 1.05",
                  met(f.WaveRatio <= 1.05)});
}

}  // namespace vlfw::bench
