// vtracker-serial: one virtual tracker behind a pseudo-terminal, speaking the COM envelope, or
// with --ftdi-tree as an FTDI tracker behind the kernel's driver (bare frames, listed in a
// sysfs-like tree). Prints the terminal's path (or the tty's name) on the first line of stdout,
// then serves until SIGTERM or SIGINT.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/ftdi_tree.h"
#include "sim/rig.h"
#include "sim/serial_link.h"
#include "sim/virtual_tracker.h"

namespace {

using namespace vlfw::sim;

// Printed on --help and after every argument error.
constexpr char kUsage[] =
    "usage: vtracker-serial [--rig FILE [--serial N]] [--pace]\n"
    "       vtracker-serial [--serial N] [--mode application|bootloader] [--firmware TEXT]\n"
    "                       [--bootloader TEXT] [--processor-id ID] [--output DIR]\n"
    "                       [--reenumerate-ms MS] [--pace]\n"
    "       vtracker-serial --ftdi-tree DIR [--rig FILE] [--serial N] [device flags]\n"
    "Serves one virtual tracker behind a pseudo-terminal; prints its path on the first line.\n"
    "With --rig, the device is the rig's \"com\" device with that serial (else the first).\n"
    "--pace paces both directions at 115200 baud 8N1 as a real line would.\n"
    "--ftdi-tree serves the rig's \"ftdi\" device as the kernel's FTDI driver shows one: bare\n"
    "frames on the terminal, listed under DIR as sysfs lists it (VLFW_SYSFS_ROOT=DIR,\n"
    "VLFW_DEV_ROOT=DIR/dev); prints the tty's name each time it (re)appears.\n";

// Integer nanoseconds per byte at 115200 baud with 10 line bits a byte: 10e9 / 115200 = 86805 ns,
// or about 11520 bytes a second.
constexpr uint64_t kByteNs = 10 * 1000000000ull / 115200;  // 10 bits a byte on the line
constexpr size_t kGarbageChunk = 256;

// A self-pipe: the signal handler writes one byte to it, and both serve loops poll its read end,
// so SIGTERM or SIGINT wakes ppoll and ends the loop.
int stopPipe[2] = {-1, -1};

// Does nothing but write(), which may be called from a signal handler; a failed write is ignored.
void OnSignal(int) {
  const char c = 0;
  [[maybe_unused]] ssize_t n = write(stopPipe[1], &c, 1);
}

// Nanoseconds since the first call. Every millisecond time given to the tracker is this value
// divided by 1000000, so all of them share one scale.
uint64_t NowNs() {
  using namespace std::chrono;
  static const auto start = steady_clock::now();
  return static_cast<uint64_t>(duration_cast<nanoseconds>(steady_clock::now() - start).count());
}

// `Quick` is the device built from the command-line flags; `QuickFlags` records whether any device
// flag was given, so that combining them with --rig can be refused.
struct TOptions {
  std::string Rig;
  std::optional<std::string> Serial;
  std::optional<std::string> Output;
  std::optional<std::string> FtdiTree;
  bool Pace = false;
  TSimDevice Quick;
  bool QuickFlags = false;
};

// Base 0 accepts decimal, 0x hex and leading-0 octal ("0x10" gives 16). Empty text, trailing
// characters ("10k"), overflow and values above `max` are rejected.
bool ParseNumber(const char* text, uint64_t max, uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || v > max) return false;
  out = v;
  return true;
}

