// bench_window: the window under load, on Qt's offscreen platform (set QT_QPA_PLATFORM to use
// another): the log pane over a long session, the main thread while 16 trackers are updated at
// once, and the time from starting vlfwloader to its window.
//
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLFW_BUILD_APP=ON
//   cmake --build build/rel -j2 --target bench_window   # also builds vlfwloader and the simulator
//   build/rel/bench/bench_window [--quick] [--busy] [--keep]
//
//   (1) Log pane: 150,000 coloured lines (update lines with a device column, errors, successes)
//       through the window's AppendLogLine, the call the controller makes for every log line,
//       with the event loop run (layout, scroll bars, a repaint) every 100 lines. The cost a line
//       over 1,000-line stretches at checkpoints, the last against the first, medians over
//       10,000 lines while the pane fills and once it is full, and the pane's line count at the
//       end: it keeps the newest 100,000, so each of the last 50,000 lines drops the oldest one.
//   (2) Main thread under 16 updates: a TMainForm on the simulated driver libraries (USB library,
//       then FTDI) with 1 and then 16 trackers in bootloader mode, started with a 64 KiB image
//       file and `autowrite`, so that "Update automatically" is checked and every tracker found
//       is updated at once. A 5 ms precise timer on the main thread records how late each tick
//       comes: the longest stall (and when it ended, next to when the scan that started the
//       updates ended) and the 99th percentile, beside the same window idle with no tracker.
//       Every update must succeed and every tracker's flash must hold the image. Each row with
//       trackers runs 5 times, each time in a process of its own (this program again) after a
//       short idle window, so that every run pays for its process's first batch of updates, as
//       a technician's first batch does. A run's longest stall varies a lot from run to run (it
//       is whichever turn the scheduler held up most while 16 update threads ran): the row shows
//       the run with the median longest stall, the worst run's beside it, and every run's.
//   (3) Start-up: the built vlfwloader as a child process on the same platform, with a rig of
//       four virtual trackers and "Write log file" ticked in its settings. The daily log stamps
//       each line to the millisecond; the first line is written while the window is being shown
//       (its show event loads the image), before its first paint, and the trackers' "mode" lines
//       end the first scan. Both are measured from just before the process is spawned. The same
//       window built in this process (Qt already up) gives construction, show and first paint.
//
//   (4) Memory: the window with 16 trackers listed, each time in a child process of its own
//       (this program again), once with an empty log and once after 100,000 log lines: the VmHWM
//       of /proc/self/status of each, and the bytes a log line costs above the empty window.
// At the end every figure of the speed goals is printed with its goal.
//
// --quick appends 20,000 lines (the bound is not reached) and starts vlfwloader 3 times instead
// of 7; --keep leaves the work folder (rigs, settings, logs, flash images) in place; --busy
// measures everything a second time beside CPU-bound threads (see bench/support.h) and prints the
// figures quiet and busy.

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/log_pane.h"
#include "app/main_form.h"
#include "control/controller.h"
#include "device/access.h"
#include "device/options.h"
#include "lang/language.h"
#include "log/log.h"
#include "platform/clock.h"
#include "sim/rig.h"
#include "support.h"
#include "support/no_devices.h"
#include "support/recorded_boxes.h"
#include "update/write_thread.h"

namespace {

namespace fs = std::filesystem;
using namespace vlfw;
using TSteady = std::chrono::steady_clock;

constexpr int kEnglish = 1;
constexpr int kChunk = 1000;         // (1): lines a measured stretch
constexpr int kEventsEvery = 100;    // (1): the event loop runs after this many lines
constexpr int kFullLines = 150000;   // (1): past the pane's bound of TLogPane::kMaxLines
constexpr int kQuickLines = 20000;   //
constexpr int kTrackers = 16;        // (2)
constexpr int kProbeMs = 5;          // (2): the main-thread probe's interval
constexpr int kIdleMs = 1000;        // (2): the idle window's probe run
constexpr int kWarmUpMs = 300;       // (2): a run's idle window before it is measured
constexpr int kStallRuns = 5;        // (2): runs of each row with trackers
constexpr int kRunLimitMs = 120000;  // (2), (3): safety net only
constexpr uint32_t kImageBytes = 65536;
constexpr uint32_t kProcessorId = 0x70083341;  // layout K: the image is sector 2, 64 KiB
constexpr int kStartTrackers = 4;              // (3)
constexpr int kMemoryLines = 100000;           // (4)
constexpr int kFullStarts = 7;
constexpr int kQuickStarts = 3;

double Ms(TSteady::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The smallest value that at least `share` of the values do not exceed.
double Percentile(std::vector<double> v, double share) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t rank = static_cast<size_t>(std::ceil(share * static_cast<double>(v.size())));
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// Runs the event loop until `done` holds or `timeoutMs` passed; true when it holds.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const auto deadline = TSteady::now() + std::chrono::milliseconds(timeoutMs);
  QEventLoop loop;
  QTimer check;
  QObject::connect(&check, &QTimer::timeout, [&] {
    if (done() || TSteady::now() > deadline) loop.quit();
  });
  check.start(2);
  if (!done()) loop.exec();
  return done();
}

// The figures, printed together at the end with their goals.
struct TFigures {
  double FirstUs = 0;      // (1): main-thread cost a line, first 1,000 lines
  double LastUs = 0;       // and last 1,000
  double UsbStallMs = -1;  // (2): longest main-thread stall with kTrackers updating (median run)
  double FtdiStallMs = -1;
  double UsbWorstMs = -1;  // and the worst run's
  double FtdiWorstMs = -1;
  long EmptyKiB = 0;  // (4): VmHWM of the window with kTrackers devices, empty log
  long FullKiB = 0;   // and with kMemoryLines lines
};
TFigures gFigures;

// ---- the window's surroundings ----

// A box would wait for a click that never comes: it is counted and reported instead.
// Settings in English at the window's usual size; "Write log file" as asked.
bool WriteSettings(const fs::path& dir, bool writeLog) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ofstream out(dir / kSettingsFileName, std::ios::binary);
  out << "[COMMON]\nLanguage=English\nMainForm=40,40,784,620,0,209," << (writeLog ? 1 : 0)
      << ",0,0,0,0,0\n";
  return static_cast<bool>(out);
}

