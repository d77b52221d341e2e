#include "cli/unattended.h"

#include <fmt/format.h>
#include <unistd.h>

#include <iomanip>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "cli/console_view.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "control/controller.h"
#include "device/access.h"
#include "platform/event_loop.h"
#include "update/write_thread.h"

namespace vlfw {

namespace {

constexpr uint32_t kRescanMs = 1000;
// A device told to start its bootloader that is still registered in application mode after this
// long is forgotten, so the next scan identifies it afresh even without a device-change event.
constexpr uint64_t kReenumerationGraceMs = 2500;
constexpr uint64_t kStopGraceMs = 30000;
// Result of a targeted device that stayed in application mode.
constexpr int32_t kBootloaderNotStarted = 100;

struct TRunArgs {
  std::optional<std::string> Image;
  std::optional<std::string> Com;
  std::vector<int32_t> Serials;
  bool StartApp = false;
  bool StartLoader = false;
  bool NoCheck = false;
  bool NoFtdi = false;
  bool Json = false;
  double TimeoutSeconds = 600;
};

std::optional<TRunArgs> ParseArgs(std::span<const std::string> args, bool update) {
  TRunArgs a;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string* {
      if (i + 1 >= args.size()) {
        UsageError(text::kMissingValue, arg);
        return nullptr;
      }
      return &args[++i];
    };
    if (arg == "--com") {
      const std::string* v = value();
      if (v == nullptr) return std::nullopt;
      a.Com = *v;
    } else if (arg == "--no-ftdi") {
      a.NoFtdi = true;
    } else if (arg == "--json") {
      a.Json = true;
    } else if (update && arg == "--image") {
      const std::string* v = value();
      if (v == nullptr) return std::nullopt;
      a.Image = *v;
    } else if (update && arg == "--serial") {
      const std::string* v = value();
      if (v == nullptr) return std::nullopt;
      uint64_t serial = 0;
      if (!ParseNumber(*v, INT32_MAX, serial, false)) {
        UsageError(text::kBadValue, *v, arg);
        return std::nullopt;
      }
      a.Serials.push_back(static_cast<int32_t>(serial));
    } else if (update && arg == "--start-app") {
      a.StartApp = true;
    } else if (update && arg == "--start-loader") {
      a.StartLoader = true;
    } else if (update && arg == "--no-check") {
      a.NoCheck = true;
    } else if (update && arg == "--timeout") {
      const std::string* v = value();
      if (v == nullptr) return std::nullopt;
      double seconds = 0;
      if (!ParseSeconds(*v, seconds) || !(seconds > 0)) {
        UsageError(text::kBadValue, *v, arg);
        return std::nullopt;
      }
      a.TimeoutSeconds = seconds;
    } else {
      UsageError(text::kUnknownOption, arg);
      return std::nullopt;
    }
  }
  return a;
}

const char* ChannelName(TChannelKind kind) {
  return kind == ckFtdi ? "ftdi" : kind == ckUsb ? "usb" : "com";
}

std::string Hex8(uint32_t value) {
  return fmt::format("0x{:08X}", value);
}

// The pieces both commands share: options, loop, view, devices, controller.
struct TSession {
  TRunArgs Args;
  TOptions Options;
  TEventLoop Loop;
  TConsoleView View;
  std::unique_ptr<TDeviceAccess> Access;
  std::unique_ptr<TController> Controller;

  TSession(TRunArgs args, std::ostream& out)
      : Args(std::move(args)), View(out, Args.Json, isatty(STDOUT_FILENO) == 1) {
    Options.DisableFtdi = Args.NoFtdi;
    Options.StartApp = Args.StartApp;
    Options.StartLoader = Args.StartLoader;
    Options.SkipCompatibilityCheck = Args.NoCheck;
    if (Args.Com) {
      Options.NeedComPort = true;
      Options.SetComPort(*Args.Com);
    }
    Access = MakeDeviceAccess(Options, SystemClock());
    Controller = std::make_unique<TController>(Loop, View, Options, *Access);
    if (Args.Image) {
      Controller->ExternalFirmware = true;
      Controller->FirmwareFile = *Args.Image;
    }
  }

  // While set and false, device changes start no scan: a device that finished its update and
  // restarted its application must not be sent back to its bootloader.
  std::function<bool()> Awaiting;
  ~TSession() {
    Access->SetChangeHook(nullptr, nullptr);
    Controller->FormDestroy();
  }

