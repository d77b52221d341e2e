// bench_update: how long `vlfw update` takes against virtual trackers, next to the floor the
// protocol itself sets, and how it scales when several trackers are updated at once.
//
//   cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DVLFW_BUILD_APP=OFF
//   cmake --build build/rel -j2 --target bench_update    # also builds vlfw and the simulator
//   build/rel/bench/bench_update [--quick] [--busy] [--repeat N] [--keep] [--station]
//
// Everything runs as a user would run it: `vlfw update --json` is a child process, with
// VLFW_SIM naming a rig file and VLFW_FTD2XX / VLFW_VLUSB the simulated libraries; the serial
// line is `vtracker-serial --pace` on a pseudo-terminal and `vlfw update --com PATH`; "FTDI tty"
// is FTDI through the kernel's driver: `vtracker-serial --ftdi-tree` trackers on pseudo-terminals
// listed in a sysfs-like tree, and VLFW_FTD2XX=kernel (same 1 ms pauses, same floor). Requests are
// counted from each tracker's transcript (<serial>.jsonl), not assumed, and every run must end
// with exit code 0 and every sector written.
//
//   (a) One update per channel, tracker answering at once. "update s" is the update as vlfw
//       reports it (the worker's run); "run s" the whole process. The floor covers the update's
//       frames: FTDI, 64-byte chunks with 1 ms between two chunks and every reply taken 1 ms
//       after its first byte (a 526-byte part 9 ms, an erase 1 ms); COM, every byte both ways at
//       115200 baud 8N1 with its envelopes (requests: <= 90 payload bytes + 10 each; replies:
//       12-byte header + <= 86 + 2 CRC bytes); USB library, none: it needs no pauses, so time
//       and CPU per part instead. "cpu s" is user + system of the vlfw process (the simulated
//       libraries run inside it); "upd cpu" subtracts the same run against a tracker that
//       refuses the image (start-up, identification, one check), "cpu/upd" divides by the
//       update's time: near 0 while waiting on sleeps, 1 for one busy core.
//   (b) 1, 4, 8 and 16 trackers on one rig (FTDI, USB library, FTDI tty), one `vlfw update`: the
//       slowest update's time and its ratio to one tracker's.
//   (b') 1 and 16 USB-library trackers that take 1 ms to answer each erase and part: with the
//       waiting on the trackers' side, 16 at once should take about one's time. "peak MiB" is
//       vlfw's VmHWM (the kernel's high-water mark of its resident set, as wait4 reports it).
//   (c) A tracker that takes 3 ms per erase and per part: whether the loader spins while it
//       waits (cpu/upd well above 0.1 would say so).
//   (s) The USB library path's CPU a part: vlfw's CPU with an image of the carried one's size
//       less its CPU with the small one, over the parts between them, the medians of nine runs;
//       the simulated library counts the time inside its calls in those runs (VLFW_SIM_CPU), and
//       the update thread's CPU as that thread ends; then, in this process, the loader's
//       protocol calls over the library's recorded replies, each part's log line on its way out
//       and the image file's reading. The loader's figure is the sum of the steadier pieces.
//   (w) `vlfw station --json` serving 16 FTDI trackers that arrive in waves: how soon after its
//       arrival a device's first erase comes, and three waves against one (bench/station.h).
// At the end every figure of the speed goals is printed with its goal.
//
// --quick writes a 128 KiB image instead of the carried 640 KiB one and runs (b) with 1 and 4
// trackers; --repeat N takes the median of N runs of every measurement (USB-library ones, which
// take a fraction of a second, are always the median of at least 5); --keep leaves the work
// folder (rigs, transcripts, flash images, vlfw's error output) in place. Run it on an otherwise
// quiet machine: a full run takes about a minute and a half. --busy measures everything a second
// time beside CPU-bound threads at normal priority (twice the cores, at least four: a browser, a
// virus scan) and prints the figures quiet and busy, each with its goal. --station runs (w) alone,
// --cpu (s) alone.
// (w) always writes the 128 KiB image: it measures arrivals and waves, not the parts' pace.

#include <dlfcn.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cli/console_view.h"
#include "control/worker_queue.h"
#include "device/entry.h"
#include "device/vlusb_api.h"
#include "firmware/image.h"
#include "firmware/source.h"
#include "lang/language.h"
#include "log/log.h"
#include "platform/clock.h"
#include "protocol/channel.h"
#include "protocol/commands.h"
#include "sim/rig.h"
#include "station.h"
#include "support.h"
#include "update/layouts.h"

namespace {

namespace fs = std::filesystem;
using namespace vlfw::sim;
using TSteady = std::chrono::steady_clock;

constexpr uint32_t kQuickBytes = 131072;
constexpr uint32_t kWaitMs = 3;  // (c): what the tracker takes per erase and per part
constexpr uint32_t kPartBytes = 512;
constexpr uint32_t kProcessorId = 0x00400419;  // sectors 5-9 of 128 KiB: the carried image fits
constexpr const char* kFirmware = "VLKS-8.50";
constexpr const char* kBootloader = "BSQA-1.04";
constexpr uint16_t kTooOld = 0x8B;     // compatibility reply: firmware too old
constexpr int kExitNotCompatible = 5;  // vlfw update: a device refused the image
constexpr int kRunLimitS = 300;        // vlfw's own --timeout; the bench kills it a little later
constexpr int kUsbRepeat = 5;

// FTDI: chunks of 64 bytes, 1 ms between two chunks, a reply taken 1 ms after its first byte.
constexpr uint32_t kFtdiChunk = 64;
// COM: 8N1 at 115200 baud; request envelopes carry <= 90 bytes + 10, replies <= 86 + 14.
constexpr double kLineByteMs = 10.0 * 1000.0 / 115200.0;
constexpr uint32_t kRequestPayload = 90;
constexpr uint32_t kRequestOverhead = 10;
constexpr uint32_t kReplyPayload = 86;
constexpr uint32_t kReplyOverhead = 14;
constexpr uint32_t kReadSerialRequest = 11;  // envelope-only requests and their replies
constexpr uint32_t kReadSerialReply = 18;
constexpr uint32_t kStartRequest = 10;
constexpr uint32_t kStartReply = 14;

double Seconds(TSteady::duration d) {
  return std::chrono::duration<double>(d).count();
}

uint32_t CeilDiv(uint32_t a, uint32_t b) {
  return (a + b - 1) / b;
}

// ---- what the trackers received, and what it costs at the least ----

struct TTraffic {
  int Frames = 0;  // command frames
  int Parts = 0;   // write frames
  int Erases = 0;
  int Envelopes = 0;  // COM envelope-only requests
  int Other = 0;      // text commands, refused frames, ignored bytes: none expected
  double FtdiMs = 0;
  uint64_t LineOut = 0;  // bytes loader -> tracker on a serial line
  uint64_t LineIn = 0;   // bytes tracker -> loader