std::optional<TOptions> ParseArgs(int argc, char** argv) {
  TOptions o;
  // Flag-built devices speak the COM envelope unless --ftdi-tree switches them to FTDI after
  // parsing.
  o.Quick.Channel = scCom;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    auto needValue = [&]() {
      if (value == nullptr) std::fprintf(stderr, "%s needs a value\n%s", argv[i], kUsage);
      return value != nullptr;
    };
    uint64_t n = 0;
    if (arg == "--pace") {
      o.Pace = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    }
    // Every option other than --pace and --help takes a value, and this is checked before the
    // option's name, so any option given last is reported as needing a value.
    if (!needValue()) return std::nullopt;
    ++i;
    if (arg == "--rig") {
      o.Rig = value;
    } else if (arg == "--serial") {
      o.Serial = value;
    } else if (arg == "--output") {
      o.Output = value;
    } else if (arg == "--ftdi-tree") {
      o.FtdiTree = value;
    } else if (arg == "--mode" &&
               (std::string_view(value) == "application" || std::string_view(value) == "app")) {
      o.Quick.Mode = smApplication;
      o.QuickFlags = true;
    } else if (arg == "--mode" &&
               (std::string_view(value) == "bootloader" || std::string_view(value) == "boot")) {
      o.Quick.Mode = smBootloader;
      o.QuickFlags = true;
    } else if (arg == "--firmware" && std::strlen(value) <= 64) {
      o.Quick.Firmware = value;
      o.QuickFlags = true;
    } else if (arg == "--bootloader" && std::strlen(value) <= 64) {
      o.Quick.Bootloader = value;
      o.QuickFlags = true;
    } else if (arg == "--processor-id" && ParseNumber(value, 0xFFFFFFFF, n)) {
      o.Quick.ProcessorId = static_cast<uint32_t>(n);
      o.QuickFlags = true;
    } else if (arg == "--reenumerate-ms" && ParseNumber(value, 600000, n)) {
      o.Quick.ReenumerateMs = static_cast<uint32_t>(n);
      o.QuickFlags = true;
    } else {
      // `i` has already moved onto the value, so the option itself is argv[i - 1].
      std::fprintf(stderr, "bad option %s %s\n%s", argv[i - 1], value, kUsage);
      return std::nullopt;
    }
  }
  if (o.FtdiTree) o.Quick.Channel = scFtdi;
  // --serial and --output still combine with --rig; only the flags that describe the device
  // conflict.
  if (!o.Rig.empty() && o.QuickFlags) {
    std::fprintf(stderr, "--rig takes the device from the rig: no device flags\n");
    return std::nullopt;
  }
  return o;
}

// The device to serve and the folder for its files.
std::optional<std::pair<TSimDevice, std::string>> ChooseDevice(const TOptions& o) {
  // A flag-built device is checked by writing it as a one-device rig and parsing that back, so it
  // passes the same checks as a rig file.
  if (o.Rig.empty()) {
    TSimDevice d = o.Quick;
    if (o.Serial) d.Serial = *o.Serial;
    std::string error;
    TSimRig check{"", {d}};
    if (!ParseRig(RigToJson(check), error)) {
      std::fprintf(stderr, "bad device: %s\n", error.c_str());
      return std::nullopt;
    }
    return std::pair{d, o.Output.value_or("")};
  }
  std::string error;
  auto rig = LoadRig(o.Rig, error);
  if (!rig) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return std::nullopt;
  }
  // The first device on the wanted channel whose serial matches, or the first on that channel when
  // no --serial is given; the output folder falls back to the rig's.
  const TSimChannel wanted = o.FtdiTree ? scFtdi : scCom;
  for (const auto& d : rig->Devices) {
    if (d.Channel == wanted && (!o.Serial || d.Serial == *o.Serial)) {
      return std::pair{d, o.Output.value_or(rig->Output)};
    }
  }
  std::fprintf(stderr, "%s: no %s device%s%s\n", o.Rig.c_str(), ChannelName(wanted),
               o.Serial ? " with serial " : "", o.Serial ? o.Serial->c_str() : "");
  return std::nullopt;
}

// Opens a raw pseudo-terminal; keeps a slave descriptor so the line stays up between users.
bool OpenTerminal(int& master, int& slave, std::string& path) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
  const char* name = ptsname(master);
  if (name == nullptr) return false;
  path = name;
  // Holding this slave open keeps the line up between users, as the comment above says.
  slave = open(name, O_RDWR | O_NOCTTY);
  if (slave < 0) return false;
  termios tio{};
  if (tcgetattr(slave, &tio) != 0) return false;
  // Raw mode turns off echo and line editing, so frame bytes pass through unchanged; the 115200
  // speed is only recorded, and real pacing is done by --pace.
  cfmakeraw(&tio);
  cfsetispeed(&tio, B115200);
  cfsetospeed(&tio, B115200);
  if (tcsetattr(slave, TCSANOW, &tio) != 0) return false;
  // A non-blocking master lets a full terminal buffer return EAGAIN instead of stalling the loop.
  return fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK) == 0;
}