  // Binds the libraries; false (after a message) when no device can be reached at all.
  bool Bind(std::ostream& err) {
    const TDriverState drivers = Controller->BindLibraries();
    // The simulated libraries report plug and unplug like udev would.
    Access->SetChangeHook(
        [](void* context) {
          auto* self = static_cast<TSession*>(context);
          self->Loop.Post([self] {
            if (!self->Awaiting || self->Awaiting()) self->Controller->DeviceChange(true);
          });
        },
        this);
    if (!drivers.Ftdi && !drivers.Usb && !Args.Com) {
      err << Msg(2) << '\n';
      return false;
    }
    return true;
  }

  // Waits for running workers after a stop request, bounded.
  void Drain() {
    Controller->RequestClose();
    Loop.RunUntil([&] { return !Controller->ScanRunning() && Controller->UpdatesRunning() == 0; },
                  SystemClock().NowMs() + kStopGraceMs);
  }
};

nlohmann::json DeviceJson(const TDevEntry& e) {
  return {{"event", "device"},
          {"serial", e.SerialNumber},
          {"channel", ChannelName(e.ChannelKind)},
          {"mode", e.BootMode ? "bootloader" : "firmware"},
          {"firmware", e.FirmwareVersion.VersionText()},
          {"bootloader", e.BootMode ? e.BootloaderVersion.VersionText() : ""},
          {"processorId", Hex8(e.ProcessorId)},
          {"loaderStarted", e.LoaderStarted}};
}

std::string Dump(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

int RunScan(std::span<const std::string> args) {
  std::ostream& out = std::cout;
  std::ostream& err = std::cerr;
  std::optional<TRunArgs> parsed = ParseArgs(args, false);
  if (!parsed) return exUsage;
  TSession s(std::move(*parsed), out);
  if (!s.Bind(err)) return exNoDriver;

  bool finished = false;
  int32_t scanError = 0;
  std::vector<nlohmann::json> devices;
  s.Controller->DeviceRegistered = [&](const TDevEntry& e) { devices.push_back(DeviceJson(e)); };
  s.Controller->AutoWriteFilter = [](const TDevEntry&) { return false; };
  s.Controller->ScanFinished = [&](int32_t error) {
    finished = true;
    scanError = error;
  };
  s.Loop.RunUntil([&] { return finished; });

  const std::string ftdiBackend = s.Access->FtdiBackend();
  if (s.Args.Json) {
    s.View.Event(
        Dump({{"event", "drivers"}, {"ftdi", ftdiBackend}, {"usb", s.Access->UsbBound()}}));
    for (const auto& d : devices) s.View.Event(Dump(d));
  } else {
    if (!ftdiBackend.empty() && !s.Args.NoFtdi) {
      out << '\n' << fmt::format(fmt::runtime(text::kFtdiBackend), TerminalText(ftdiBackend));
    }
    out << '\n'
        << std::left << std::setw(10) << "serial" << std::setw(8) << "channel" << std::setw(12)
        << "mode" << std::setw(16) << "firmware" << std::setw(16) << "bootloader"
        << "processor id\n";
    for (const auto& d : devices) {
      out << std::setw(10) << d["serial"].get<int32_t>() << std::setw(8)
          << d["channel"].get<std::string>() << std::setw(12) << d["mode"].get<std::string>()
          << std::setw(16) << TerminalText(d["firmware"].get<std::string>()) << std::setw(16)
          << TerminalText(d["bootloader"].get<std::string>()) << d["processorId"].get<std::string>()
          << '\n';
    }
    if (devices.empty()) out << Msg(43) << '\n';
  }
  return scanError == 0 ? exOk : exNoDevice;
}

int RunUpdate(std::span<const std::string> args) {
  std::ostream& out = std::cout;
  std::ostream& err = std::cerr;
  std::optional<TRunArgs> parsed = ParseArgs(args, true);
  if (!parsed) return exUsage;
  TSession s(std::move(*parsed), out);
  TController& ctl = *s.Controller;
  const uint64_t deadline =
      SystemClock().NowMs() + static_cast<uint64_t>(s.Args.TimeoutSeconds * 1000.0);

  {
    TBlockList blocks;
    TFirmwareVersion image;
    bool loaded = false;
    try {
      loaded = ctl.LoadFirmware(blocks, image);
    } catch (const TBlockTooBig& e) {
      err << e.what() << '\n';
    }
    if (!loaded) return exImageRejected;
    ctl.ImageVersion = image;
  }
  if (!s.Bind(err)) return exNoDriver;

  struct TResult {
    std::string OldVersion;
    int32_t Error = -1;  // -1 while running
    double Seconds = 0;
  };
  const std::set<int32_t> named(s.Args.Serials.begin(), s.Args.Serials.end());
  auto targeted = [&](int32_t serial) { return named.empty() || named.count(serial) > 0; };
  std::map<int32_t, TResult> results;
  std::map<int32_t, uint64_t> pending;  // told to start the bootloader -> since when
  bool scanned = false;

  s.Options.AutoWrite = true;
  // A device that already has its result is not written again (it may come back after its
  // update, restarted or still in its bootloader).
  ctl.AutoWriteFilter = [&](const TDevEntry& e) {
    auto known = results.find(e.SerialNumber);
    return targeted(e.SerialNumber) && (known == results.end() || known->second.Error < 0);
  };
  ctl.DeviceRegistered = [&](const TDevEntry& e) {
    if (s.Args.Json) s.View.Event(Dump(DeviceJson(e)));
    if (!targeted(e.SerialNumber)) return;
    auto known = results.find(e.SerialNumber);
    if (known != results.end() && known->second.Error >= 0) return;  // finished already
    if (e.BootMode) {
      pending.erase(e.SerialNumber);
      results[e.SerialNumber].OldVersion = e.FirmwareVersion.VersionText();
    } else if (e.LoaderStarted) {
      pending.emplace(e.SerialNumber, SystemClock().NowMs());
    } else {
      results[e.SerialNumber] = {e.FirmwareVersion.VersionText(), kBootloaderNotStarted, 0};
    }
  };
  ctl.ScanFinished = [&](int32_t) { scanned = true; };
  ctl.UpdateFinished = [&](const TDevEntry& e, const TWriteThread& t) {
    TResult& r = results[e.SerialNumber];
    r.Error = t.ErrorCode;
    r.Seconds = t.ElapsedMs / 1000.0;
  };

  auto allNamedSeen = [&] {
    for (int32_t serial : named) {
      if (results.count(serial) == 0) return false;
    }
    return true;
  };
  // Something is still to be found: the first scan, a device re-enumerating into its
  // bootloader, or a named device not seen yet.
  s.Awaiting = [&] { return !scanned || !pending.empty() || !allNamedSeen(); };

  std::unique_ptr<IOneShotTimer> rescanTimer;
  rescanTimer = s.Loop.CreateTimer(kRescanMs, [&] {
    // Forget application-mode records whose device should have re-enumerated by now.
    const uint64_t now = SystemClock().NowMs();
    for (auto& [serial, since] : pending) {
      if (now - since < kReenumerationGraceMs) continue;
      for (auto& e : ctl.DevList) {
        if (e->SerialNumber == serial && !e->BootMode) {
          ctl.ForgetDevice(*e);
          break;
        }
      }
    }
    if (s.Awaiting() && !ctl.ScanRunning()) ctl.RestartDevTimer();
    rescanTimer->Restart();
  });
  rescanTimer->Restart();
  auto done = [&] {
    if (!scanned || ctl.ScanRunning() || ctl.UpdatesRunning() != 0 || !pending.empty())
      return false;
    for (const auto& [serial, r] : results) {
      if (r.Error < 0) return false;
    }
    return named.empty() ? true : allNamedSeen();
  };
  const bool inTime = s.Loop.RunUntil(done, deadline);
  rescanTimer->Stop();
  s.Awaiting = [] { return false; };
  if (!inTime) s.Drain();

  int code = exOk;
  if (!inTime) {
    code = exTimeLimit;
  } else if (results.empty()) {
    code = exNoDevice;
  } else {
    for (const auto& [serial, r] : results) {
      if (r.Error == ueNotCompatible && code == exOk) code = exNotCompatible;
      if (r.Error != ueNone && r.Error != ueNotCompatible) code = exUpdateFailed;
    }
  }

  const std::string newVersion = ctl.ImageVersion.VersionText();
  if (s.Args.Json) {
    nlohmann::json table = nlohmann::json::array();
    for (const auto& [serial, r] : results) {
      table.push_back({{"serial", serial},
                       {"old", r.OldVersion},
                       {"new", newVersion},
                       {"error", r.Error},
                       {"seconds", r.Seconds}});
    }
    s.View.Event(Dump({{"event", "summary"}, {"exitCode", code}, {"devices", table}}));
  } else {
    s.View.ClearProgress();
    out << '\n'
        << std::left << std::setw(10) << "serial" << std::setw(36) << "version" << std::setw(24)
        << "result"
        << "seconds\n";
    for (const auto& [serial, r] : results) {
      const std::string result = r.Error < 0    ? "not finished"
                                 : r.Error == 0 ? "updated"
                                 : r.Error == kBootloaderNotStarted
                                     ? "bootloader not started"
                                     : fmt::format("error {}", r.Error);
      out << std::setw(10) << serial << std::setw(36)
          << TerminalText(r.OldVersion + " -> " + newVersion) << std::setw(24) << result
          << std::fixed << std::setprecision(1) << r.Seconds << '\n';
    }
    if (results.empty()) out << Msg(43) << '\n';
  }
  return code;
}

}  // namespace vlfw