  void Add(const TTraffic& t) {
    Frames += t.Frames;
    Parts += t.Parts;
    Erases += t.Erases;
    Envelopes += t.Envelopes;
    Other += t.Other;
    FtdiMs += t.FtdiMs;
    LineOut += t.LineOut;
    LineIn += t.LineIn;
  }
  double LineS() const { return LineOutS() + LineInS(); }
  double LineInS() const { return static_cast<double>(LineIn) * kLineByteMs / 1000.0; }
  double LineOutS() const { return static_cast<double>(LineOut) * kLineByteMs / 1000.0; }
  double FtdiS() const { return FtdiMs / 1000.0; }
};

uint64_t RequestLineBytes(uint32_t bytes) {
  return bytes + kRequestOverhead * std::max<uint32_t>(1, CeilDiv(bytes, kRequestPayload));
}

uint64_t ReplyLineBytes(uint32_t bytes) {
  return bytes + kReplyOverhead * std::max<uint32_t>(1, CeilDiv(bytes, kReplyPayload));
}

// The reply frame the model sends for a command: a 14-byte header, then version text and NUL or
// the processor identifier.
uint32_t ReplyFrameBytes(int command) {
  switch (command) {
    case 4:
      return 14 + static_cast<uint32_t>(std::strlen(kFirmware)) + 1;
    case 5:
      return 14 + static_cast<uint32_t>(std::strlen(kBootloader)) + 1;
    case 10:
      return 18;
    default:
      return 14;
  }
}

bool IsIdentification(const TTranscriptEntry& e) {
  return e.Envelope >= 0 || e.Command == 4 || e.Command == 5 || e.Command == 10;
}

void Count(const TTranscriptEntry& e, TTraffic& t) {
  if (!e.Bad.empty() || e.Ignored != 0 || (e.Command < 0 && e.Envelope < 0)) {
    ++t.Other;
    return;
  }
  if (e.Envelope >= 0) {
    ++t.Envelopes;
    const bool serial = e.Envelope == 0;
    t.LineOut += serial ? kReadSerialRequest : kStartRequest;
    t.LineIn += serial ? kReadSerialReply : kStartReply;
    return;
  }
  ++t.Frames;
  if (e.Command == 2 || e.Command == 7) ++t.Parts;
  if (e.Command == 1 || e.Command == 6) ++t.Erases;
  const bool replied = e.Reply >= 0;
  t.FtdiMs += static_cast<double>(std::max<uint32_t>(1, CeilDiv(e.Length, kFtdiChunk)) - 1) +
              (replied ? 1.0 : 0.0);
  t.LineOut += RequestLineBytes(e.Length);
  if (replied) t.LineIn += ReplyLineBytes(ReplyFrameBytes(e.Command));
}

// ---- child processes ----

using TChild = vlfw::test::TSpawned;
using vlfw::bench::Environment;
using vlfw::bench::SpawnPiped;

struct TExit {
  int Status = -1;
  double CpuS = 0;
  long MaxRssKiB = 0;  // the kernel's high-water mark of the child's resident set (its VmHWM)
};

// Waits for the child; past `killAt` it is killed first.
TExit Reap(pid_t pid, std::optional<TSteady::time_point> killAt = std::nullopt) {
  TExit e;
  rusage usage{};
  int status = 0;
  for (;;) {
    const pid_t done = wait4(pid, &status, killAt ? WNOHANG : 0, &usage);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return e;
    if (killAt && TSteady::now() > *killAt) {
      kill(pid, SIGKILL);
      killAt.reset();
    } else if (killAt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  e.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto s = [](const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6;
  };
  e.CpuS = s(usage.ru_utime) + s(usage.ru_stime);
  e.MaxRssKiB = usage.ru_maxrss;
  return e;
}

// Reads the child's stdout to its end, killing it if it outlives the deadline.
std::string Drain(TChild& child, TSteady::time_point deadline, bool& killed) {
  std::string text;
  char buffer[65536];
  for (;;) {
    if (TSteady::now() > deadline && !killed) {
      kill(child.Pid, SIGKILL);
      killed = true;
    }
    pollfd pfd{child.Out, POLLIN, 0};
    if (poll(&pfd, 1, 500) < 0 && errno != EINTR) break;
    if (pfd.revents == 0) continue;
    const ssize_t n = read(child.Out, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(child.Out);
  child.Out = -1;
  return text;
}

// vtracker-serial on its pseudo-terminal, as a COM tracker or behind the kernel's FTDI driver.
class TSerialTracker {
 public:
  bool Start(const std::vector<std::string>& args, const std::string& errPath) {
    auto child = SpawnPiped(args, Environment({}), errPath);
    if (!child) return false;
    child_ = *child;
    // Its first line is the terminal's path (the tty's name in a tree).
    const auto deadline = TSteady::now() + std::chrono::seconds(10);
    char c = 0;
    while (TSteady::now() < deadline) {
      pollfd pfd{child_.Out, POLLIN, 0};
      if (poll(&pfd, 1, 200) <= 0) continue;
      if (read(child_.Out, &c, 1) != 1) break;
      if (c == '\n') return !Path.empty();
      if (Path.size() >= PATH_MAX) break;
      Path += c;
    }
    return false;
  }

  void Stop() {
    if (child_.Pid < 0) return;
    kill(child_.Pid, SIGTERM);
    Reap(child_.Pid, TSteady::now() + std::chrono::seconds(10));
    if (child_.Out >= 0) close(child_.Out);
    child_ = {};
  }

  ~TSerialTracker() { Stop(); }

  std::string Path;

 private:
  TChild child_;
};

// ---- one run of `vlfw update` ----

struct TImage {
  std::string Path;  // empty: the carried image
  uint32_t Bytes = 0;
};

struct TScenario {
  TSimChannel Channel = scUsb;
  bool Kernel = false;  // FTDI through the kernel's driver instead of the D2XX library
  int Trackers = 1;
  uint32_t DeviceMs = 0;  // per erase and per part
  const TImage* Image = nullptr;
  bool Refused = false;       // the tracker refuses the image as too old: start-up costs only
  bool CountLibrary = false;  // the simulated library counts the CPU of its calls (VLFW_SIM_CPU)
};

struct TResult {
  bool Ok = false;
  std::string Problem;
  double RunS = 0;     // vlfw from start to exit
  double UpdateS = 0;  // the slowest update, as vlfw reports it
  double CpuS = 0;     // vlfw, the simulated libraries included
  long MaxRssKiB = 0;  // vlfw's peak resident set (VmHWM)
  // CountLibrary: the time inside the simulated libraries' calls, and the thread that made the
  // most of them (the update's): its whole CPU and its time inside them.
  double LibraryS = 0;
  double UpdateThreadCpuS = 0;
  double UpdateThreadLibraryS = 0;
  uint64_t UpdateThreadCalls = 0;
  TTraffic Ident;
  TTraffic Update;
};

TSimDevice Tracker(const TScenario& s, int index) {
  TSimDevice d = vlfw::bench::BootloaderTracker(s.Channel, index, kProcessorId);
  d.Firmware = kFirmware;
  d.Bootloader = kBootloader;
  d.EraseMs = s.DeviceMs;
  d.WriteMs = s.DeviceMs;
  if (s.Refused) d.Compat = kTooOld;
  return d;
}

// The parts the loader writes for an image placed at the start of the tracker's range: every
// sector that holds image data is written whole.
int ExpectedParts(const TSimDevice& d, uint32_t bytes) {
  const TSimLayoutChoice c = ResolveLayout(d);
  uint64_t covered = 0;
  int parts = 0;
  for (int i = c.FirstSector; i <= c.LastSector && covered < bytes; ++i) {
    const uint32_t size = c.Layout->Sectors[static_cast<size_t>(i)].Size;
    covered += size;
    parts += static_cast<int>(size / kPartBytes);
  }
  return parts;
}

std::string Tail(const std::string& path) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.size() > 300) text = "..." + text.substr(text.size() - 300);
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

class TBench {
 public:
  explicit TBench(fs::path work) : work_(std::move(work)) {}

  TResult Run(const TScenario& s) {
    const fs::path dir = work_ / fmt::format("run{:03}", ++runs_);
    const fs::path out = dir / "out";
    fs::create_directories(out);
    TSimRig rig;
    rig.Output = out.string();
    for (int i = 0; i < s.Trackers; ++i) rig.Devices.push_back(Tracker(s, i));
    const std::string rigPath = (dir / "rig.json").string();
    TResult r;
    if (!WriteRig(rigPath, rig)) {
      r.Problem = "cannot write " + rigPath;
      return r;
    }

    TSerialTracker serial;
    std::vector<std::unique_ptr<TSerialTracker>> kernelTrackers;
    const std::string tree = (dir / "tree").string();
    std::vector<std::string> args{VLFW_BENCH_VLFW, "update", "--json", "--timeout",
                                  std::to_string(kRunLimitS)};
    if (!s.Image->Path.empty()) {
      args.push_back("--image");
      args.push_back(s.Image->Path);
    }
    if (s.Channel == scCom) {
      if (!serial.Start({VLFW_BENCH_SERIAL, "--rig", rigPath, "--pace"},
                        (dir / "vtracker.err").string())) {
        r.Problem = "vtracker-serial did not start";
        return r;
      }
      args.push_back("--com");
      args.push_back(serial.Path);
    }
    for (int i = 0; s.Kernel && i < s.Trackers; ++i) {
      kernelTrackers.push_back(std::make_unique<TSerialTracker>());
      if (!kernelTrackers.back()->Start({VLFW_BENCH_SERIAL, "--ftdi-tree", tree, "--rig", rigPath,
                                         "--serial", rig.Devices[i].Serial},
                                        (dir / fmt::format("vtracker{}.err", i)).string())) {
        r.Problem = "vtracker-serial --ftdi-tree did not start";
        return r;
      }
    }
    const std::string cpuPath = (dir / "library-cpu").string();
    std::vector<std::pair<std::string, std::string>> vars{
        {"VLFW_SIM", rigPath},
        {"VLFW_FTD2XX", s.Kernel ? std::string("kernel") : VLFW_BENCH_FTD2XX},
        {"VLFW_VLUSB", VLFW_BENCH_VLUSB}};
    if (s.Kernel) {
      vars.insert(vars.end(), {{"VLFW_SYSFS_ROOT", tree}, {"VLFW_DEV_ROOT", tree + "/dev"}});
    }
    if (s.CountLibrary) vars.emplace_back("VLFW_SIM_CPU", cpuPath);
    const auto env = Environment(vars);
    if (s.CountLibrary) fs::create_directories(cpuPath);
    const std::string errPath = (dir / "vlfw.err").string();
    const auto start = TSteady::now();
    auto child = SpawnPiped(args, env, errPath);
    if (!child) {
      r.Problem = "cannot start vlfw";
      return r;
    }
    bool killed = false;
    const std::string text = Drain(*child, start + std::chrono::seconds(kRunLimitS + 30), killed);
    const TExit exit = Reap(child->Pid);
    r.RunS = Seconds(TSteady::now() - start);
    r.CpuS = exit.CpuS;
    r.MaxRssKiB = exit.MaxRssKiB;
    serial.Stop();  // its transcript is complete once it has gone
    kernelTrackers.clear();
    // Each simulated library the process loaded counts its own calls.
    uint64_t mostCalls = 0;
    for (const auto& entry :
         s.CountLibrary ? fs::directory_iterator(cpuPath) : fs::directory_iterator()) {
      std::ifstream in(entry.path());
      const auto j = nlohmann::json::parse(in, nullptr, false);
      auto ns = [](const nlohmann::json& o, const char* key) -> std::optional<uint64_t> {
        const auto it = o.find(key);
        if (it == o.end() || !it->is_number_unsigned()) return std::nullopt;
        return it->get<uint64_t>();
      };
      if (!j.is_object() || !ns(j, "insideNs") || !j.contains("threads") ||
          !j["threads"].is_array()) {
        r.Problem = "the simulated library's count is unreadable: " + entry.path().string();
        return r;
      }
      r.LibraryS += static_cast<double>(*ns(j, "insideNs")) / 1e9;
      for (const auto& t : j["threads"]) {
        const auto calls = t.is_object() ? ns(t, "calls") : std::nullopt;
        if (!calls || !ns(t, "cpuNs") || !ns(t, "insideNs") || *calls <= mostCalls) continue;
        mostCalls = *calls;
        r.UpdateThreadCpuS = static_cast<double>(*ns(t, "cpuNs")) / 1e9;
        r.UpdateThreadLibraryS = static_cast<double>(*ns(t, "insideNs")) / 1e9;
        r.UpdateThreadCalls = *calls;
      }
    }

    // The summary: every tracker updated, and the slowest update's time.
    int updated = 0;
    for (size_t from = 0; from < text.size();) {
      size_t to = text.find('\n', from);
      if (to == std::string::npos) to = text.size();
      const auto j = nlohmann::json::parse(text.substr(from, to - from), nullptr, false);
      from = to + 1;
      if (!j.is_object() || j.find("event") == j.end() || j["event"] != "summary" ||
          j.find("devices") == j.end() || !j["devices"].is_array()) {
        continue;
      }
      for (const auto& d : j["devices"]) {
        if (!d.is_object()) continue;
        const auto error = d.find("error");
        if (error != d.end() && *error == 0) ++updated;
        const auto seconds = d.find("seconds");
        if (seconds != d.end() && seconds->is_number()) {
          r.UpdateS = std::max(r.UpdateS, seconds->get<double>());
        }
      }
    }

    for (const auto& d : rig.Devices) {
      TTraffic ident, update;
      for (const auto& e : ReadTranscript(out.string(), d.Serial)) {
        Count(e, IsIdentification(e) ? ident : update);
      }
      const int expected = s.Refused ? 0 : ExpectedParts(d, s.Image->Bytes);
      if (update.Parts != expected && r.Problem.empty()) {
        r.Problem =
            fmt::format("tracker {} took {} parts, {} expected", d.Serial, update.Parts, expected);
      }
      r.Ident.Add(ident);
      r.Update.Add(update);
    }
    if (killed) {
      r.Problem = "vlfw killed after " + std::to_string(kRunLimitS + 30) + " s";
    } else if (s.Refused ? exit.Status != kExitNotCompatible
                         : exit.Status != 0 || updated != s.Trackers) {
      r.Problem = fmt::format("vlfw exit {}, {} of {} updated: {}", exit.Status, updated,
                              s.Trackers, Tail(errPath));
    }
    r.Ok = r.Problem.empty();
    return r;
  }

  // The run with the median update time of `repeat`. USB-library updates take a fraction of a
  // second, where one run says little: those are always the median of at least five.
  TResult Median(const TScenario& s, int repeat) {
    if (s.Channel == scUsb) repeat = std::max(repeat, kUsbRepeat);
    std::vector<TResult> runs;
    for (int i = 0; i < repeat; ++i) {
      runs.push_back(Run(s));
      if (!runs.back().Ok) return runs.back();
    }
    std::sort(runs.begin(), runs.end(),
              [](const TResult& a, const TResult& b) { return a.UpdateS < b.UpdateS; });
    return runs[runs.size() / 2];
  }

 private:
  fs::path work_;
  int runs_ = 0;
};

std::optional<TImage> MakeImage(const fs::path& work, uint32_t bytes) {
  const std::string image = (work / fmt::format("image{}.eraw", bytes)).string();
  if (!vlfw::test::WriteSampleImage(image, bytes)) return std::nullopt;
  return TImage{image, bytes};
}

// The image vlfw carries, as `vlfw image info --carried` describes it.
std::optional<TImage> CarriedImage(const fs::path& work) {
  auto child = SpawnPiped({VLFW_BENCH_VLFW, "image", "info", "--carried", "--json"},
                          Environment({}), (work / "image.err").string());
  if (!child) return std::nullopt;
  bool killed = false;
  const std::string text = Drain(*child, TSteady::now() + std::chrono::seconds(60), killed);
  if (Reap(child->Pid).Status != 0) return std::nullopt;
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  const auto accepted = j.find("accepted");
  const auto size = j.find("dataSize");
  const auto record = j.find("record");
  if (accepted == j.end() || *accepted != true || size == j.end() || !size->is_number_unsigned() ||
      *size == 0 || *size > 0x1000000 || record == j.end() || !record->is_object()) {
    return std::nullopt;
  }
  // VLBT images go in 128-byte parts, which this bench does not count.
  const auto vlbt = record->find("isVlbt");
  if (vlbt == record->end() || *vlbt != false) return std::nullopt;
  return TImage{"", size->get<uint32_t>()};
}

// ---- the simulated USB library alone ----

// The simulated USB library's own CPU a part, measured in this process: one tracker in
// bootloader mode, its sectors erased and written part by part through the loader's protocol
// calls over a bare channel. The same calls are then run again over the replies recorded from
// the library, which costs next to nothing: the difference is the library's CPU, without a
// clock read around each of its calls.
class TUsbLibrary final : public vlfw::IChannel {
 public:
  bool Load(const std::string& rigPath) {
    lib_ = dlopen(VLFW_BENCH_VLUSB, RTLD_NOW | RTLD_LOCAL);
    if (lib_ == nullptr) return false;
    auto load = reinterpret_cast<int (*)(const char*)>(dlsym(lib_, "VlSimLoadRig"));
    open_ = reinterpret_cast<vlfw::vlusb::KS_OpenDevice_t>(dlsym(lib_, "KS_OpenDevice"));
    close_ = reinterpret_cast<vlfw::vlusb::KS_CloseDevice_t>(dlsym(lib_, "KS_CloseDevice"));
    write_ = reinterpret_cast<vlfw::vlusb::KS_Write_t>(dlsym(lib_, "KS_Write"));
    read_ = reinterpret_cast<vlfw::vlusb::KS_ReadNotTimeOut_t>(dlsym(lib_, "KS_ReadNotTimeOut"));
    list_ = reinterpret_cast<vlfw::vlusb::KS_GetListDevices_t>(dlsym(lib_, "KS_GetListDevices"));
    return load != nullptr && list_ != nullptr && open_ != nullptr && close_ != nullptr &&
           write_ != nullptr && read_ != nullptr && load(rigPath.c_str()) == 0;
  }
  // Opens the listed device with this serial, by the identifier the listing gives it.
  bool OpenSerial(const std::string& serial) {
    uint8_t records[8 * vlfw::vlusb::kRecordSize] = {};
    uint32_t count = 8;
    if (list_(0, records, &count) != 0) return false;
    for (uint32_t i = 0; i < std::min<uint32_t>(count, 8); ++i) {
      const uint8_t* r = records + i * vlfw::vlusb::kRecordSize;
      if (serial != reinterpret_cast<const char*>(r + 4)) continue;
      const auto id = static_cast<uint16_t>(r[2] | (r[3] << 8));
      return open_(id, serial.c_str(), &handle_) == 0 && handle_ != nullptr;
    }
    return false;
  }
  bool Open() override { return handle_ != nullptr; }
  void Close() override {
    if (handle_ != nullptr) close_(&handle_);
  }
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    return write_(handle_, data, count, &written) == 0;
  }
  bool Send(const uint8_t* data, uint32_t count) override {
    uint32_t written = 0;
    return Write(data, count, written) && written == count;
  }
  uint32_t Read(uint8_t* buffer, uint32_t capacity, uint32_t) override {
    for (int tries = 0; tries < 1000000; ++tries) {
      uint32_t received = 0;
      read_(handle_, buffer, capacity, &received);
      if (received == 0) continue;
      received = std::min(received, capacity);
      if (Recorded != nullptr) Recorded->emplace_back(buffer, buffer + received);
      return received;
    }
    return 0;
  }
  void Drain(uint32_t) override {
    uint8_t discarded[512];
    for (uint32_t received = 1; received != 0;) {
      received = 0;
      read_(handle_, discarded, sizeof discarded, &received);
    }
  }

  std::vector<std::vector<uint8_t>>* Recorded = nullptr;  // every reply, when set

 private:
  void* lib_ = nullptr;  // left loaded: the library's bus is never destroyed
  vlfw::vlusb::KS_HANDLE handle_ = nullptr;
  vlfw::vlusb::KS_GetListDevices_t list_ = nullptr;
  vlfw::vlusb::KS_OpenDevice_t open_ = nullptr;
  vlfw::vlusb::KS_CloseDevice_t close_ = nullptr;
  vlfw::vlusb::KS_Write_t write_ = nullptr;
  vlfw::vlusb::KS_ReadNotTimeOut_t read_ = nullptr;
};

// Answers with the recorded replies in turn and takes every write.
class TReplayChannel final : public vlfw::IChannel {
 public:
  explicit TReplayChannel(const std::vector<std::vector<uint8_t>>& replies) : replies_(replies) {}
  bool Open() override { return true; }
  void Close() override {}
  bool Write(const uint8_t*, uint32_t count, uint32_t& written) override {
    written = count;
    return true;
  }
  bool Send(const uint8_t*, uint32_t) override { return true; }
  uint32_t Read(uint8_t* buffer, uint32_t capacity, uint32_t) override {
    if (next_ == replies_.size()) return 0;
    const auto& reply = replies_[next_++];
    const auto n = static_cast<uint32_t>(std::min<size_t>(reply.size(), capacity));
    std::memcpy(buffer, reply.data(), n);
    return n;
  }
  void Drain(uint32_t) override {}

 private:
  const std::vector<std::vector<uint8_t>>& replies_;
  size_t next_ = 0;
};

// Each part's log line ("Part p of n") on its way from the writing thread to `--json` output,
// per line, in microseconds of this thread's CPU: what the loader does for a part besides the
// protocol calls.
struct TLineCost {
  double ChecksumUs = 0;  // the frame's checksum over one part (part of the protocol calls)
  double TextUs = 0;      // the line's text in the user's language
  double HandOverUs = 0;  // through the worker queue to the main thread, and the progress
  double OutputUs = 0;    // the device column, the JSON event, written to the output
};

TLineCost MeasureLineCost() {
  constexpr int kLines = 20000;
  TLineCost cost;
  const std::vector<uint8_t> part(kPartBytes + 14, 0x5A);
  volatile uint32_t sink = 0;
  double start = vlfw::bench::ThreadCpuS();
  for (int i = 0; i < kLines; ++i) sink = sink + vlfw::WordSum16(part.data(), part.size());
  cost.ChecksumUs = (vlfw::bench::ThreadCpuS() - start) * 1e6 / kLines;

  std::vector<std::string> texts;
  texts.reserve(kLines);
  start = vlfw::bench::ThreadCpuS();
  for (int i = 0; i < kLines; ++i) texts.push_back(vlfw::MsgF(vlfw::msPartOf, 2, i % 128, 128));
  cost.TextUs = (vlfw::bench::ThreadCpuS() - start) * 1e6 / kLines;

  // As the writing thread and the main thread share it, in batches of a drain's size.
  vlfw::TWorkerQueue queue;
  const vlfw::TDevEntry entry;
  std::vector<vlfw::TWorkerQueue::TLine> lines;
  std::vector<vlfw::TWorkerQueue::TProgress> progress;
  std::vector<vlfw::TWorkerQueue::TLine> taken;
  start = vlfw::bench::ThreadCpuS();
  for (int i = 0; i < kLines; ++i) {
    queue.PushLine(vlfw::lkDetail, 2001, std::move(texts[static_cast<size_t>(i)]));
    queue.SetProgress(&entry, i / 200);
    if (i % 64 == 63) {
      queue.Take(lines, progress);
      for (auto& l : lines) taken.push_back(std::move(l));
      lines.clear();
      progress.clear();
    }
  }
  cost.HandOverUs = (vlfw::bench::ThreadCpuS() - start) * 1e6 / kLines;

  std::FILE* null = std::fopen("/dev/null", "w");
  if (null == nullptr) return cost;
  {
    vlfw::TConsoleView view(null, {.Json = true});
    start = vlfw::bench::ThreadCpuS();
    for (size_t i = 0; i < taken.size(); ++i) {
      view.AppendDeviceLogLine(vlfw::lkNormal, 2001, true,
                               vlfw::DeviceColumn(0, 2001) + taken[i].Text);
      if (i % 64 == 63) view.LogLinesDone();
    }
    cost.OutputUs = (vlfw::bench::ThreadCpuS() - start) * 1e6 / static_cast<double>(taken.size());
  }
  std::fclose(null);
  return cost;
}

// One reading of the clock the simulated library times its calls with: of the two around each
// call about one falls outside the time it counts, on the caller's side.
double ClockReadS() {
  constexpr int kReads = 1000000;
  const double start = vlfw::bench::ThreadCpuS();
  int64_t sink = 0;
  for (int i = 0; i < kReads; ++i) sink += TSteady::now().time_since_epoch().count();
  const double s = (vlfw::bench::ThreadCpuS() - start) / kReads;
  return sink == 0 ? 0 : s;
}

// What reading the larger image's file costs more than the smaller one's, in seconds: the least
// of several reads of each (the same file read again comes from the page cache, as vlfw's does).
double ImageReadCost(const TImage& large, const TImage& small) {
  constexpr int kReads = 15;
  // As in a fresh vlfw process: buffers this large come from the system each time, page faults
  // and all, instead of from memory an earlier one left to the heap (so for the rest of this
  // process too; nothing measured after this depends on it).
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  auto least = [](const TImage& image) {
    double best = 1e9;
    for (int i = 0; i < kReads; ++i) {
      const double start = vlfw::bench::ThreadCpuS();
      const vlfw::TImageFile file = vlfw::ReadImageFile(image.Path);
      best = std::min(best, vlfw::bench::ThreadCpuS() - start);
    }
    return best;
  };
  return std::max(0.0, least(large) - least(small));
}

// The loader's protocol calls for every part of an update (frames, checks), over the simulated
// library's replies recorded once and played back: the library's own work left out.
struct TProtocolCost {
  bool Ok = false;
  int Parts = 0;
  double ProtocolS = 0;
};

TProtocolCost ProtocolCost(const fs::path& work, uint32_t bytes) {
  TProtocolCost cost;
  TSimRig rig;
  rig.Output = (work / "library" / "out").string();
  fs::create_directories(rig.Output);
  TScenario s;
  rig.Devices.push_back(Tracker(s, 0));
  const std::string path = (work / "library" / "rig.json").string();
  TUsbLibrary lib;
  if (!WriteRig(path, rig) || !lib.Load(path) || !lib.OpenSerial(rig.Devices[0].Serial)) {
    return cost;
  }
  const TSimLayoutChoice c = ResolveLayout(rig.Devices[0]);
  // The erase/write codes this tracker takes.
  const vlfw::TEraseWriteCodes codes =
      UsesAltCodes(rig.Devices[0]) ? vlfw::TEraseWriteCodes{6, 7} : vlfw::TEraseWriteCodes{};
  const std::vector<uint8_t> data(kPartBytes, 0x5A);
  std::vector<uint8_t> frame;
  // The whole update over `channel`: its thread CPU, or a negative value when a reply refused.
  auto update = [&](vlfw::IChannel& channel, int& parts) {
    parts = 0;
    uint64_t covered = 0;
    const double start = vlfw::bench::ThreadCpuS();
    for (int i = c.FirstSector; i <= c.LastSector && covered < bytes; ++i) {
      const auto& sector = c.Layout->Sectors[static_cast<size_t>(i)];
      covered += sector.Size;
      const auto sectorNo = static_cast<uint16_t>(i);
      if (!vlfw::EraseSector(channel, codes.Erase, sectorNo, sector.Start).Done) return -1.0;
      for (uint32_t p = 0; p < sector.Size / kPartBytes; ++p) {
        const uint32_t address = sector.Start + p * kPartBytes;
        if (!vlfw::WritePart(channel, codes.Write, sectorNo, address, data, frame).Done) {
          return -1.0;
        }
        ++parts;
      }
    }
    return vlfw::bench::ThreadCpuS() - start;
  };
  std::vector<std::vector<uint8_t>> replies;
  lib.Recorded = &replies;
  const bool recorded = update(lib, cost.Parts) >= 0;
  lib.Recorded = nullptr;
  lib.Close();
  TReplayChannel warm(replies);
  update(warm, cost.Parts);
  TReplayChannel replay(replies);
  const double overReplay = update(replay, cost.Parts);
  cost.Ok = recorded && overReplay >= 0 && cost.Parts > 0;
  cost.ProtocolS = overReplay;
  return cost;
}

// ---- printing ----

// The figures, gathered by the sections and printed together at the end with their goals.
struct TFigures {
  double FtdiRatio = 0;       // one FTDI update / its floor
  double ComRatio = 0;        // one COM update / its wire time
  double UsbPartUs = 0;       // vlfw's CPU a part, USB library path
  double LibraryUs = 0;       // of which inside the simulated library's calls
  double UpdateThreadUs = 0;  // the update thread's CPU besides the library's calls
  double ImageReadUs = 0;     // reading the image file, on the main thread
  double ProtocolUs = 0;      // the protocol calls alone (part of UpdateThreadUs)
  TLineCost Line;             // what each part's log line costs on its way out
  double UsbWaitRatio = 0;    // N USB trackers answering in 1 ms / one
  int UsbWaitN = 0;
  double FtdiManyRatio = 0;  // N FTDI trackers / one
  int FtdiManyN = 0;
  long ManyRssKiB = 0;  // vlfw update of N devices: VmHWM
  int ManyRssN = 0;
  vlfw::bench::TStationFigures Station;  // (w)
};
TFigures gFigures;

const char* Name(TSimChannel c, bool kernel = false) {
  return kernel ? "FTDI tty" : c == scFtdi ? "FTDI" : c == scUsb ? "USB lib" : "COM";
}

bool PrintFailure(const char* what, const TResult& r) {
  if (r.Ok) return false;
  fmt::print("{:<8} FAILED: {}\n", what, r.Problem);
  return true;
}

double Floor(TSimChannel c, const TTraffic& t) {
  return c == scFtdi ? t.FtdiS() : c == scCom ? t.LineS() : 0.0;
}

std::string Short(double seconds) {
  return seconds < 0.001 ? fmt::format("{:.0f} us", seconds * 1e6)
                         : fmt::format("{:.2f} ms", seconds * 1e3);
}

// One channel's single update, and the same run with a tracker that refuses the image: vlfw's
// start-up, the identification and one check, so that the difference is the update's own CPU.
struct TReference {
  TSimChannel Channel = scUsb;
  bool Kernel = false;
  TResult One;
  TResult Base;
  bool Ok() const { return One.Ok && Base.Ok; }
  double UpdateCpu(const TResult& r) const { return std::max(0.0, r.CpuS - Base.CpuS); }
  double CpuShare(const TResult& r) const { return UpdateCpu(r) / std::max(r.UpdateS, 1e-3); }
};

std::string CpuVerdict(double share) {
  return share < 0.25 ? fmt::format("CPU {:.0f}% of the update: idle while it waits", share * 100)
                      : fmt::format("CPU {:.0f}% of the update", share * 100);
}

// What a paced 1 ms pause takes on this machine now, through the clock the FTDI channel uses.
double OneMsSleep() {
  constexpr int kSleeps = 200;
  vlfw::IClock& clock = vlfw::SystemClock();
  const auto start = TSteady::now();
  for (int i = 0; i < kSleeps; ++i) clock.SleepUntilUs(clock.NowUs() + 1000);
  return Seconds(TSteady::now() - start) * 1e3 / kSleeps;
}

// (a)
bool OneUpdate(TBench& bench, const TImage& image, int repeat, std::vector<TReference>& refs) {
  const double sleepMs = OneMsSleep();
  const int parts = ExpectedParts(Tracker({}, 0), image.Bytes);
  fmt::print("\n(a) one update of {} bytes ({} parts of {}), tracker answering at once\n",
             image.Bytes, parts, kPartBytes);
  fmt::print("{:<8} {:>6} {:>6} {:>8} {:>7} {:>6} {:>6} {:>7} {:>7} {:>9}\n", "channel", "reqs",
             "run s", "update s", "floor s", "ratio", "cpu s", "upd cpu", "cpu/upd", "per part");
  bool ok = true;
  std::vector<std::string> verdicts;
  for (const auto& [c, kernel] : {std::pair{scFtdi, false}, std::pair{scUsb, false},
                                  std::pair{scCom, false}, std::pair{scFtdi, true}}) {
    TReference ref;
    ref.Channel = c;
    ref.Kernel = kernel;
    ref.One = bench.Median({c, kernel, 1, 0, &image}, repeat);
    ref.Base = bench.Median({c, kernel, 1, 0, &image, true}, repeat);
    refs.push_back(ref);
    const TResult& r = ref.One;
    if (PrintFailure(Name(c, kernel), r) || PrintFailure(Name(c, kernel), ref.Base)) {
      ok = false;
      continue;
    }
    const double floor = Floor(c, r.Update);
    const double perPart = r.UpdateS / std::max(1, r.Update.Parts);
    fmt::print("{:<8} {:>6} {:>6.2f} {:>8.3f} {:>7} {:>6} {:>6.2f} {:>7.2f} {:>7.2f} {:>9}\n",
               Name(c, kernel), r.Ident.Frames + r.Ident.Envelopes + r.Update.Frames, r.RunS,
               r.UpdateS, c == scUsb ? "n/a" : fmt::format("{:.2f}", floor),
               c == scUsb ? "n/a" : fmt::format("{:.2f}", r.UpdateS / floor), r.CpuS,
               ref.UpdateCpu(r), ref.CpuShare(r), Short(perPart));
    if (r.Update.Other + r.Ident.Other != 0) {
      verdicts.push_back(fmt::format("{}: {} requests that were neither frames nor envelopes",
                                     Name(c, kernel), r.Update.Other + r.Ident.Other));
    }
    const double ratio = floor > 0 ? r.UpdateS / floor : 0;
    const std::string cpu = CpuVerdict(ref.CpuShare(r));
    if (!kernel && c == scFtdi) gFigures.FtdiRatio = ratio;
    if (c == scCom) gFigures.ComRatio = ratio;
    if (kernel) {
      verdicts.push_back(fmt::format(
          "FTDI tty (kernel driver, pseudo-terminal): {:.2f}x the same floor, {} CPU a part; {}",
          ratio, Short(ref.UpdateCpu(r) / std::max(1, r.Update.Parts)), cpu));
    } else if (c == scFtdi) {
      const double partFloorMs = CeilDiv(kPartBytes + 14, kFtdiChunk);  // pauses + 1 ms read
      verdicts.push_back(fmt::format(
          "FTDI: {:.2f}x its floor; a 1 ms sleep takes {:.2f} ms here, which makes the {:.0f} ms "
          "a part {:.2f} (measured {:.2f}); {}",
          ratio, sleepMs, partFloorMs, partFloorMs * sleepMs, perPart * 1e3, cpu));
    } else if (c == scUsb) {
      verdicts.push_back(fmt::format(
          "USB lib: no floor (no pauses); {} a part, with the erase and the start; CPU a part "
          "under (s)",
          Short(perPart)));
    } else {
      // vtracker-serial --pace paces both directions, so the floor is the whole line time.
      verdicts.push_back(fmt::format(
          "COM: {:.2f}x the wire time of every byte both ways at 115200 8N1 ({:.2f} s), "
          "{:.2f} ms a frame over; {}",
          ratio, floor, (r.UpdateS - floor) * 1e3 / std::max(1, r.Update.Frames), cpu));
    }
  }
  fmt::print(
      "  (run s - update s: start-up and identification; on COM with a 3 s pause after "
      "the bootloader start)\n");
  for (const auto& v : verdicts) fmt::print("  {}\n", v);
  return ok;
}

// (b)
bool ManyAtOnce(TBench& bench, const TImage& image, int repeat, const std::vector<int>& sizes,
                const std::vector<TReference>& refs) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  fmt::print("\n(b) N trackers updated at once by one vlfw update ({} cores)\n", cores);
  fmt::print("{:<8} {:>3} {:>6} {:>8} {:>6} {:>6} {:>7} {:>7}\n", "channel", "N", "run s",
             "update s", "x one", "cpu s", "upd cpu", "cpu/upd");
  bool ok = true;
  std::vector<std::string> verdicts;
  for (const TReference& ref : refs) {
    const TSimChannel c = ref.Channel;
    const char* name = Name(c, ref.Kernel);
    if (c == scCom || !ref.Ok()) continue;
    TResult last = ref.One;
    int lastN = 1;
    for (int n : sizes) {
      const TResult r = n == 1 ? ref.One : bench.Median({c, ref.Kernel, n, 0, &image}, repeat);
      if (PrintFailure(name, r)) {
        ok = false;
        continue;
      }
      fmt::print("{:<8} {:>3} {:>6.2f} {:>8.3f} {:>6.2f} {:>6.2f} {:>7.2f} {:>7.2f}\n", name, n,
                 r.RunS, r.UpdateS, r.UpdateS / ref.One.UpdateS, r.CpuS, ref.UpdateCpu(r),
                 ref.CpuShare(r));
      last = r;
      lastN = n;
      if (c == scUsb && !ref.Kernel && n >= gFigures.ManyRssN) {
        gFigures.ManyRssN = n;
        gFigures.ManyRssKiB = r.MaxRssKiB;
      }
    }
    if (c == scFtdi && !ref.Kernel && lastN > 1) {
      gFigures.FtdiManyN = lastN;
      gFigures.FtdiManyRatio = last.UpdateS / ref.One.UpdateS;
    }
    if (lastN == 1) continue;
    const double ratio = last.UpdateS / ref.One.UpdateS;
    const double busy = ref.CpuShare(last) / cores;
    std::string why;
    if (ratio < 1.5) {
      why = "the updates run side by side";
    } else if (busy > 0.6) {
      why = fmt::format("CPU-bound: {:.0f}% of {} cores busy, {} CPU a part", busy * 100, cores,
                        Short(ref.UpdateCpu(last) / std::max(1, last.Update.Parts)));
    } else {
      why = fmt::format("slower than side by side with only {:.0f}% of {} cores busy", busy * 100,
                        cores);
    }
    verdicts.push_back(
        fmt::format("{}: {} at once take {:.2f}x one tracker's time; {}", name, lastN, ratio, why));
  }
  for (const auto& v : verdicts) fmt::print("  {}\n", v);
  return ok;
}

// (b') USB-library trackers that take 1 ms to answer each erase and part: with the waiting on
// the trackers' side, N at once should take about one's time.
bool ManyWaiting(TBench& bench, const TImage& image, int repeat, int many) {
  constexpr uint32_t kAnswerMs = 1;
  fmt::print(
      "\n(b') USB lib trackers each answering in {} ms, updated at once by one vlfw update\n",
      kAnswerMs);
  fmt::print("{:<8} {:>3} {:>6} {:>8} {:>6} {:>6} {:>9}\n", "channel", "N", "run s", "update s",
             "x one", "cpu s", "peak MiB");
  double one = 0;
  bool ok = true;
  for (int n : {1, many}) {
    const TResult r = bench.Median({scUsb, false, n, kAnswerMs, &image}, repeat);
    if (PrintFailure(Name(scUsb), r)) {
      ok = false;
      continue;
    }
    if (n == 1) one = r.UpdateS;
    fmt::print("{:<8} {:>3} {:>6.2f} {:>8.3f} {:>6.2f} {:>6.2f} {:>9.1f}\n", Name(scUsb), n, r.RunS,
               r.UpdateS, one > 0 ? r.UpdateS / one : 0.0, r.CpuS,
               static_cast<double>(r.MaxRssKiB) / 1024.0);
    if (n == many && one > 0) {
      gFigures.UsbWaitN = n;
      gFigures.UsbWaitRatio = r.UpdateS / one;
    }
  }
  return ok;
}

// (s) The USB library path's CPU a part: vlfw's, from an update with an image of the carried
// one's size against the small image's (the median of several of each: an update is a few tens of
// milliseconds). Both start, identify, erase and save the tracker's flash alike, so the difference
// is the parts' and what preparing their bytes costs. The whole process's difference varies by
// microseconds a part from run to run (start-up, the kernel's page cache), so the loader's share is
// put together from steadier pieces: the update's own thread, whose CPU the simulated library
// reports as the thread ends together with the time it spent inside the library's calls (on a quiet
// machine that time is CPU: transcript and flash writes, the yield of an empty read); and, measured
// in this process, what the main thread does for each part (taking its log line, the JSON output)
// and reading the image file, which vlfw does once on the main thread.
bool UsbPathCost(TBench& bench, const fs::path& work, const TImage& carried, const TImage& small) {
  constexpr int kRuns = 9;
  const double clockS = ClockReadS();
  std::vector<double> whole[2], library[2], updateLoader[2];
  int parts = 0;
  for (int i = 0; i < kRuns; ++i) {
    for (int big = 1; big >= 0; --big) {
      TScenario s{scUsb, false, 1, 0, big ? &carried : &small};
      s.CountLibrary = true;
      const TResult r = bench.Run(s);
      if (PrintFailure(Name(scUsb), r)) return false;
      whole[big].push_back(r.CpuS);
      library[big].push_back(r.LibraryS);
      updateLoader[big].push_back(r.UpdateThreadCpuS - r.UpdateThreadLibraryS -
                                  static_cast<double>(r.UpdateThreadCalls) * clockS);
      parts = big ? r.Update.Parts : parts - r.Update.Parts;
    }
  }
  const TProtocolCost cost = ProtocolCost(work, carried.Bytes);
  fmt::print(
      "\n(s) the USB library path's CPU a part, over the {} parts of {} bytes an image of "
      "the carried one's size has more than the small one\n",
      parts, kPartBytes);
  if (!cost.Ok || parts <= 0) {
    fmt::print("USB lib  FAILED: the library could not be loaded or refused a part\n");
    return false;
  }
  auto perPart = [&](const std::vector<double>(&v)[2]) {
    return std::max(0.0, vlfw::bench::Median(v[1]) - vlfw::bench::Median(v[0])) * 1e6 / parts;
  };
  TFigures& f = gFigures;
  f.UsbPartUs = perPart(whole);
  f.LibraryUs = perPart(library);
  f.UpdateThreadUs = perPart(updateLoader);
  f.ProtocolUs = cost.ProtocolS * 1e6 / cost.Parts;
  f.Line = MeasureLineCost();
  f.ImageReadUs = ImageReadCost(carried, small) * 1e6 / parts;
  const TLineCost& l = f.Line;
  fmt::print(
      "  vlfw update, the whole process: {:.1f} us CPU a part (the medians of {} runs of each), "
      "of which {:.1f} us inside the simulated library's calls (its bus, the tracker model, the "
      "flash, the transcript)\n"
      "  its update thread: {:.2f} us a part besides the library's calls (the image's blocks and "
      "layout, the frames, the log line's text and hand-over, the channel; less one reading of "
      "the library's clock, {:.0f} ns, a call)\n"
      "  in this process: {:.2f} us a part in the loader's protocol calls over recorded replies "
      "(framing, the checksum {:.2f} us, the channel's checks); each part's log line: its text "
      "{:.2f} us, the hand-over to the main thread {:.2f} us, the JSON output {:.2f} us; reading "
      "the image file {:.2f} us a part\n",
      f.UsbPartUs, kRuns, f.LibraryUs, f.UpdateThreadUs, clockS * 1e9, f.ProtocolUs, l.ChecksumUs,
      l.TextUs, l.HandOverUs, l.OutputUs, f.ImageReadUs);
  return true;
}

// (s)'s rows: the USB library path's CPU a part and where the loader's goes.
void AddCpuFigures(const TFigures& f, bool busy, std::vector<vlfw::bench::TFigure>& rows) {
  auto row = [&](const std::string& what, const std::string& value, const std::string& goal,
                 std::optional<bool> met) {
    rows.push_back({what, value, goal, met});
  };
  row("CPU a part, USB lib path (loader + simulated library)",
      fmt::format("{:.1f} us", f.UsbPartUs), "print", {});
  // Beside busy threads the time inside the library's calls holds the waits for a core too.
  if (busy) {
    row("  of which the loader's", "-", "quiet only", {});
    return;
  }
  if (f.LibraryUs > 0) {
    const TLineCost& l = f.Line;
    // The main thread's share of each part: taking its line (the hand-over, both sides counted)
    // and the JSON output.
    const double main = l.HandOverUs + l.OutputUs;
    const double loader = f.UpdateThreadUs + main + f.ImageReadUs;
    row("  of which inside the simulated library's calls", fmt::format("{:.1f} us", f.LibraryUs),
        "", {});
    // Its pieces come from steadier measurements than the whole, so it is not the difference.
    row("  the loader", fmt::format("{:.2f} us", loader), "<= 2 us", loader <= 2);
    row("    its update thread", fmt::format("{:.2f} us", f.UpdateThreadUs), "", {});
    row("      of which framing, checksum, the channel's checks",
        fmt::format("{:.2f} us", f.ProtocolUs), "", {});
    row("      of which the log line's text", fmt::format("{:.2f} us", l.TextUs), "", {});
    row("    the main thread: the line's hand-over and JSON output", fmt::format("{:.2f} us", main),
        "", {});
    row("    reading the image file", fmt::format("{:.2f} us", f.ImageReadUs), "", {});
  }
}

enum TOnly { oAll, oStation, oCpu };

// `busy`: measured beside the busy threads, where some goals are looser.
// `only`: --station or --cpu, that section's figures alone.
void PrintFigures(const TFigures& f, bool busy, TOnly only) {
  // Whether vlfw's pacing threads can go ahead of the busy ones here: it changes the busy figures.
  bool raised = false;
  if (busy) std::thread([&] { raised = vlfw::RaisePacingThread(); }).join();
  fmt::print("\n{}\n",
             busy ? fmt::format("busy: {} CPU-bound threads beside the loader; vlfw's pacing "
                                "threads {}",
                                vlfw::bench::BusyThreadCount(),
                                raised ? "run ahead of them (a real-time priority is allowed here)"
                                       : "at their priority (no real-time priority allowed here)")
                  : std::string("quiet"));
  std::vector<vlfw::bench::TFigure> rows;
  auto row = [&](const std::string& what, const std::string& value, const std::string& goal,
                 std::optional<bool> met) {
    rows.push_back({what, value, goal, met});
  };
  if (only != oAll) {
    if (only == oStation) vlfw::bench::AddStationFigures(f.Station, rows);
    if (only == oCpu) AddCpuFigures(f, busy, rows);
    vlfw::bench::PrintFigures(rows, {.What = 62, .Value = 10, .Goal = 10, .Heading = true});
    return;
  }
  auto ratio = [](double v) { return v > 0 ? fmt::format("{:.3f}", v) : std::string("-"); };
  row("one FTDI update / protocol floor", ratio(f.FtdiRatio), "<= 1.03",
      f.FtdiRatio > 0 ? std::optional(f.FtdiRatio <= 1.03) : std::nullopt);
  row("one COM update / wire time at 115200", ratio(f.ComRatio), "<= 1.03",
      f.ComRatio > 0 ? std::optional(f.ComRatio <= 1.03) : std::nullopt);
  AddCpuFigures(f, busy, rows);
  const double usbWaitGoal = busy ? 1.10 : 1.05;
  row(fmt::format("{} USB lib trackers answering in 1 ms / one", f.UsbWaitN), ratio(f.UsbWaitRatio),
      fmt::format("<= {:.2f}", usbWaitGoal),
      f.UsbWaitRatio > 0 ? std::optional(f.UsbWaitRatio <= usbWaitGoal) : std::nullopt);
  row(fmt::format("{} FTDI trackers at once / one", f.FtdiManyN), ratio(f.FtdiManyRatio), "<= 1.02",
      f.FtdiManyRatio > 0 ? std::optional(f.FtdiManyRatio <= 1.02) : std::nullopt);
  row(fmt::format("memory: vlfw update of {} USB lib devices (VmHWM)", f.ManyRssN),
      fmt::format("{:.1f} MiB", static_cast<double>(f.ManyRssKiB) / 1024.0), "print", {});
  vlfw::bench::AddStationFigures(f.Station, rows);
  vlfw::bench::PrintFigures(rows, {.What = 62, .Value = 10, .Goal = 10, .Heading = true});
}

// (c)
bool Waiting(TBench& bench, const TImage& image, int repeat, const std::vector<TReference>& refs) {
  fmt::print("\n(c) tracker taking {} ms per erase and per part ({} parts): the cost of waiting\n",
             kWaitMs, ExpectedParts(Tracker({}, 0), image.Bytes));
  fmt::print("{:<8} {:>8} {:>7} {:>7} {:>6} {:>7} {:>7}\n", "channel", "update s", "floor s",
             "waits s", "ratio", "upd cpu", "cpu/upd");
  bool ok = true;
  std::vector<std::string> verdicts;
  for (const TReference& ref : refs) {
    const TSimChannel c = ref.Channel;
    const char* name = Name(c, ref.Kernel);
    if (!ref.Ok()) continue;
    const TResult r = bench.Median({c, ref.Kernel, 1, kWaitMs, &image}, repeat);
    if (PrintFailure(name, r)) {
      ok = false;
      continue;
    }
    const double waits = (r.Update.Parts + r.Update.Erases) * kWaitMs / 1000.0;
    const double floor = Floor(c, r.Update);
    const double share = ref.CpuShare(r);
    fmt::print("{:<8} {:>8.3f} {:>7.2f} {:>7.2f} {:>6.2f} {:>7.2f} {:>7.2f}\n", name, r.UpdateS,
               floor, waits, r.UpdateS / (floor + waits), ref.UpdateCpu(r), share);
    verdicts.push_back(fmt::format(
        "{}: {}", name,
        share < 0.25
            ? fmt::format("CPU {:.0f}% of the update: it sleeps while the tracker works",
                          share * 100)
            : fmt::format("CPU {:.0f}% of an update spent mostly waiting: it spins", share * 100)));
  }
  for (const auto& v : verdicts) fmt::print("  {}\n", v);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = false;
  bool keep = false;
  TOnly only = oAll;
  bool busy = false;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      quick = true;
    } else if (arg == "--station") {
      only = oStation;
    } else if (arg == "--cpu") {
      only = oCpu;
    } else if (arg == "--keep") {
      keep = true;
    } else if (arg == "--busy") {
      busy = true;
    } else if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::atoi(argv[++i]);
      if (repeat < 1 || repeat > 50) {
        fmt::print(stderr, "bench_update: --repeat takes 1 to 50\n");
        return 2;
      }
    } else {
      fmt::print(
          stderr,
          "usage: bench_update [--quick] [--busy] [--repeat N] [--keep] [--station | --cpu]\n");
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);