TMainFormEnv FormEnv(const fs::path& home, test::TRecordedBoxes& boxes,
                     std::vector<std::string> args) {
  TMainFormEnv env;
  env.Args = std::move(args);
  env.ExeDir = home;
  env.Boxes = &boxes;
  env.WatchDevices = false;
  return env;
}

// Closes the window as the user would and waits until the controller let it close.
bool CloseForm(TMainForm& form) {
  form.close();
  return WaitFor([&] { return !form.isVisible(); }, kRunLimitMs);
}

// ---- (1) the log pane ----

// A tracker's update as the log shows it, over and over: parts with their device column, the
// sector lines, now and then a failed sector (red) and a finished update (green).
std::vector<std::pair<TLogKind, std::string>> LogLines(int count) {
  std::vector<std::pair<TLogKind, std::string>> lines;
  lines.reserve(static_cast<size_t>(count));
  int elapsed = 0;
  for (int i = 0; lines.size() < static_cast<size_t>(count); ++i) {
    const int32_t device = 1200001 + i % kTrackers;
    const std::string column = DeviceColumn(kEnglish, device);
    const int sector = 2 + (i / kTrackers) % 14;
    elapsed += 9;
    auto add = [&](TLogKind kind, const std::string& text) {
      if (lines.size() < static_cast<size_t>(count)) lines.emplace_back(kind, column + text);
    };
    if (i % 40 == 0)
      add(lkNormal, fmt::sprintf(GetText(kEnglish, msSectorWriting), elapsed, sector));
    add(lkNormal, fmt::sprintf(GetText(kEnglish, msPartOf), elapsed, 1 + i % 128, 128));
    if (i % 40 == 39)
      add(lkNormal, fmt::sprintf(GetText(kEnglish, msSectorWritten), elapsed, sector));
    if (i % 97 == 0) {
      add(lkError,
          fmt::sprintf(GetText(kEnglish, msSectorWriteError), elapsed, sector, 6, 0x84, 0, 0, 0));
    }
    if (i % 131 == 0) add(lkSuccess, GetText(kEnglish, msUpdateSucceeded));
  }
  return lines;
}

struct TAppendResult {
  std::vector<double> ChunkUs;  // cost a line over each stretch of kChunk lines
  double TotalS = 0;
  int Before = 0;  // lines in the pane before the run (the start-up's own)
  int Kept = 0;    // lines in the pane at the end
};

TAppendResult AppendLines(TMainForm& form, int count) {
  const auto lines = LogLines(count);
  TLogPane& pane = *form.Ui().reLog;
  IView& view = form;
  TAppendResult r;
  pane.Flush();
  r.Before = pane.LineCount();
  const auto start = TSteady::now();
  auto chunkStart = start;
  for (int i = 0; i < count; ++i) {
    view.AppendLogLine(lines[static_cast<size_t>(i)].first, lines[static_cast<size_t>(i)].second);
    if ((i + 1) % kEventsEvery == 0) QCoreApplication::processEvents();
    if ((i + 1) % kChunk == 0) {
      const auto now = TSteady::now();
      r.ChunkUs.push_back(Ms(now - chunkStart) * 1000.0 / kChunk);
      chunkStart = now;
    }
  }
  pane.Flush();
  r.TotalS = Ms(TSteady::now() - start) / 1000.0;
  r.Kept = pane.LineCount();
  return r;
}