// Each pass delivers the loader's bytes whose line time has passed, lets the device run, writes
// pending output within the pace budget, then sleeps in ppoll until the earliest deadline.
int Serve(TVirtualTracker& tracker, int master, bool pace) {
  TSerialDevice device(tracker);
  std::deque<uint8_t> pending;
  uint64_t nextByteNs = 0;  // paced: when the line can take the next byte
  bool blocked = false;     // the terminal's buffer is full: wait until it drains
  // Paced: bytes from the loader with the time each has crossed the line, delivered in order.
  std::deque<std::pair<uint8_t, uint64_t>> inbound;
  uint64_t lineFreeInNs = 0;
  uint8_t buffer[4096];
  for (;;) {
    uint64_t nowNs = NowNs();
    uint64_t nowMs = nowNs / 1000000;
    size_t arrived = 0;
    while (arrived < inbound.size() && inbound[arrived].second <= nowNs) ++arrived;
    if (arrived > 0) {
      std::vector<uint8_t> bytes(arrived);
      for (size_t i = 0; i < arrived; ++i) bytes[i] = inbound[i].first;
      inbound.erase(inbound.begin(), inbound.begin() + static_cast<std::ptrdiff_t>(arrived));
      device.OnBytes(bytes.data(), bytes.size(), nowMs);
    }
    // A call with no bytes hands the device the current time on every pass, even when nothing
    // arrived.
    device.OnBytes(nullptr, 0, nowMs);
    // Garbage is requested only when nothing is pending, so a babbling device cannot grow the
    // queue without bound.
    const auto out = device.TakeOutput(nowMs, pending.empty() ? kGarbageChunk : 0);
    // Restarting the pace clock after idle time stops that time being banked as a burst; otherwise
    // a one-second pause would release about 11520 bytes at once.
    if (pending.empty()) nextByteNs = std::max(nextByteNs, nowNs);
    pending.insert(pending.end(), out.begin(), out.end());

    if (!pending.empty() && !blocked) {
      size_t allowed = pending.size();
      if (pace) {
        // The first byte is due at `nextByteNs` and each later one kByteNs after it; for example,
        // 200000 ns late gives 1 + 200000/86805 = 3 bytes.
        allowed = nowNs < nextByteNs ? 0 : 1 + (nowNs - nextByteNs) / kByteNs;
        allowed = std::min(allowed, pending.size());
      }
      while (allowed > 0) {
        uint8_t chunk[512];
        const size_t n = std::min(allowed, sizeof chunk);
        std::copy_n(pending.begin(), n, chunk);
        const ssize_t w = write(master, chunk, n);
        if (w <= 0) {
          // Only EAGAIN or EWOULDBLOCK marks the line blocked; any other failure just ends this
          // pass's writes, and they are retried on the next pass.
          blocked = w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
          break;
        }
        pending.erase(pending.begin(), pending.begin() + w);
        allowed -= static_cast<size_t>(w);
        nextByteNs += static_cast<uint64_t>(w) * kByteNs;
      }
    }

    // Sleep until input, a signal, the next paced byte, or the device's next due event.
    std::optional<uint64_t> wakeNs;
    // Device wake times are on NowNs's scale in milliseconds and are converted to nanoseconds
    // here.
    if (auto ms = device.NextWakeMs(nowMs)) wakeNs = *ms * 1000000;
    // A babbling device refills its output as soon as the line takes it.
    const bool babbling = tracker.StreamsGarbage() && tracker.Present();
    // While blocked, the loop waits for POLLOUT rather than waking for the next paced slot.
    if ((!pending.empty() || babbling) && !blocked) {
      const uint64_t at = pace ? std::max(nextByteNs, nowNs) : nowNs;
      wakeNs = wakeNs ? std::min(*wakeNs, at) : at;
    }
    if (!inbound.empty()) {
      wakeNs = wakeNs ? std::min(*wakeNs, inbound.front().second) : inbound.front().second;
    }
    timespec timeout{};
    timespec* timeoutPtr = nullptr;
    if (wakeNs) {
      // A deadline already passed gives a zero timeout, so ppoll returns at once.
      const uint64_t wait = *wakeNs > nowNs ? *wakeNs - nowNs : 0;
      timeout.tv_sec = static_cast<time_t>(wait / 1000000000);
      timeout.tv_nsec = static_cast<long>(wait % 1000000000);
      timeoutPtr = &timeout;
    }
    // POLLOUT is asked for only while blocked; otherwise a writable master would wake ppoll on
    // every pass.
    pollfd fds[2] = {{master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0},
                     {stopPipe[0], POLLIN, 0}};
    const int ready = ppoll(fds, 2, timeoutPtr, nullptr);
    // EINTR comes from the stop signal; the pipe then reports it below.
    if (ready < 0 && errno != EINTR) return 1;
    // Checked before reading, so output still pending at stop is dropped.
    if (fds[1].revents != 0) return 0;
    if (fds[0].revents & POLLOUT) blocked = false;
    if (fds[0].revents & POLLIN) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      const uint64_t readNs = NowNs();
      if (n > 0 && pace) {
        // Each byte takes its 10 bits of line time, after the bytes before it.
        for (ssize_t i = 0; i < n; ++i) {
          // Each byte arrives one byte time after whichever is later, the read or the byte before
          // it: three bytes read on an idle line arrive at +86805, +173610 and +260415 ns.
          lineFreeInNs = std::max(lineFreeInNs, readNs) + kByteNs;
          inbound.emplace_back(buffer[i], lineFreeInNs);
        }
      } else if (n > 0) {
        // Unpaced, the bytes go straight to the device, stamped with the time of the read.
        device.OnBytes(buffer, static_cast<size_t>(n), readNs / 1000000);
      }
    }
  }
}

