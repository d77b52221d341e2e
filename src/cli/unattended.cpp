// vlfw scan | update: the controller driven without a window.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "cli/commands.h"
#include "cli/console_view.h"
#include "cli/device_result.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "control/controller.h"
#include "control/report_line.h"
#include "device/access.h"
#include "device/read_version.h"
#include "device/scan_outcome.h"
#include "firmware/sha256.h"
#include "firmware/source.h"
#include "log/report.h"
#include "platform/environment.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/stop_signals.h"
#include "update/write_thread.h"

namespace vlfw {

namespace {

constexpr uint32_t kRescanMs = 1000;
// A device told to start its bootloader that is still registered in application mode after this
// long is forgotten, so the next scan identifies it afresh even without a device-change event.
constexpr uint64_t kReenumerationGraceMs = 2500;
// A device told to start its bootloader that has not shown up this long after, nor in a whole
// scan after its old record was forgotten, is taken as gone.
constexpr uint64_t kComeBackMs = 6000;
constexpr uint64_t kStopGraceMs = 30000;

struct TRunArgs {
  std::optional<std::string> Image;
  std::optional<std::string> Com;
  std::vector<int32_t> Serials;
  bool StartApp = false;
  bool StartLoader = false;
  bool NoCheck = false;
  bool NoFtdi = false;
  bool Verify = false;  // read the version back after the update
  bool Json = false;
  bool Verbose = false;
  bool Quiet = false;
  bool EnterBootloader = false;  // scan only
  double TimeoutSeconds = 600;
  std::optional<std::string> Sha256;  // the image's pinned digest
  std::optional<std::string> Report;  // JSON lines appended per device
};

// Reads the options of `scan` (update false) or `update`; nothing after a usage message.
std::optional<TRunArgs> ParseArgs(TArgs args, bool update) {
  TRunArgs a;
  for (TOptionReader options(args); !options.Done();) {
    const std::string& arg = options.Next();
    if (arg == "--com") {
      if (!options.Value(arg, a.Com.emplace())) return std::nullopt;
    } else if (arg == "--no-ftdi") {
      a.NoFtdi = true;
    } else if (arg == "--json") {
      a.Json = true;
    } else if (arg == "--verbose") {
      a.Verbose = true;
    } else if (arg == "--quiet") {
      a.Quiet = true;
    } else if (!update && arg == "--enter-bootloader") {
      a.EnterBootloader = true;
    } else if (update && arg == "--image") {
      if (!options.Value(arg, a.Image.emplace())) return std::nullopt;
    } else if (update && arg == "--serial") {
      uint64_t serial = 0;
      if (!options.Number(arg, INT32_MAX, serial, false)) return std::nullopt;
      a.Serials.push_back(static_cast<int32_t>(serial));
    } else if (update && arg == "--start-app") {
      a.StartApp = true;
    } else if (update && arg == "--start-loader") {
      a.StartLoader = true;
    } else if (update && arg == "--verify") {
      a.Verify = true;
    } else if (update && arg == "--no-check") {
      a.NoCheck = true;
    } else if (update && arg == "--sha256") {
      if (!options.Value(arg, a.Sha256.emplace())) return std::nullopt;
      if (!IsSha256Hex(*a.Sha256)) {
        UsageError(text::kBadValue, *a.Sha256, arg);
        return std::nullopt;
      }
    } else if (update && arg == "--report") {
      if (!options.Value(arg, a.Report.emplace())) return std::nullopt;
    } else if (update && arg == "--timeout") {
      if (!options.Seconds(arg, a.TimeoutSeconds)) return std::nullopt;
    } else {
      TOptionReader::Unknown(arg);
      return std::nullopt;
    }
  }
  return a;
}

std::string Hex8(uint32_t value) {
  return fmt::format("0x{:08X}", value);
}

std::string Dump(const nlohmann::json& j) {
  return JsonOutput(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The pieces both commands share: options, loop, view, devices, controller.
struct TSession {
  TRunArgs Args;
  TOptions Options;
  TEventLoop Loop;
  TConsoleView View;
  std::unique_ptr<TDeviceAccess> Access;
  std::unique_ptr<TController> Controller;

  explicit TSession(TRunArgs args)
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
    Controller->IdentificationFailed = [this](int32_t, int32_t) { AnyDeviceSilent = true; };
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
  bool Bind() {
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
      Tell("{}\n", Msg(msConnectAndInstallDriver));
      return false;
    }
    return true;
  }

  // A scan listed a device it could not identify.
  bool AnyDeviceSilent = false;

  // Why no device was found, as a word (JSON) and a line for people: the virtual bench could not
  // be loaded, the --com port cannot be opened, something listed or opened never answered, or
  // nothing was listed at all.
  std::pair<std::string, std::string> NothingFound() {
    const std::string bench = Access->BenchError();
    if (!bench.empty()) {
      return {"bench", fmt::format(fmt::runtime(text::kBenchInvalid),
                                   Printable(EnvironmentOr("VLFW_SIM", "")), TerminalText(bench))};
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

  // Says why nothing was found: a JSON event, or a line added to `out`.
  void TellNothingFound(std::string& out) {
    const auto [reason, line] = NothingFound();
    if (Args.Json) {
      View.Event(Dump({{"event", "nodevice"}, {"reason", reason}, {"text", line}}));
    } else {
      out += line + '\n';
    }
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
          {"channel", ChannelWord(e.ChannelKind)},
          {"mode", e.BootMode ? "bootloader" : "firmware"},
          {"firmware", e.FirmwareVersion.VersionText()},
          {"bootloader", e.BootMode ? e.BootloaderVersion.VersionText() : ""},
          {"processorId", Hex8(e.ProcessorId)},
          {"loaderStarted", e.LoaderStarted}};
}

// One `vlfw update`: the controller's events in, the summary and the exit code out.
class TUpdateRun {
 public:
  explicit TUpdateRun(TSession& session)
      : s_(session),
        ctl_(*session.Controller),
        named_(session.Args.Serials.begin(), session.Args.Serials.end()) {}

  int Run();

 private:
  // With --sha256: false (after a message) when the image's digest differs.
  bool ImageIsPinned();
  bool LoadImage();
  bool Targeted(int32_t serial) const { return named_.empty() || named_.count(serial) > 0; }
  bool Finished(int32_t serial) const;
  bool AllNamedSeen() const;
  // Named devices never seen, once the first scan and the re-enumeration grace have passed.
  std::vector<int32_t> Missing() const;
  // Something is still to be found: the first scan, a device re-enumerating into its
  // bootloader, or a named device not seen yet.
  bool Awaiting() const {
    return !scanned_ || !pending_.empty() || !verifying_.empty() || !AllNamedSeen() ||
           !unidentified_.empty() || ComAgain();
  }
  // The COM port answered no pass yet, and has passes left.
  bool ComAgain() const {
    return s_.Args.Com && results_.empty() && emptyComPasses_ > 0 &&
           emptyComPasses_ < kIdentifyPasses;
  }

  // The controller's events.
  bool ShouldWrite(const TDevEntry& e) const;
  void DeviceRegistered(const TDevEntry& e);
  void UpdateFinished(const TDevEntry& e, const TWriteThread& t);
  void ScanEnded();
  // A pass failed to identify a listed device.
  void IdentificationFailed(int32_t serial, int32_t outcome);
  // After each pass: devices it did not identify get another, or their result once they had all.
  void CountIdentifyPasses();
  // A line between the others: a JSON event, or text (not with --quiet).
  void Note(const nlohmann::json& event, const std::string& text);
  // --verify: the device identified again after its update.
  void ReadBack(const TDevEntry& e);
  void Rescan();
  bool Done() const;
  // The first SIGINT or SIGTERM: every running update stops between sectors.
  void Interrupt();
  // The second one: the process ends at once (on the signal thread).
  [[noreturn]] void InterruptAgain() const;

  // Appends the device's line to the --report file once its result is known.
  void Report(int32_t serial, TDeviceResult& r, std::string_view resultText);
  void ReportTheRest();
  // Says why the image is not used: stderr, the JSON summary and a report line.
  void ImageRejected(const std::vector<std::string>& errors);

  int ExitCode(bool inTime) const;
  std::string ResultText(int32_t serial, const TDeviceResult& r) const {
    return vlfw::ResultText(r, serial, interrupted_, ctl_.ImageVersion.VersionText());
  }
  void PrintSummary(int code) const;

  TSession& s_;
  TController& ctl_;
  const std::set<int32_t> named_;
  std::map<int32_t, TDeviceResult> results_;
  // Listed devices not identified yet -> passes failed so far, and the last pass's outcome.
  std::map<int32_t, std::pair<int, int32_t>> unidentified_;
  std::map<int32_t, int32_t> failedThisPass_;  // serial -> outcome
  bool registeredThisPass_ = false;
  int emptyComPasses_ = 0;                 // passes in a row in which the COM port gave no device
  std::map<int32_t, uint64_t> pending_;    // told to start the bootloader -> since when
  std::map<int32_t, uint32_t> forgotten_;  // pending, record forgotten -> scans_ at that time
  // --verify: updated devices whose version is still to be read back -> (since, scans_ then).
  std::map<int32_t, std::pair<uint64_t, uint32_t>> verifying_;
  uint32_t scans_ = 0;  // scans ended
  bool scanned_ = false;
  uint64_t firstScanEndMs_ = 0;
  bool interrupted_ = false;
  bool reportLost_ = false;  // a --report line could not be written
  std::string imageSha256_;
  std::string rejection_;  // vlfw's own word on an image it will not use
  std::unique_ptr<IOneShotTimer> rescanTimer_;
};

bool TUpdateRun::ImageIsPinned() {
  std::string& digest = imageSha256_;
  std::string source(text::kCarriedSource);
  // Only the check and the report need the digest; hashing a large image costs milliseconds.
  const bool wantDigest = s_.Args.Sha256 || s_.Args.Report;
  if (s_.Args.Image) {
    source = *s_.Args.Image;
    TImageFile file = ReadImageFile(PathFromUtf8(*s_.Args.Image));
    if (file.Error == reFolder) {
      rejection_ = fmt::format(fmt::runtime(text::kFileIsFolder), Printable(*s_.Args.Image));
    }
    if (file.Error != reNone) return true;  // loading the image says why
    if (wantDigest) digest = Sha256Hex(file.Bytes);
    // Every device gets these bytes, the ones hashed: the file is not read again.
    ctl_.PinnedImage = std::move(file.Bytes);
  } else if (wantDigest) {
    digest = Sha256Hex(CarriedImage());
  }
  if (!s_.Args.Sha256 || SameSha256(digest, *s_.Args.Sha256)) return true;
  rejection_ =
      fmt::format(fmt::runtime(text::kSha256Differs), Printable(source), digest, *s_.Args.Sha256);
  return false;
}

bool TUpdateRun::LoadImage() {
  TBlockList blocks;
  TFirmwareVersion image;
  bool loaded = false;
  try {
    loaded = ctl_.LoadFirmware(blocks, image);
  } catch (const TBlockTooBig& e) {
    rejection_ = std::string(e.what()) + "\n";
  }
  if (loaded) ctl_.ImageVersion = image;
  return loaded;
}

bool TUpdateRun::Finished(int32_t serial) const {
  auto known = results_.find(serial);
  return known != results_.end() && known->second.Error >= 0;
}

bool TUpdateRun::AllNamedSeen() const {
  for (int32_t serial : named_) {
    if (results_.count(serial) == 0) return false;
  }
  return true;
}

std::vector<int32_t> TUpdateRun::Missing() const {
  std::vector<int32_t> missing;
  if (!scanned_ || SystemClock().NowMs() - firstScanEndMs_ < kReenumerationGraceMs) return missing;
  for (int32_t serial : named_) {
    if (results_.count(serial) == 0 && pending_.count(serial) == 0) missing.push_back(serial);
  }
  return missing;
}

// A device that already has its result is not written again (it may come back after its
// update, restarted or still in its bootloader).
bool TUpdateRun::ShouldWrite(const TDevEntry& e) const {
  return Targeted(e.SerialNumber) && !Finished(e.SerialNumber);
}

void TUpdateRun::DeviceRegistered(const TDevEntry& e) {
  if (s_.Args.Json && !s_.Args.Quiet) s_.View.Event(Dump(DeviceJson(e)));
  registeredThisPass_ = true;
  unidentified_.erase(e.SerialNumber);
  if (verifying_.count(e.SerialNumber) != 0) {
    ReadBack(e);
    return;
  }
  if (!Targeted(e.SerialNumber) || Finished(e.SerialNumber)) return;
  TDeviceResult& known = results_[e.SerialNumber];
  known.Device.Channel = ChannelWord(e.ChannelKind);
  if (e.BootMode) {
    known.Device = ReportedDevice(e);
    pending_.erase(e.SerialNumber);
    forgotten_.erase(e.SerialNumber);
  } else if (e.LoaderStarted) {
    pending_.emplace(e.SerialNumber, SystemClock().NowMs());
  } else {
    TDeviceResult& r = results_[e.SerialNumber];
    r.Device.VersionBefore = e.FirmwareVersion.VersionText();
    r.Error = 0;
    r.BootloaderNotStarted = true;
    Report(e.SerialNumber, r, ResultText(e.SerialNumber, r));
  }
}

void TUpdateRun::UpdateFinished(const TDevEntry& e, const TWriteThread& t) {
  TDeviceResult& r = results_[e.SerialNumber];
  r.Error = t.ErrorCode;
  r.Sector = t.Sector;
  r.LastResponse = t.LastResponse;
  r.ProtectedSectors = t.ProtectedSectors;
  r.Seconds = t.ElapsedMs / 1000.0;
  if (s_.Args.Verify && r.Error == ueNone && !interrupted_) {
    // Back in its application (--start-app) or still in its bootloader, it is identified again.
    r.Verifying = true;
    verifying_[e.SerialNumber] = {SystemClock().NowMs(), scans_};
    ctl_.IdentifyAgain(e.SerialNumber, true);
    return;
  }
  Report(e.SerialNumber, r, ResultText(e.SerialNumber, r));
}

void TUpdateRun::ReadBack(const TDevEntry& e) {
  verifying_.erase(e.SerialNumber);
  TDeviceResult& r = results_[e.SerialNumber];
  r.Verifying = false;
  r.VersionAfter = e.FirmwareVersion.VersionText();
  r.Mismatch = *r.VersionAfter != ctl_.ImageVersion.VersionText();
  Report(e.SerialNumber, r, ResultText(e.SerialNumber, r));
}

void TUpdateRun::IdentificationFailed(int32_t serial, int32_t outcome) {
  if (Targeted(serial) && results_.count(serial) == 0) failedThisPass_[serial] = outcome;
}

void TUpdateRun::Note(const nlohmann::json& event, const std::string& text) {
  if (s_.Args.Json) {
    s_.View.Event(Dump(event));
  } else if (!s_.Args.Quiet) {
    s_.View.Print(text);
  }
}

void TUpdateRun::CountIdentifyPasses() {
  for (const auto& [serial, outcome] : failedThisPass_) {
    if (results_.count(serial) == 0) unidentified_[serial].second = outcome;
  }
  failedThisPass_.clear();
  // A device not seen in a pass (gone meanwhile) uses up that pass as well.
  for (auto it = unidentified_.begin(); it != unidentified_.end();) {
    const int32_t serial = it->first;
    auto& [passes, outcome] = it->second;
    if (++passes < kIdentifyPasses) {
      Note({{"event", "identify"},
            {"serial", serial},
            {"pass", passes},
            {"passes", kIdentifyPasses}},
           fmt::format(fmt::runtime(text::kIdentifyAgain), serial, passes, kIdentifyPasses));
      ++it;
      continue;
    }
    TDeviceResult& r = results_[serial];
    r.Error = outcome;
    r.NotIdentified = outcome;
    Report(serial, r, ResultText(serial, r));
    it = unidentified_.erase(it);
  }
  if (s_.Args.Com && results_.empty() && !registeredThisPass_) {
    ++emptyComPasses_;
    if (ComAgain()) {
      Note({{"event", "identify"}, {"pass", emptyComPasses_}, {"passes", kIdentifyPasses}},
           fmt::format(fmt::runtime(text::kPortAgain), emptyComPasses_, kIdentifyPasses));
    }
  } else {
    emptyComPasses_ = 0;
  }
  registeredThisPass_ = false;
}

void TUpdateRun::ScanEnded() {
  const uint64_t now = SystemClock().NowMs();
  if (!scanned_) firstScanEndMs_ = now;
  scanned_ = true;
  ++scans_;
  if (!interrupted_) CountIdentifyPasses();
  // The scan that ends second after a record was forgotten started after it: a device it did
  // not see is not on the bus.
  for (auto it = pending_.begin(); it != pending_.end();) {
    const auto forgotten = forgotten_.find(it->first);
    if (forgotten == forgotten_.end() || scans_ < forgotten->second + 2 ||
        now - it->second < kComeBackMs) {
      ++it;
      continue;
    }
    TDeviceResult& r = results_[it->first];
    r.Error = 0;
    r.NotBack = true;
    Report(it->first, r, ResultText(it->first, r));
    forgotten_.erase(forgotten);
    it = pending_.erase(it);
  }
  // --verify: a device not seen again within the same bounds keeps its version unread.
  for (auto it = verifying_.begin(); it != verifying_.end();) {
    const auto [since, scansThen] = it->second;
    if (scans_ < scansThen + 2 || now - since < kComeBackMs) {
      ++it;
      continue;
    }
    TDeviceResult& r = results_[it->first];
    Report(it->first, r, ResultText(it->first, r));
    it = verifying_.erase(it);
  }
}

void TUpdateRun::Report(int32_t serial, TDeviceResult& r, std::string_view resultText) {
  if (!s_.Args.Report || r.Reported) return;
  r.Reported = true;
  const TReportLine line = DeviceReportLine(serial, r.Device,
                                            {.Path = s_.Args.Image.value_or(""),
                                             .Sha256 = imageSha256_,
                                             .Version = ctl_.ImageVersion.VersionText()},
                                            {.Code = Judge(r, interrupted_).Code,
                                             .Text = std::string(resultText),
                                             .Seconds = r.Seconds,
                                             .VersionAfter = r.VersionAfter});
  std::string error;
  if (!AppendReportLine(*s_.Args.Report, line, error)) {
    reportLost_ = true;
    s_.View.ClearProgress();
    Tell(text::kCannotWrite, Printable(*s_.Args.Report), error);
  }
}

void TUpdateRun::ImageRejected(const std::vector<std::string>& errors) {
  // The log's lines were shown unless --quiet; vlfw's own word goes to stderr in any case.
  std::string logged;
  for (const std::string& error : errors) {
    if (error == Msg(msImageLoadError)) continue;  // says nothing of why
    logged += (logged.empty() ? "" : "; ") + error;
  }
  std::string own = rejection_;
  if (!own.empty() && own.back() == '\n') own.pop_back();
  std::string reason = own.empty() ? logged : logged.empty() ? own : own + "; " + logged;
  if (reason.empty()) reason = Msg(msImageLoadError);
  if (!own.empty()) Tell("{}\n", own);
  if (s_.Args.Json) {
    s_.View.Event(Dump({{"event", "summary"},
                        {"exitCode", kExitRejected},
                        {"devices", nlohmann::json::array()},
                        {"missing", nlohmann::json::array()},
                        {"image", reason}}));
  } else if (s_.Args.Quiet && !logged.empty()) {
    Tell("{}\n", TerminalText(logged));
  }
  // No device was touched; the report still learns why this run wrote none.
  TDeviceResult none;
  none.Error = ueImageNotLoaded;
  Report(0, none, reason);
}

void TUpdateRun::ReportTheRest() {
  for (auto& [serial, r] : results_) Report(serial, r, ResultText(serial, r));
  for (int32_t serial : Missing()) {
    TDeviceResult missing = NotFoundResult();
    Report(serial, missing, ResultText(serial, missing));
  }
}

void TUpdateRun::Rescan() {
  // Forget application-mode records whose device should have re-enumerated by now.
  const uint64_t now = SystemClock().NowMs();
  for (auto& [serial, since] : pending_) {
    if (now - since < kReenumerationGraceMs) continue;
    forgotten_.try_emplace(serial, scans_);
    for (auto& e : ctl_.DevList) {
      if (e->SerialNumber == serial && !e->BootMode) {
        ctl_.ForgetDevice(*e);
        break;
      }
    }
  }
  if (Awaiting() && !ctl_.ScanRunning()) ctl_.RestartDevTimer();
  rescanTimer_->Restart();
}

bool TUpdateRun::Done() const {
  if (interrupted_) return !ctl_.ScanRunning() && ctl_.UpdatesRunning() == 0;
  if (!scanned_ || ctl_.ScanRunning() || ctl_.UpdatesRunning() != 0 || !pending_.empty() ||
      !verifying_.empty() || !unidentified_.empty() || ComAgain())
    return false;
  for (const auto& [serial, r] : results_) {
    if (r.Error < 0) return false;
  }
  return AllNamedSeen() || !Missing().empty();
}

void TUpdateRun::Interrupt() {
  if (interrupted_) return;
  interrupted_ = true;
  if (s_.Args.Json) {
    s_.View.Event(Dump({{"event", "interrupted"}}));
  } else {
    s_.View.Print(std::string(text::kInterrupting));
  }
  rescanTimer_->Stop();
  s_.Awaiting = [] { return false; };
  ctl_.RequestClose();
}

void TUpdateRun::InterruptAgain() const {
  // Only async-signal-safe calls from here: the main thread may hold stdout's lock.
  if (s_.View.Interactive()) {
    static constexpr std::string_view kRestore = "\r\x1b[2K\x1b[0m\n";
    WriteUnbuffered(false, kRestore);
  }
  WriteUnbuffered(true, text::kInterruptedAgain);
  std::_Exit(kExitInterrupted);
}

int TUpdateRun::ExitCode(bool inTime) const {
  if (interrupted_) return kExitInterrupted;
  if (!inTime) return kExitTimeLimit;
  if (reportLost_) return kExitFile;
  if (results_.empty()) return kExitNoDevice;
  TExitCode code = kExitOk;
  for (const auto& [serial, r] : results_) code = GraverExit(code, Judge(r, interrupted_).Exit);
  if (!Missing().empty()) code = GraverExit(code, Judge(NotFoundResult(), interrupted_).Exit);
  return code;
}

void TUpdateRun::PrintSummary(int code) const {
  const std::string newVersion = ctl_.ImageVersion.VersionText();
  if (s_.Args.Json) {
    nlohmann::json table = nlohmann::json::array();
    for (const auto& [serial, r] : results_) {
      table.push_back({{"serial", serial},
                       {"old", r.Device.VersionBefore},
                       {"new", newVersion},
                       {"error", Judge(r, interrupted_).Code},
                       {"after", r.VersionAfter ? nlohmann::json(*r.VersionAfter) : nullptr},
                       {"sector", r.Sector},
                       {"state", ResultText(serial, r)},
                       {"seconds", r.Seconds}});
    }
    std::string none;
    if (results_.empty() && named_.empty()) s_.TellNothingFound(none);
    s_.View.Event(Dump(
        {{"event", "summary"}, {"exitCode", code}, {"devices", table}, {"missing", Missing()}}));
    return;
  }
  s_.View.ClearProgress();
  std::vector<std::vector<std::string>> rows = {
      {std::string(text::kColSerial), std::string(text::kColVersion), std::string(text::kColResult),
       std::string(text::kColSeconds)}};
  for (const auto& [serial, r] : results_) {
    // The arrow only for a device that holds the new version now.
    const std::string version =
        Judge(r, interrupted_).Updated
            ? fmt::format(fmt::runtime(text::kVersionChange), r.Device.VersionBefore,
                          r.VersionAfter.value_or(newVersion))
            : r.Device.VersionBefore;
    rows.push_back({std::to_string(serial), TerminalText(version), ResultText(serial, r),
                    fmt::format("{:.1f}", r.Seconds)});
  }
  std::string out = "\n" + TextColumns(rows, {10, 36, 24});
  if (results_.empty() && named_.empty()) s_.TellNothingFound(out);
  s_.View.Write(out);
}

int TUpdateRun::Run() {
  const uint64_t deadline =
      SystemClock().NowMs() + static_cast<uint64_t>(s_.Args.TimeoutSeconds * 1000.0);
  s_.View.KeepErrors();
  const bool usable = ImageIsPinned() && LoadImage();
  const std::vector<std::string> errors = s_.View.TakeErrors();
  if (!usable) {
    ImageRejected(errors);
    return kExitRejected;
  }
  if (s_.Args.Report) {
    std::string error;
    if (!CheckReportFile(*s_.Args.Report, error)) {
      Tell(text::kCannotWrite, Printable(*s_.Args.Report), error);
      return kExitFile;
    }
  }
  if (!s_.Bind()) return kExitNoDriver;

  s_.Options.AutoWrite = true;
  ctl_.AutoWriteFilter = [this](const TDevEntry& e) { return ShouldWrite(e); };
  ctl_.DeviceRegistered = [this](const TDevEntry& e) { DeviceRegistered(e); };
  ctl_.ScanFinished = [this](int32_t) { ScanEnded(); };
  ctl_.IdentificationFailed = [this](int32_t serial, int32_t outcome) {
    s_.AnyDeviceSilent = true;
    IdentificationFailed(serial, outcome);
  };
  ctl_.UpdateFinished = [this](const TDevEntry& e, const TWriteThread& t) { UpdateFinished(e, t); };
  s_.Awaiting = [this] { return Awaiting(); };

  rescanTimer_ = s_.Loop.CreateTimer(kRescanMs, [this] { Rescan(); });
  rescanTimer_->Restart();
  bool inTime = false;
  {
    const TStopSignals signals([this](int count) {
      if (count > 1) InterruptAgain();
      s_.Loop.Post([this] { Interrupt(); });
    });
    inTime = s_.Loop.RunUntil([this] { return Done(); }, deadline);
  }
  rescanTimer_->Stop();
  s_.Awaiting = [] { return false; };
  if (!inTime) s_.Drain();

  s_.View.ClearProgress();  // what follows on stderr must not land inside the progress lines
  for (int32_t serial : Missing()) Tell(text::kDeviceNotFound, serial);
  for (const auto& [serial, r] : results_) {
    if (r.NotBack) Tell(text::kDeviceNotBack, serial);
  }
  ReportTheRest();  // before the exit code, which a line not written changes
  const int code = ExitCode(inTime);
  PrintSummary(code);
  return code;
}

}  // namespace

int RunScan(TArgs args) {
  std::optional<TRunArgs> parsed = ParseArgs(args, false);
  if (!parsed) return kExitUsage;
  TSession s(std::move(*parsed));
  s.Options.EnterBootloader = s.Args.EnterBootloader;
  if (!s.Bind()) return kExitNoDriver;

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
    std::string none;
    if (devices.empty()) s.TellNothingFound(none);
  } else {
    std::string out;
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
  return devices.empty() || scanError != 0 ? kExitNoDevice : kExitOk;
}

int RunUpdate(TArgs args) {
  std::optional<TRunArgs> parsed = ParseArgs(args, true);
  if (!parsed) return kExitUsage;
  TSession session(std::move(*parsed));
  return TUpdateRun(session).Run();
}

}  // namespace vlfw