bool LogPane(const fs::path& work, int count) {
  fmt::print("\n(1) log pane: {} lines through AppendLogLine, the event loop run every {} lines\n",
             count, kEventsEvery);
  const fs::path home = work / "pane";
  if (!WriteSettings(home, false)) {
    fmt::print("  FAILED: cannot write the settings in {}\n", home.string());
    return false;
  }
  TOptions options;
  test::TNoDevices devices;
  test::TRecordedBoxes boxes;
  boxes.Answer = true;  // the close question while updates run: close
  TMainForm form(options, devices, FormEnv(home, boxes, {}));
  form.show();
  QCoreApplication::processEvents();
  const TAppendResult r = AppendLines(form, count);
  const bool closed = CloseForm(form);

  fmt::print("{:>17} {:>8}\n", "lines", "us/line");
  std::vector<int> marks = {1, count / 2 / kChunk, TLogPane::kMaxLines / kChunk,
                            TLogPane::kMaxLines / kChunk + 1, count / kChunk};
  marks.erase(
      std::remove_if(marks.begin(), marks.end(),
                     [&](int m) { return m < 1 || m > static_cast<int>(r.ChunkUs.size()); }),
      marks.end());
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  for (int m : marks) {
    fmt::print("{:>7} - {:>7} {:>8.1f}{}\n", (m - 1) * kChunk + 1, m * kChunk,
               r.ChunkUs[static_cast<size_t>(m - 1)],
               r.Before + m * kChunk > TLogPane::kMaxLines ? "  (pane full: the oldest go)" : "");
  }
  const double first = r.ChunkUs.front();
  const double last = r.ChunkUs.back();
  gFigures.FirstUs = first;
  gFigures.LastUs = last;
  const double ratio = last / std::max(first, 1e-9);
  fmt::print("  total {:.2f} s, {:.1f} us a line on average; pane holds {} lines ({} before)\n",
             r.TotalS, r.TotalS * 1e6 / count, r.Kept, r.Before);
  fmt::print("  last 1,000 against first 1,000: {:.2f}x: {}\n", ratio,
             ratio < 1.25  ? "flat"
             : ratio < 2.0 ? "nearly flat (a slow rise while the document grows)"
                           : "grows with the pane's contents");
  // Stretches of 10,000 lines, steadier than single ones (medians of their 1,000-line costs):
  // while the pane fills, and once it is full, where every line also drops the oldest.
  std::vector<double> filling;
  std::vector<double> full;
  for (size_t k = 0; k < r.ChunkUs.size(); ++k) {
    const int linesBefore = r.Before + static_cast<int>(k) * kChunk;
    if (linesBefore + kChunk <= TLogPane::kMaxLines) filling.push_back(r.ChunkUs[k]);
    if (linesBefore >= TLogPane::kMaxLines) full.push_back(r.ChunkUs[k]);
  }
  constexpr size_t kStretch = 10;
  if (filling.size() >= kStretch && full.size() >= 2 * kStretch) {
    auto median = [](auto from, auto to) { return Median(std::vector<double>(from, to)); };
    const double fillFirst = median(filling.begin(), filling.begin() + kStretch);
    const double fillLast = median(filling.end() - kStretch, filling.end());
    const double fullFirst = median(full.begin(), full.begin() + kStretch);
    const double fullLast = median(full.end() - kStretch, full.end());
    const double fullRatio = fullLast / std::max(fullFirst, 1e-9);
    fmt::print(
        "  filling: {:.1f} us a line over the first 10,000, {:.1f} over the last 10,000 "
        "({:.2f}x)\n",
        fillFirst, fillLast, fillLast / std::max(fillFirst, 1e-9));
    fmt::print(
        "  full: {:.1f} us over its first 10,000 ({:.2f}x the last filling ones: dropping the "
        "oldest line), {:.1f} over the last 10,000 ({:.2f}x): {}\n",
        fullFirst, fullFirst / std::max(fillLast, 1e-9), fullLast, fullRatio,
        fullRatio < 1.25 ? "flat once trimming has started" : "still growing while full");
  }
  const int expected = std::min(TLogPane::kMaxLines, r.Before + count);
  const bool bounded = r.Kept == expected;
  fmt::print("  line count: {} (expected {}): {}\n", r.Kept, expected,
             !bounded                                 ? "WRONG"
             : r.Before + count > TLogPane::kMaxLines ? "the bound holds"
                                                      : "bound not reached in this run");
  if (!boxes.Shown.empty())
    fmt::print("  FAILED: a message box: {}\n", boxes.Shown.front().second.toStdString());
  if (!closed) fmt::print("  FAILED: the window did not close\n");
  return bounded && boxes.Shown.empty() && closed;
}

// ---- (2) the main thread while trackers are updated ----

// Loads a rig into both simulated libraries when they are loaded already; before that they
// read VLFW_SIM on first use.
bool UseRig(const std::string& path) {
  setenv("VLFW_SIM", path.c_str(), 1);
  for (const char* lib : {VLFW_BENCH_FTD2XX, VLFW_BENCH_VLUSB}) {
    void* handle = dlopen(lib, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    auto load = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "VlSimLoadRig"));
    const int rc = load != nullptr ? load(path.c_str()) : -1;
    dlclose(handle);
    if (rc != 0) return false;
  }
  return true;
}

sim::TSimDevice Tracker(sim::TSimChannel channel, int index) {
  return bench::BootloaderTracker(channel, index, kProcessorId);
}

struct TImage {
  std::string Path;
  std::vector<uint8_t> Data;
};

std::optional<TImage> MakeImage(const fs::path& work) {
  const std::string path = (work / "Update.ERAW").string();
  auto data = test::WriteSampleImage(path, kImageBytes, 7, "14.11.2026 09:30:00");
  if (!data) return std::nullopt;
  return TImage{path, std::move(*data)};
}

struct TStallResult {
  bool Ok = false;
  std::string Problem;
  double TotalS = 0;      // show to the last update's end (idle: the probe's run)
  double SlowestS = 0;    // the slowest update, as the loader times it
  double MaxStallMs = 0;  // how late the latest probe tick came
  double StallCpuMs = 0;  // of it, the main thread's own CPU (the rest: waiting for a core)
  double P99StallMs = 0;  // 99th percentile of the ticks' lateness
  size_t Ticks = 0;       // probe ticks seen
  int LogLines = 0;       // in the pane at the end
  double StallAtS = 0;    // when the longest stall ended, from show
  double StartedAtS = 0;  // when the scan that started the updates ended, from show
};