// An FTDI tracker behind the kernel's driver: bare bytes both ways on a pseudo-terminal that is
// listed in the tree while the tracker is on the bus. When the tracker leaves (a restart into
// its bootloader) its entry goes at once, and its terminal closes once the loader has read what
// was sent (or after a grace); when it comes back it gets a new terminal and a new tty name.
int ServeFtdiTree(TVirtualTracker& tracker, TFtdiTree& tree) {
  TFtdiTreeDevice description;
  description.Product = tracker.Config().Description;
  description.Serial = tracker.Config().Serial;
  int master = -1;
  int slave = -1;
  std::optional<TFtdiTreeEntry> entry;
  std::vector<uint8_t> pending;
  uint64_t leftAtMs = 0;
  uint8_t buffer[4096];
  // Takes the listing down, closes both ends of the terminal and drops unsent output.
  auto detach = [&] {
    if (entry) tree.Remove(*entry);
    entry.reset();
    close(slave);
    close(master);
    master = slave = -1;
    pending.clear();
  };
  for (;;) {
    const uint64_t nowMs = NowNs() / 1000000;
    // Advancing first lets the plug times change presence before it is checked below.
    tracker.Advance(nowMs);
    // Each return to the bus opens a new terminal, so the loader sees a new tty name, printed
    // here.
    if (tracker.Present() && master < 0) {
      std::string path;
      if (!OpenTerminal(master, slave, path)) return 1;
      entry = tree.Add(description, {path});
      if (!entry) {
        std::fprintf(stderr, "cannot write the device tree under %s\n", tree.Root().c_str());
        detach();
        return 1;
      }
      std::printf("%s\n", entry->Ttys.front().c_str());
      std::fflush(stdout);
    }
    // On leaving, the listing goes at once and `leftAtMs` is set only then; the terminal stays
    // until the loader has read everything or kLeaveGraceMs has passed.
    if (!tracker.Present() && master >= 0) {
      if (entry) {
        tree.Remove(*entry);
        entry.reset();
        leftAtMs = nowMs;
      }
      int unread = 0;
      // Counts bytes the master wrote that the loader has not yet read; if the ioctl fails,
      // `unread` stays 0.
      ioctl(slave, FIONREAD, &unread);
      if ((pending.empty() && unread == 0) || nowMs >= leftAtMs + kLeaveGraceMs) detach();
    }
    // Replies are taken only while the backlog is under kGarbageBacklog, which bounds `pending`
    // when the device streams garbage.
    if (master >= 0 && pending.size() < kGarbageBacklog) {
      const size_t available = tracker.Available(nowMs);
      if (available > 0) {
        const size_t n = tracker.Take(buffer, std::min(available, sizeof buffer), nowMs);
        pending.insert(pending.end(), buffer, buffer + n);
      }
    }
    bool blocked = false;
    while (master >= 0 && !pending.empty()) {
      // A partial write removes only the bytes written; a zero or failed write leaves the rest for
      // the next pass.
      const ssize_t w = write(master, pending.data(), pending.size());
      if (w <= 0) {
        blocked = true;
        break;
      }
      pending.erase(pending.begin(), pending.begin() + w);
    }

    std::optional<uint64_t> wakeMs;
    // Wakes for the earlier of the tracker's next presence change and its next reply falling due.
    for (auto at : {tracker.NextEventMs(), tracker.NextDueAfter(nowMs)}) {
      if (at) wakeMs = wakeMs ? std::min(*wakeMs, *at) : *at;
    }
    // No event signals the loader reading, so while draining after a leave the loop re-checks
    // FIONREAD every 2 ms.
    if (master >= 0 && !tracker.Present()) wakeMs = nowMs + 2;  // until the loader has read
    if (master >= 0 && !blocked && tracker.StreamsGarbage() && tracker.Present()) wakeMs = nowMs;
    timespec timeout{};
    timespec* timeoutPtr = nullptr;
    if (wakeMs) {
      const uint64_t waitMs = *wakeMs > nowMs ? *wakeMs - nowMs : 0;
      timeout.tv_sec = static_cast<time_t>(waitMs / 1000);
      timeout.tv_nsec = static_cast<long>(waitMs % 1000 * 1000000);
      timeoutPtr = &timeout;
    }
    pollfd fds[2] = {{stopPipe[0], POLLIN, 0},
                     {master, static_cast<short>(POLLIN | (blocked ? POLLOUT : 0)), 0}};
    // With no terminal open, only the stop pipe is polled.
    const int ready = ppoll(fds, master >= 0 ? 2 : 1, timeoutPtr, nullptr);
    // Any ppoll error other than EINTR, like the stop signal, ends the loop through detach().
    if (ready < 0 && errno != EINTR) break;
    if (fds[0].revents != 0) break;
    if (master >= 0 && (fds[1].revents & POLLIN) != 0) {
      const ssize_t n = read(master, buffer, sizeof buffer);
      // Bytes go to the tracker bare, with no envelope, stamped with the time after the read.
      if (n > 0) tracker.Receive(buffer, static_cast<size_t>(n), NowNs() / 1000000);
    }
  }
  detach();
  return 0;
}

}  // namespace

