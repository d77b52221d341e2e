// vlfw scan: one scan, its devices listed.
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "cli/commands.h"
#include "cli/output.h"
#include "cli/run_args.h"
#include "cli/session.h"
#include "cli/texts.h"

namespace vlfw {

// Exits with kExitUsage when the arguments do not parse and kExitNoDriver when Bind finds no way
// to reach a device; otherwise runs the loop until the first scan finishes.
int RunScan(TArgs args) {
  std::optional<TRunArgs> parsed = ParseArgs(args, rcScan);
  if (!parsed) return kExitUsage;
  TSession s(std::move(*parsed));
  s.Options.EnterBootloader = s.Args.EnterBootloader;
  if (!s.Bind()) return kExitNoDriver;

  bool finished = false;
  int32_t scanError = 0;
  std::vector<nlohmann::json> devices;
  // Each identified device is kept as its JSON event; the filter answers false for every device,
  // and ScanFinished records the outcome that the exit code reads.
  s.Controller->DeviceRegistered = [&](const TDevEntry& e) { devices.push_back(DeviceJson(e)); };
  s.Controller->AutoWriteFilter = [](const TDevEntry&) { return false; };
  s.Controller->ScanFinished = [&](TScanOutcome error) {
    finished = true;
    scanError = error;
  };
  s.Loop.RunUntil([&] { return finished; });

  const std::string ftdiBackend = s.Access->FtdiBackend();
  if (s.Args.Json) {
    s.View.Event({{"event", "drivers"}, {"ftdi", ftdiBackend}, {"usb", s.Access->UsbBound()}});
    for (const auto& d : devices) s.View.Event(d);
    // In JSON mode TellNothingFound only emits an event, so this string stays unused.
    std::string none;
    if (devices.empty()) s.TellNothingFound(none);
  } else {
    std::string out;
    // The backend line is shown only when a backend is named and --no-ftdi was not given.
    if (!ftdiBackend.empty() && !s.Args.NoFtdi) {
      out += '\n' + fmt::format(fmt::runtime(text::kFtdiBackend), TerminalText(ftdiBackend));
    }
    out += '\n' + fmt::format(fmt::runtime(text::kScanHeading), text::kColSerial, text::kColChannel,
                              text::kColMode, text::kColFirmware, text::kColBootloader,
                              text::kColProcessorId);
    for (const auto& d : devices) {
      out += fmt::format(
          fmt::runtime(text::kScanRow), d["serial"].get<int32_t>(), d["channel"].get<std::string>(),
          d["mode"] == "bootloader" ? text::kModeBootloader : text::kModeFirmware,
          TerminalText(d["firmware"].get<std::string>()),
          TerminalText(d["bootloader"].get<std::string>()), d["processorId"].get<std::string>());
    }
    if (devices.empty()) s.TellNothingFound(out);
    s.View.Write(out);
  }
  // A nonzero scan error gives kExitNoDevice even when devices were listed: two devices with error
  // 3 still exit as no device.
  return devices.empty() || scanError != 0 ? kExitNoDevice : kExitOk;
}

}  // namespace vlfw