// The window on the simulated libraries with `count` trackers of `channel` (none: idle for
// `idleMs`), the image on its command line with `autowrite`.
TStallResult RunTrackers(const fs::path& dir, sim::TSimChannel channel, int count,
                         const TImage& image, int idleMs = kIdleMs) {
  TStallResult r;
  sim::TSimRig rig;
  rig.Output = (dir / "out").string();
  for (int i = 0; i < count; ++i) rig.Devices.push_back(Tracker(channel, i));
  const std::string rigPath = (dir / "rig.json").string();
  if (!WriteSettings(dir / "home", false) || !sim::WriteRig(rigPath, rig) || !UseRig(rigPath)) {
    r.Problem = "cannot write or load the rig in " + dir.string();
    return r;
  }

  TOptions options;
  const auto devices = MakeDeviceAccess(options, SystemClock());
  test::TRecordedBoxes boxes;
  boxes.Answer = true;  // the close question while updates run: close
  TMainForm form(options, *devices, FormEnv(dir / "home", boxes, {image.Path, "autowrite"}));
  int finished = 0;
  int succeeded = 0;
  std::optional<TSteady::time_point> startedAt;
  form.Controller().ScanFinished = [&](int32_t) {
    if (!startedAt && form.Controller().UpdatesRunning() > 0) startedAt = TSteady::now();
  };
  form.Controller().UpdateFinished = [&](const TDevEntry&, const TWriteThread& t) {
    ++finished;
    if (t.Succeeded) ++succeeded;
    r.SlowestS = std::max(r.SlowestS, t.ElapsedMs / 1000.0);
  };

  std::vector<TSteady::time_point> ticks;
  std::vector<double> cpuMs;  // the main thread's CPU time at each tick
  ticks.reserve(100000);
  cpuMs.reserve(100000);
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    ticks.push_back(TSteady::now());
    cpuMs.push_back(vlfw::bench::ThreadCpuS() * 1000);
  });

  form.show();
  const bool autoWrite = form.Ui().cbAutoWrite->isChecked();
  const auto start = TSteady::now();
  ticks.push_back(start);
  cpuMs.push_back(vlfw::bench::ThreadCpuS() * 1000);
  probe.start(kProbeMs);
  bool done = false;
  if (count == 0) {
    done = !WaitFor([] { return false; }, idleMs);
  } else {
    done = WaitFor([&] { return finished == count; }, kRunLimitMs);
  }
  const auto end = TSteady::now();
  probe.stop();
  r.TotalS = Ms(end - start) / 1000.0;
  r.LogLines = form.Ui().reLog->LineCount();
  const bool closed = CloseForm(form);

  std::vector<double> late;
  for (size_t i = 1; i < ticks.size(); ++i) {
    late.push_back(std::max(0.0, Ms(ticks[i] - ticks[i - 1]) - kProbeMs));
  }
  r.Ticks = late.size();
  const auto longest = std::max_element(late.begin(), late.end());
  if (longest != late.end()) {
    const auto at = static_cast<size_t>(longest - late.begin()) + 1;
    r.MaxStallMs = *longest;
    r.StallCpuMs = std::min(r.MaxStallMs, std::max(0.0, cpuMs[at] - cpuMs[at - 1] - kProbeMs));
    r.StallAtS = Ms(ticks[at] - start) / 1000.0;
  }
  if (startedAt) r.StartedAtS = Ms(*startedAt - start) / 1000.0;
  r.P99StallMs = Percentile(late, 0.99);

  if (!autoWrite) {
    r.Problem = "\"Update automatically\" is not checked";
  } else if (!boxes.Shown.empty()) {
    r.Problem = "a message box: " + boxes.Shown.front().second.toStdString();
  } else if (!done) {
    r.Problem =
        fmt::format("{} of {} updates ended within {} s", finished, count, kRunLimitMs / 1000);
  } else if (succeeded != count) {
    r.Problem = fmt::format("{} of {} updates succeeded", succeeded, count);
  } else if (!closed) {
    r.Problem = "the window did not close";
  }
  if (!r.Problem.empty()) return r;

  // Every tracker holds the image at the start of its range.
  for (const sim::TSimDevice& d : rig.Devices) {
    const sim::TSimLayoutChoice c = sim::ResolveLayout(d);
    const uint32_t at = c.Layout->Sectors[static_cast<size_t>(c.FirstSector)].Start;
    if (sim::ReadFlash(rig.Output, d).Slice(at, kImageBytes) != image.Data) {
      r.Problem = "tracker " + d.Serial + " does not hold the image";
      return r;
    }
  }
  r.Ok = true;
  return r;
}

using bench::Environment;

// Runs this program again with `args`, in `dir` (made if need be), and waits for it; its output
// goes to `outPath`. True when it ran and exited with 0.
bool RunSelf(const std::string& self, const fs::path& dir, std::vector<std::string> args,
             const std::string& outPath) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  args.insert(args.begin(), self);
  const pid_t pid = test::SpawnToFiles(args, Environment({}), outPath);
  int status = -1;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

const char* ChannelArg(sim::TSimChannel channel) {
  return channel == sim::scUsb ? "usb" : "ftdi";
}

// The child of (2), in a process of its own: an idle window (the process's first show and paint),
// then the measured run; prints its result on one line, and a problem on the next.
int StallChild(const fs::path& dir, const std::string& channel, int count) {
  const auto image = MakeImage(dir);
  if (!image || (channel != "usb" && channel != "ftdi") || count <= 0) return 1;
  const sim::TSimChannel ch = channel == "usb" ? sim::scUsb : sim::scFtdi;
  (void)RunTrackers(dir / "warm", ch, 0, *image, kWarmUpMs);
  const TStallResult r = RunTrackers(dir / "run", ch, count, *image);
  fmt::print("result {} {} {} {} {} {} {} {} {} {}\n{}\n", r.Ok ? 1 : 0, r.TotalS, r.SlowestS,
             r.MaxStallMs, r.StallCpuMs, r.P99StallMs, r.Ticks, r.LogLines, r.StallAtS,
             r.StartedAtS, r.Problem);
  std::fflush(stdout);
  return 0;
}