  const auto made = vlfw::bench::MakeWorkFolder("vlfw-bench");
  if (!made) {
    fmt::print(stderr, "bench_update: cannot make a work folder\n");
    return 1;
  }
  const fs::path work = *made;
  fmt::print("bench_update: vlfw {} build, {} run{}\n", VLFW_BENCH_BUILD_TYPE,
             quick ? "quick" : "full", repeat > 1 ? fmt::format(", median of {}", repeat) : "");
  if (std::string(VLFW_BENCH_BUILD_TYPE) != "Release") {
    fmt::print("  (not a Release build: the figures are not the product's)\n");
  }

  const auto small = MakeImage(work, kQuickBytes);
  if (!small) {
    fmt::print(stderr, "bench_update: vlfw could not make the sample image\n");
    return 1;
  }
  const auto carried = quick ? small : CarriedImage(work);
  if (!carried) {
    fmt::print(stderr, "bench_update: the carried image is missing or not a plain one\n");
    return 1;
  }
  const TImage& main = *carried;

  TBench bench(work);
  const auto full = quick ? CarriedImage(work) : carried;
  // (s) reads both images from files, as a technician's own image is.
  const auto fullFile = full ? MakeImage(work, full->Bytes) : std::nullopt;
  auto station = [&] {
    return vlfw::bench::StationWaves(work, small->Path, kProcessorId,
                                     ExpectedParts(Tracker({}, 0), small->Bytes), gFigures.Station);
  };
  auto measure = [&] {
    if (only == oStation) return station();
    if (only == oCpu) return fullFile && UsbPathCost(bench, work, *fullFile, *small);
    std::vector<TReference> refs;
    bool ok = OneUpdate(bench, main, repeat, refs);
    ok = ManyAtOnce(bench, main, repeat, quick ? std::vector<int>{1, 4} : std::vector{1, 4, 8, 16},
                    refs) &&
         ok;
    ok = ManyWaiting(bench, main, repeat, quick ? 4 : 16) && ok;
    ok = Waiting(bench, *small, repeat, refs) && ok;
    ok = station() && ok;
    return (fullFile && UsbPathCost(bench, work, *fullFile, *small)) && ok;
  };
  bool ok = measure();
  const TFigures quiet = std::exchange(gFigures, {});
  if (busy) {
    fmt::print("\n==== again, beside {} CPU-bound threads\n", vlfw::bench::BusyThreadCount());
    vlfw::bench::TBusyThreads load(vlfw::bench::BusyThreadCount());
    ok = measure() && ok;
  }
  PrintFigures(quiet, false, only);
  if (busy) PrintFigures(gFigures, true, only);
  vlfw::bench::EndWorkFolder(work, keep);
  return ok ? 0 : 1;
}