// Exits 2 for bad arguments or an unusable device, 1 when setup fails, and otherwise with the
// serve loop's result.
int main(int argc, char** argv) {
  const auto options = ParseArgs(argc, argv);
  if (!options) return 2;
  const auto chosen = ChooseDevice(*options);
  if (!chosen) return 2;
  // The pipe exists before the handlers are installed, so the handler never writes to descriptor
  // -1.
  if (pipe(stopPipe) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // With SIGPIPE ignored, a write to a closed end returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  if (options->FtdiTree) {
    TFtdiTree tree(*options->FtdiTree);
    // Created with the current time, so the device's plug times count from start-up.
    TVirtualTracker tracker(chosen->first, chosen->second, NowNs() / 1000000);
    return ServeFtdiTree(tracker, tree);
  }

  int master = -1;
  int slave = -1;
  std::string path;
  // The terminal is opened before the tracker exists, so a failure here exits without creating the
  // device.
  if (!OpenTerminal(master, slave, path)) {
    std::fprintf(stderr, "cannot open a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  int rc = 0;
  {
    TVirtualTracker tracker(chosen->first, chosen->second, NowNs() / 1000000);
    // The path is printed only once the tracker is built, so whoever reads the first line finds
    // the device already serving.
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    rc = Serve(tracker, master, options->Pace);
  }  // the tracker saves its flash here
  // Closed only after the tracker's scope has ended.
  close(slave);
  close(master);
  return rc;
}