// One run of a row with trackers, in a child process.
TStallResult RunChild(const fs::path& dir, const std::string& self, sim::TSimChannel channel,
                      int count) {
  TStallResult r;
  const std::string outPath = (dir / "child.out").string();
  const bool exited =
      RunSelf(self, dir,
              {"--stall-child", dir.string(), ChannelArg(channel), std::to_string(count)}, outPath);
  // The child's output may also hold Qt's notices: its figures follow the word "result".
  std::ifstream in(outPath);
  std::string word;
  while (in >> word && word != "result") {
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  int ok = 0;
  if (!exited || word != "result" ||
      !(in >> ok >> r.TotalS >> r.SlowestS >> r.MaxStallMs >> r.StallCpuMs >> r.P99StallMs >>
        r.Ticks >> r.LogLines >> r.StallAtS >> r.StartedAtS)) {
    r.Problem = "the run did not finish (see " + outPath + ")";
    return r;
  }
  in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  std::getline(in, r.Problem);
  r.Ok = ok == 1;
  return r;
}

std::string StallVerdict(double ms) {
  return ms <= 50    ? "the window stays responsive"
         : ms <= 200 ? "noticeable pauses"
                     : "the window freezes";
}

bool MainThread(const fs::path& work, const TImage& image, const std::string& self) {
  fmt::print(
      "\n(2) main thread while trackers are updated at once ({} KiB image, \"Update "
      "automatically\"), {} ms probe\n",
      kImageBytes / 1024, kProbeMs);
  fmt::print("{:<8} {:>3} {:>8} {:>9} {:>6} {:>9} {:>6} {:>9} {:>7} {:>8} {:>8} {:>9}\n", "channel",
             "N", "total s", "slowest s", "x one", "log lines", "ticks", "stall ms", "p99 ms",
             "stall at", "started", "worst ms");
  struct TRow {
    const char* Name;
    sim::TSimChannel Channel;
    int Count;
  };
  const TRow rows[] = {{"idle", sim::scUsb, 0},
                       {"USB lib", sim::scUsb, 1},
                       {"USB lib", sim::scUsb, kTrackers},
                       {"FTDI", sim::scFtdi, 1},
                       {"FTDI", sim::scFtdi, kTrackers}};
  bool ok = true;
  double idleStall = 0;
  double oneS = 0;
  std::vector<std::string> verdicts;
  int run = 0;
  for (const TRow& row : rows) {
    const bool updates = row.Count > 0;
    std::vector<TStallResult> runs;
    if (!updates) {
      runs.push_back(RunTrackers(work / fmt::format("stall{}", ++run), row.Channel, 0, image));
    } else {
      for (int k = 0; k < kStallRuns; ++k) {
        runs.push_back(
            RunChild(work / fmt::format("stall{}", ++run), self, row.Channel, row.Count));
      }
    }
    const auto failed =
        std::find_if(runs.begin(), runs.end(), [](const TStallResult& x) { return !x.Ok; });
    if (failed != runs.end()) {
      fmt::print("{:<8} {:>3} FAILED: {}\n", row.Name, row.Count, failed->Problem);
      ok = false;
      oneS = 0;
      continue;
    }
    // The run with the median longest stall stands for the row.
    std::sort(runs.begin(), runs.end(), [](const TStallResult& a, const TStallResult& b) {
      return a.MaxStallMs < b.MaxStallMs;
    });
    const TStallResult& r = runs[runs.size() / 2];
    const double worst = runs.back().MaxStallMs;
    if (row.Count == 1) oneS = r.SlowestS;
    fmt::print("{:<8} {:>3} {:>8.2f} {:>9} {:>6} {:>9} {:>6} {:>9.1f} {:>7.1f} {:>8} {:>8} {:>9}\n",
               row.Name, row.Count, r.TotalS, updates ? fmt::format("{:.2f}", r.SlowestS) : "-",
               updates && oneS > 0 ? fmt::format("{:.1f}", r.SlowestS / oneS) : "-", r.LogLines,
               r.Ticks, r.MaxStallMs, r.P99StallMs, fmt::format("{:.2f}", r.StallAtS),
               updates ? fmt::format("{:.2f}", r.StartedAtS) : "-",
               updates ? fmt::format("{:.1f}", worst) : "-");
    if (!updates) {
      idleStall = r.MaxStallMs;
      continue;
    }
    std::vector<std::string> each;
    for (const TStallResult& x : runs) {
      each.push_back(fmt::format("{:.1f} ({:.1f})", x.MaxStallMs, x.StallCpuMs));
    }
    fmt::print("{:<12} longest stall of each run (of it the main thread's own CPU), ms: {}\n", "",
               fmt::join(each, " "));
    if (row.Count == 1) continue;
    const bool usb = row.Channel == sim::scUsb;
    (usb ? gFigures.UsbStallMs : gFigures.FtdiStallMs) = r.MaxStallMs;
    (usb ? gFigures.UsbWorstMs : gFigures.FtdiWorstMs) = worst;
    verdicts.push_back(fmt::format(
        "{}: {} at once: longest main-thread stall {:.1f} ms (median of {} runs; worst {:.1f} "
        "ms), p99 {:.1f} ms (idle window {:.1f} ms): {}; each update {:.1f}x as long as one alone",
        row.Name, row.Count, r.MaxStallMs, runs.size(), worst, r.P99StallMs, idleStall,
        StallVerdict(worst), r.SlowestS / std::max(oneS, 1e-3)));
  }
  fmt::print(
      "  (rows with trackers: the run with the median longest stall of {}, each in a process of "
      "its own, and the worst run's longest stall; total s: show to the last update's end; "
      "slowest s: the slowest update as the loader times it; stall at: when the longest stall "
      "ended, and started: when the scan that started the updates ended, both in s from show)\n",
      kStallRuns);
  for (const auto& v : verdicts) fmt::print("  {}\n", v);
  return ok;
}

// ---- (3) start-up ----

// Ends the child and reaps it; SIGKILL when SIGTERM is not enough.
void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  const auto deadline = TSteady::now() + std::chrono::seconds(10);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (TSteady::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    usleep(2000);
  }
}

// The lines of the daily log files in `folder`, each with its stamp in milliseconds since the
// epoch; a line still being written (no CR LF yet) is left for the next read.
struct TStampedLine {
  double EpochMs = 0;
  std::string Text;
};

