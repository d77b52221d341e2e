/*
 * Assembles what a command run needs from its parsed arguments: the constructor maps the flags
 * onto device options, then builds device access and the controller over the loop, view and
 * options. Bind must run before the loop; it routes the access layer's change hook onto the loop,
 * where a change asks the controller to rescan unless Awaiting answers false. NothingFound
 * explains an empty scan, Drain and EndAtOnce handle stopping, and the destructor unhooks before
 * the controller goes.
 */
#include "cli/session.h"

#include <fmt/format.h>
#include <unistd.h>

#include "cli/output.h"
#include "cli/texts.h"
#include "control/report_line.h"
#include "device/read_version.h"
#include "platform/environment.h"
#include "platform/stop_signals.h"

namespace vlfw {

namespace {

constexpr uint64_t kStopGraceMs = 30000;

std::string Hex8(uint32_t value) {
  return fmt::format("0x{:08X}", value);
}

}  // namespace

// View reads Args in this initializer list, which works because Args is declared before View;
// Access and Controller likewise come after Options, Loop and View, which they are built from.
TSession::TSession(TRunArgs args)
    : Args(std::move(args)),
      View(stdout, {.Json = Args.Json,
                    .Interactive = isatty(STDOUT_FILENO) == 1,
                    .Verbose = Args.Verbose,
                    .Quiet = Args.Quiet}) {
  Options.Unattended = true;
  Options.DisableFtdi = Args.NoFtdi;
  Options.StartApp = Args.StartApp;
  Options.StartLoader = Args.StartLoader;
  Options.SkipCompatibilityCheck = Args.NoCheck;
  Options.OnlySerials = Args.Serials;
  if (Args.Com) {
    Options.NeedComPort = true;
    Options.SetComPort(*Args.Com);
  }
  Access = MakeDeviceAccess(Options, SystemClock());
  Controller = std::make_unique<TController>(Loop, View, Options, *Access);
  // Any failed identification makes NothingFound answer noReply; the station replaces this
  // handler, so there the flag stays false.
  Controller->IdentificationFailed = [this](int32_t, TScanOutcome) { AnyDeviceSilent = true; };
  if (Args.Image) {
    Controller->ExternalFirmware = true;
    Controller->FirmwareFile = *Args.Image;
  }
}

TSession::~TSession() {
  // The hook carries a pointer to this session, so it is cleared before anything else is torn
  // down.
  Access->SetChangeHook(nullptr, nullptr);
  Controller->FormDestroy();
}

bool TSession::Bind() {
  const TDriverState drivers = Controller->BindLibraries();
  // The simulated libraries report plug and unplug like udev would.
  Access->SetChangeHook(
      [](void* context) {
        auto* self = static_cast<TSession*>(context);
        // The change is handled later, on the loop; while Awaiting is unset, every change rescans.
        self->Loop.Post([self] {
          if (!self->Awaiting || self->Awaiting()) self->Controller->DeviceChange(true);
        });
      },
      this);
  if (!drivers.Ftdi && !drivers.Usb && !Args.Com) {
    Tell("{}\n", Msg(msConnectAndInstallDriver));
    return false;
  }
  return true;
}

// Checked in this order: a rig error wins, then a --com port that will not open, then silence.
// With --com, a port that opens still gives noReply.
std::pair<std::string, std::string> TSession::NothingFound() {
  const std::string rig = Access->RigError();
  if (!rig.empty()) {
    return {"rig", fmt::format(fmt::runtime(text::kRigInvalid),
                               Printable(EnvironmentOr("VLFW_SIM", "")), TerminalText(rig))};
  }
  if (Args.Com) {
    IComRawLink& port = Access->ComRaw();
    if (!port.Open()) {
      return {"port",
              MsgF(msPortCannotOpen, Printable(*Args.Com), PortOpenReason(port.OpenError()))};
    }
    port.Close();
  }
  if (Args.Com || AnyDeviceSilent) return {"noReply", Msg(msNoReply)};
  return {"none", std::string(text::kNothingListed)};
}

void TSession::TellNothingFound(std::string& out) {
  const auto [reason, line] = NothingFound();
  if (Args.Json) {
    View.Event({{"event", "nodevice"}, {"reason", reason}, {"text", line}});
  } else {
    out += line + '\n';
  }
}

void TSession::Drain() {
  Controller->RequestClose();
  // Returns once no scan and no update is running, or 30 s after the call at most.
  Loop.RunUntil([&] { return !Controller->ScanRunning() && Controller->UpdatesRunning() == 0; },
                SystemClock().NowMs() + kStopGraceMs);
}

void TSession::Note(const nlohmann::json& event, const std::string& text) {
  if (Args.Json) {
    View.Event(event);
  } else if (!Args.Quiet) {
    View.Print(text);
  }
}

void TSession::EndAtOnce() const {
  // Only async-signal-safe calls from here: the main thread may hold stdout's lock.
  if (View.Interactive()) {
    static constexpr std::string_view kRestore = "\r\x1b[2K\x1b[0m\n";
    WriteUnbuffered(false, kRestore);
  }
  WriteUnbuffered(true, text::kInterruptedAgain);
  // _Exit runs no destructors or atexit handlers and flushes no buffered output.
  std::_Exit(kExitInterrupted);
}

// bootloader is empty for devices in firmware mode; a processorId of 43981 becomes 0x0000ABCD.
nlohmann::json DeviceJson(const TDevEntry& e) {
  return {{"event", "device"},
          {"serial", e.SerialNumber},
          {"channel", ChannelWord(e.ChannelKind)},
          {"mode", e.BootMode ? "bootloader" : "firmware"},
          {"firmware", e.FirmwareVersion.VersionText()},
          {"bootloader", e.BootMode ? e.BootloaderVersion.VersionText() : ""},
          {"processorId", Hex8(e.ProcessorId)},
          {"loaderStarted", e.LoaderStarted}};
}

}  // namespace vlfw