std::optional<double> StampMs(const std::string& stamp) {
  std::tm tm{};
  int ms = 0;
  if (std::sscanf(stamp.c_str(), "[%2d.%2d.%4d %2d:%2d:%2d.%3d]", &tm.tm_mday, &tm.tm_mon,
                  &tm.tm_year, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &ms) != 7) {
    return std::nullopt;
  }
  tm.tm_mon -= 1;
  tm.tm_year -= 1900;
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<double>(t) * 1000.0 + ms;
}

std::vector<TStampedLine> ReadDailyLogs(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() == ".log") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<TStampedLine> lines;
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 2 || bytes.size() > (64u << 20)) continue;
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                            static_cast<qsizetype>(bytes.size() / 2));
    QStringList parts = text.split(QStringLiteral("\r\n"));
    parts.removeLast();  // empty after the last CR LF, or a line not finished yet
    for (QString part : parts) {
      if (part.startsWith(QChar(0xFEFF))) part.remove(0, 1);
      const qsizetype tab = part.indexOf('\t');
      if (tab < 0) continue;
      const auto stamp = StampMs(part.left(tab).toStdString());
      if (!stamp) continue;
      lines.push_back({*stamp, part.mid(tab + 1).toStdString()});
    }
  }
  return lines;
}

struct TStartResult {
  bool Ok = false;
  std::string Problem;
  double FirstLineMs = 0;  // spawn to the first log line (the window being shown)
  double ScannedMs = 0;    // spawn to the last tracker's mode line (first scan done)
};

TStartResult StartLoader(const fs::path& dir, const fs::path& loader,
                         const std::vector<std::string>& env,
                         const std::vector<sim::TSimDevice>& trackers, int run) {
  TStartResult r;
  const fs::path logs = dir / "bin" / "Logs";
  std::error_code ec;
  fs::remove_all(logs, ec);
  std::vector<std::string> awaited;
  for (const auto& d : trackers) {
    awaited.push_back(DeviceColumn(kEnglish, std::stoi(d.Serial)) +
                      GetText(kEnglish, msModeBootloader));
  }

  const double spawnMs =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  const pid_t pid =
      test::SpawnToFiles({loader.string()}, env, (dir / fmt::format("out{}.txt", run)).string());
  if (pid < 0) {
    r.Problem = "cannot start " + loader.string();
    return r;
  }
  const auto deadline = TSteady::now() + std::chrono::milliseconds(kRunLimitMs);
  bool exited = false;
  for (;;) {
    const auto lines = ReadDailyLogs(logs);
    std::vector<bool> seen(awaited.size(), false);
    double last = 0;
    for (const auto& line : lines) {
      for (size_t i = 0; i < awaited.size(); ++i) {
        if (!seen[i] && line.Text == awaited[i]) {
          seen[i] = true;
          last = std::max(last, line.EpochMs);
        }
      }
    }
    if (!lines.empty() && std::all_of(seen.begin(), seen.end(), [](bool b) { return b; })) {
      r.FirstLineMs = lines.front().EpochMs - spawnMs;
      r.ScannedMs = last - spawnMs;
      r.Ok = true;
      break;
    }
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      exited = true;
      r.Problem =
          fmt::format("vlfwloader ended (status {}) with {} log lines", status, lines.size());
      break;
    }
    if (TSteady::now() > deadline) {
      r.Problem =
          fmt::format("no window within {} s ({} log lines)", kRunLimitMs / 1000, lines.size());
      break;
    }
    usleep(5000);
  }
  if (!exited) Stop(pid);
  return r;
}

struct TInProcess {
  double ConstructMs = 0;  // TMainForm's constructor
  double ShowMs = 0;       // show(): the show event's start-up (settings, image, libraries)
  double PaintMs = 0;      // from construction to the first paint
  bool Ok = false;
};

class TPaintWatch final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !Painted) {
      Painted = true;
      At = TSteady::now();
    }
    return QObject::eventFilter(watched, event);
  }
  bool Painted = false;
  TSteady::time_point At;
};

TInProcess BuildWindow(const fs::path& home) {
  TInProcess r;
  TOptions options;
  test::TNoDevices devices;
  test::TRecordedBoxes boxes;
  boxes.Answer = true;  // the close question while updates run: close
  const auto start = TSteady::now();
  TMainForm form(options, devices, FormEnv(home, boxes, {}));
  const auto built = TSteady::now();
  TPaintWatch watch;
  form.installEventFilter(&watch);
  form.show();
  const auto shown = TSteady::now();
  const bool painted = WaitFor([&] { return watch.Painted; }, kRunLimitMs);
  r.ConstructMs = Ms(built - start);
  r.ShowMs = Ms(shown - built);
  r.PaintMs = painted ? Ms(watch.At - start) : 0;
  r.Ok = painted && boxes.Shown.empty() && CloseForm(form);
  return r;
}

bool StartUp(const fs::path& work, int starts) {
  fmt::print(
      "\n(3) start-up: vlfwloader started {} times, {} virtual trackers, \"Write log file\" "
      "ticked\n",
      starts, kStartTrackers);
  const fs::path dir = work / "startup";
  const fs::path loader = dir / "bin" / "vlfwloader";
  std::error_code ec;
  fs::create_directories(dir / "bin", ec);
  fs::create_directories(dir / "run", ec);
  fs::permissions(dir / "run", fs::perms::owner_all, ec);
  // A copy of its own, so that its settings and logs are in this folder.
  fs::copy_file(VLFW_BENCH_LOADER, loader, fs::copy_options::overwrite_existing, ec);
  sim::TSimRig rig;
  rig.Output = (dir / "out").string();
  for (int i = 0; i < kStartTrackers; ++i) {
    rig.Devices.push_back(Tracker(i % 2 == 0 ? sim::scFtdi : sim::scUsb, i));
  }
  const std::string rigPath = (dir / "rig.json").string();
  if (ec || !WriteSettings(dir / "bin", true) || !sim::WriteRig(rigPath, rig)) {
    fmt::print("  FAILED: cannot prepare {}\n", dir.string());
    return false;
  }
  const auto env = Environment({{"XDG_RUNTIME_DIR", (dir / "run").string()},
                                {"VLFW_SIM", rigPath},
                                {"VLFW_FTD2XX", VLFW_BENCH_FTD2XX},
                                {"VLFW_VLUSB", VLFW_BENCH_VLUSB}});

  fmt::print("{:<4} {:>13} {:>15}\n", "run", "first line ms", "trackers in ms");
  std::vector<double> first;
  std::vector<double> scanned;
  bool ok = true;
  for (int run = 1; run <= starts; ++run) {
    const TStartResult r = StartLoader(dir, loader, env, rig.Devices, run);
    if (!r.Ok) {
      fmt::print("{:<4} FAILED: {}\n", run, r.Problem);
      ok = false;
      continue;
    }
    fmt::print("{:<4} {:>13.0f} {:>15.0f}\n", run, r.FirstLineMs, r.ScannedMs);
    first.push_back(r.FirstLineMs);
    scanned.push_back(r.ScannedMs);
  }

  // The same window in this process, where Qt is up already.
  std::vector<double> construct;
  std::vector<double> show;
  std::vector<double> paint;
  for (int run = 0; run < starts; ++run) {
    const TInProcess r = BuildWindow(dir / "home");
    if (!r.Ok) {
      fmt::print("  FAILED: the window built in this process was not painted or not closed\n");
      ok = false;
      break;
    }
    construct.push_back(r.ConstructMs);
    show.push_back(r.ShowMs);
    paint.push_back(r.PaintMs);
  }
  if (first.empty()) return false;
  fmt::print(
      "  vlfwloader: median {:.0f} ms from spawn to the window's first log line (its show "
      "event, before the first paint), {:.0f} ms until all {} trackers are listed (the first "
      "scan starts 100 ms after the window is created)\n",
      Median(first), Median(scanned), kStartTrackers);
  if (!paint.empty()) {
    fmt::print(
        "  in this process (Qt up, carried image, no devices): median construction {:.1f} ms, "
        "show {:.1f} ms, first paint {:.1f} ms after construction began\n",
        Median(construct), Median(show), Median(paint));
    fmt::print("  so about {:.0f} ms of the start is the process, Qt and the self check\n",
               std::max(0.0, Median(first) - Median(construct) - Median(show)));
  }
  return ok;
}

// ---- (4) memory ----

double MiB(long kib) {
  return static_cast<double>(kib) / 1024.0;
}

long StatusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return 0;
}

// The child of (4), in a process of its own: the window with kTrackers USB-library trackers
// listed (in bootloader mode, not updated), then `lines` log lines through AppendLogLine with the
// event loop run every kEventsEvery; prints its VmHWM. The lines are made one at a time, so that
// only the window holds them.
int MemoryChild(const fs::path& dir, int lines) {
  sim::TSimRig rig;
  rig.Output = (dir / "out").string();
  for (int i = 0; i < kTrackers; ++i) rig.Devices.push_back(Tracker(sim::scUsb, i));
  const std::string rigPath = (dir / "rig.json").string();
  if (!WriteSettings(dir / "home", false) || !sim::WriteRig(rigPath, rig) || !UseRig(rigPath)) {
    return 1;
  }
  TOptions options;
  const auto devices = MakeDeviceAccess(options, SystemClock());
  test::TRecordedBoxes boxes;
  boxes.Answer = true;  // the close question while updates run: close
  TMainForm form(options, *devices, FormEnv(dir / "home", boxes, {}));
  form.show();
  if (!WaitFor([&] { return form.Controller().DevList.size() == kTrackers; }, kRunLimitMs)) {
    return 1;
  }
  IView& view = form;
  for (int i = 0; i < lines; ++i) {
    const int32_t device = 5000001 + i % kTrackers;
    view.AppendLogLine(i % 97 == 0 ? lkError : lkNormal,
                       DeviceColumn(kEnglish, device) +
                           fmt::sprintf(GetText(kEnglish, msPartOf), i * 9, 1 + i % 128, 128));
    if ((i + 1) % kEventsEvery == 0) QCoreApplication::processEvents();
  }
  WaitFor([] { return false; }, 200);
  fmt::print("lines {} VmHWM {} VmRSS {}\n", form.Ui().reLog->LineCount(), StatusKiB("VmHWM"),
             StatusKiB("VmRSS"));
  std::fflush(stdout);
  // The process ends here: closing the window would only add to its high-water mark.
  std::_Exit(0);
}

bool Memory(const fs::path& work, const std::string& self) {
  fmt::print("\n(4) memory: the window with {} trackers listed, in a process of its own (VmHWM)\n",
             kTrackers);
  bool ok = true;
  for (const int lines : {0, kMemoryLines}) {
    const fs::path dir = work / fmt::format("memory{}", lines);
    const std::string outPath = (dir / "child.out").string();
    const bool exited =
        RunSelf(self, dir, {"--memory-child", dir.string(), std::to_string(lines)}, outPath);
    std::ifstream in(outPath);
    std::string word;
    long kept = -1;
    long hwm = 0;
    long rss = 0;
    while (in >> word) {
      if (word == "lines") in >> kept;
      if (word == "VmHWM") in >> hwm;
      if (word == "VmRSS") in >> rss;
    }
    if (!exited || hwm == 0) {
      fmt::print("  {} lines: FAILED (see {})\n", lines, outPath);
      ok = false;
      continue;
    }
    fmt::print("  {:>7} log lines (pane holds {}): VmHWM {:.1f} MiB, VmRSS {:.1f} MiB\n", lines,
               kept, MiB(hwm), MiB(rss));
    (lines == 0 ? gFigures.EmptyKiB : gFigures.FullKiB) = hwm;
  }
  return ok;
}

// `busy`: measured beside the busy threads.
void PrintFigures(const TFigures& f, bool quick, bool busy) {
  fmt::print("\n{}\n", busy ? fmt::format("busy: {} CPU-bound threads beside the window",
                                          bench::BusyThreadCount())
                            : std::string("quiet"));
  std::vector<bench::TFigure> rows;
  auto row = [&](const std::string& what, const std::string& value, const std::string& goal,
                 std::optional<bool> met) {
    rows.push_back({what, value, goal, met});
  };
  const double ratio = f.LastUs / std::max(f.FirstUs, 1e-9);
  row(fmt::format("log pane, main-thread cost a line, first -> last 1,000 of {}",
                  quick ? kQuickLines : kFullLines),
      fmt::format("{:.1f} -> {:.1f} us", f.FirstUs, f.LastUs), "<= 5 us, flat",
      f.FirstUs > 0 ? std::optional(f.LastUs <= 5 && f.FirstUs <= 5 && ratio < 1.25)
                    : std::nullopt);
  for (const auto& [name, ms, worst] : {std::tuple{"USB lib", f.UsbStallMs, f.UsbWorstMs},
                                        {"FTDI", f.FtdiStallMs, f.FtdiWorstMs}}) {
    row(fmt::format("window with {} {} trackers updating: longest main-thread stall", kTrackers,
                    name),
        ms >= 0 ? fmt::format("{:.1f} ms", ms) : "-", "<= 8 ms",
        ms >= 0 ? std::optional(ms <= 8) : std::nullopt);
    if (worst >= 0) {
      row(fmt::format("  (the median of {} runs above; the worst run: one frame)", kStallRuns),
          fmt::format("{:.1f} ms", worst), "<= 16 ms", worst <= 16);
    }
  }
  if (f.EmptyKiB > 0 && f.FullKiB > 0) {
    const double perLine = static_cast<double>(f.FullKiB - f.EmptyKiB) * 1024.0 / kMemoryLines;
    row(fmt::format("memory: window with {} devices, empty log / {} lines (VmHWM)", kTrackers,
                    kMemoryLines),
        fmt::format("{:.1f} / {:.1f} MiB", MiB(f.EmptyKiB), MiB(f.FullKiB)), "print", {});
    row("  bytes a log line above the empty window", fmt::format("{:.0f}", perLine), "<= 150",
        perLine <= 150);
  }
  bench::PrintFigures(rows, {.What = 66, .Value = 16, .Goal = 14, .Heading = false});
}

// The offscreen platform warns for every window shown that it cannot pass size hints on: only
// that warning is dropped.
void DropSizeHintNotices(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (text.contains(QStringLiteral("propagateSizeHints"))) return;
  std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  bool keep = false;
  bool busy = false;
  std::optional<std::pair<fs::path, int>> memoryChild;
  std::optional<std::tuple<fs::path, std::string, int>> stallChild;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--memory-child" && i + 2 < argc) {
      memoryChild.emplace(argv[i + 1], std::atoi(argv[i + 2]));
      i += 2;
    } else if (arg == "--stall-child" && i + 3 < argc) {
      stallChild.emplace(argv[i + 1], argv[i + 2], std::atoi(argv[i + 3]));
      i += 3;
    } else if (arg == "--quick") {
      quick = true;
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--busy") {
      busy = true;
    } else {
      fmt::print(stderr, "usage: bench_window [--quick] [--busy] [--keep]\n");
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || *platform == '\0') setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("VLFW_FTD2XX", VLFW_BENCH_FTD2XX, 1);
  setenv("VLFW_VLUSB", VLFW_BENCH_VLUSB, 1);

  const bool child = memoryChild || stallChild;
  const auto made =
      child ? std::optional<fs::path>(fs::path()) : bench::MakeWorkFolder("vlfw-benchwin");
  if (!made) {
    fmt::print(stderr, "bench_window: cannot make a work folder\n");
    return 1;
  }
  const fs::path work = *made;

  qInstallMessageHandler(DropSizeHintNotices);
  QApplication app(argc, argv);
  if (memoryChild) return MemoryChild(memoryChild->first, memoryChild->second);
  if (stallChild) {
    const auto& [dir, channel, count] = *stallChild;
    return StallChild(dir, channel, count);
  }
  std::error_code ec;
  const std::string self = fs::read_symlink("/proc/self/exe", ec).string();
  fmt::print("bench_window: {} build, {} run, Qt platform {}\n", VLFW_BENCH_BUILD_TYPE,
             quick ? "quick" : "full", QGuiApplication::platformName().toStdString());
  if (std::string(VLFW_BENCH_BUILD_TYPE) != "Release") {
    fmt::print("  (not a Release build: the figures are not the product's)\n");
  }

  const auto image = MakeImage(work);
  auto measure = [&] {
    bool ok = LogPane(work, quick ? kQuickLines : kFullLines);
    if (!image) {
      fmt::print("\n(2) FAILED: cannot write the image file\n");
      ok = false;
    } else {
      ok = MainThread(work, *image, self) && ok;
    }
    ok = StartUp(work, quick ? kQuickStarts : kFullStarts) && ok;
    return Memory(work, self) && ok;
  };
  bool ok = measure();
  const TFigures quiet = std::exchange(gFigures, {});
  if (busy) {
    fmt::print("\n==== again, beside {} CPU-bound threads\n", bench::BusyThreadCount());
    bench::TBusyThreads load(bench::BusyThreadCount());
    ok = measure() && ok;
  }
  PrintFigures(quiet, quick, false);
  if (busy) PrintFigures(gFigures, quick, true);
  bench::EndWorkFolder(work, keep);
  return ok ? 0 : 1;
}
