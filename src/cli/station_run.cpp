// The station's state machine: which plug-ins are being identified, restarted, written, checked
// or read back, and when a device counts as unplugged.
#include "cli/station_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "cli/output.h"
#include "cli/texts.h"
#include "control/report_line.h"
#include "platform/device_monitor.h"
#include "platform/stop_signals.h"
#include "protocol/commands.h"
#include "update/write_thread.h"

namespace vlfw {

bool TStationRun::Writes(const TDevEntry& e) const {
  if (interrupted_) return false;
  if (s_.Args.SkipCurrent && e.FirmwareVersion.VersionText() == ctl_.ImageVersion.VersionText()) {
    return false;
  }
  const auto known = plugged_.find(e.SerialNumber);
  if (known == plugged_.end() || known->second.Stage == psIdentifying) return !noNewDevices_;
  // Told to start its bootloader before the report was lost: it is one of the running ones.
  return known->second.Stage == psWaitingLoader;
}

void TStationRun::DeviceRegistered(const TDevEntry& e) {
  if (s_.Args.Json && !s_.Args.Quiet) s_.View.Event(DeviceJson(e));
  const bool writes = Writes(e);  // what the controller was told just before
  const uint64_t now = SystemClock().NowMs();
  auto known = plugged_.find(e.SerialNumber);
  if (known == plugged_.end() || known->second.Stage == psIdentifying) {
    if (noNewDevices_ || interrupted_) return;
    TPlugIn& fresh = plugged_[e.SerialNumber];
    fresh = TPlugIn{};
    fresh.R.Device = ReportedDevice(e);
    fresh.R.Device.VersionBefore = e.FirmwareVersion.VersionText();
    fresh.SinceMs = now;
    known = plugged_.find(e.SerialNumber);
    if (s_.Args.SkipCurrent && fresh.R.Device.VersionBefore == ctl_.ImageVersion.VersionText()) {
      fresh.R.Error = ueNone;
      fresh.R.AlreadyCurrent = true;
      if (e.ChannelKind == ckCom && e.BootMode) BackToApplication(e.SerialNumber, fresh);
      Result(e.SerialNumber, fresh);
      return;
    }
  }
  TPlugIn& p = known->second;
  p.AwayUntilMs = 0;  // back
  p.Kind = e.ChannelKind;
  switch (p.Stage) {
    case psVerifying:
      ReadBack(p, e);
      return;
    case psDone:
    case psUpdating:
    case psChecking:
      return;  // attached, and written once already (or being written)
    case psIdentifying:
    case psWaitingLoader:
      break;
  }
  if (e.BootMode && !writes) return;  // interrupted meanwhile: its line comes at the end
  if (e.BootMode) {
    const std::string before = p.Stage == psWaitingLoader ? p.R.Device.VersionBefore : "";
    p.R.Device = ReportedDevice(e);
    if (!before.empty()) p.R.Device.VersionBefore = before;
    p.Stage = psUpdating;
    p.SinceMs = now;
  } else if (e.LoaderStarted) {
    p.Stage = psWaitingLoader;
    p.SinceMs = now;
    p.AwayUntilMs = now + kComeBackMs;
  } else {
    p.R.Error = ueNone;
    p.R.BootloaderNotStarted = true;
    Result(e.SerialNumber, p);
  }
}

void TStationRun::BackToApplication(int32_t serial, TPlugIn& p) {
  // One short request (its reply is not waited for long), between two scans: nothing else
  // uses the port now.
  TDevEntry target(serial, ckCom);
  std::unique_ptr<IChannel> channel = ctl_.Devices().ChannelFor(target);
  const bool started = channel->Open() && StartApplication(*channel);
  channel->Close();
  if (started) {
    p.AwayUntilMs = SystemClock().NowMs() + kComeBackMs;  // restarting: not unplugged
  } else {
    s_.Note({{"event", "leftInBootloader"}, {"serial", serial}},
            fmt::format(fmt::runtime(text::kStationLeftInBootloader), serial));
  }
}

void TStationRun::ReadBack(TPlugIn& p, const TDevEntry& e) {
  p.R.Verifying = false;
  p.R.VersionAfter = e.FirmwareVersion.VersionText();
  p.R.Mismatch = *p.R.VersionAfter != ctl_.ImageVersion.VersionText();
  Result(e.SerialNumber, p);
}

void TStationRun::IdentificationFailed(int32_t serial, TScanOutcome outcome) {
  if (noNewDevices_ || interrupted_) return;
  auto known = plugged_.find(serial);
  if (known != plugged_.end() && known->second.Stage != psIdentifying) return;
  TPlugIn& p = plugged_[serial];
  if (++p.FailedPasses < kIdentifyPasses) {
    s_.Note(
        {{"event", "identify"},
         {"serial", serial},
         {"pass", p.FailedPasses},
         {"passes", kIdentifyPasses}},
        fmt::format(fmt::runtime(text::kIdentifyAgain), serial, p.FailedPasses, kIdentifyPasses));
    return;
  }
  p.R.Error = ueNone;  // ended: never written
  p.R.NotIdentified = outcome;
  // It stalls no scan from now on: listed, never identified again until it is unplugged.
  ctl_.Options().PassOver(serial, true);
  Result(serial, p);
}

void TStationRun::UpdateFinished(const TDevEntry& e, const TWriteThread& t) {
  auto known = plugged_.find(e.SerialNumber);
  if (known == plugged_.end()) return;
  TPlugIn& p = known->second;
  TDeviceResult& r = p.R;
  r.Error = t.ErrorCode;
  r.Sector = t.Sector;
  r.LastResponse = t.LastResponse;
  r.ProtectedSectors = t.ProtectedSectors;
  r.Seconds = t.ElapsedMs / 1000.0;
  const uint64_t now = SystemClock().NowMs();
  p.SinceMs = now;
  if (r.Error == ueNone && s_.Args.StartApp) p.AwayUntilMs = now + kComeBackMs;
  if (interrupted_ || r.Error == ueInterrupted) {
    Result(e.SerialNumber, p);
  } else if (r.Error != ueNone) {
    if (e.Removed) {
      r.Disconnected = true;  // a scan already missed it
      Result(e.SerialNumber, p);
      return;
    }
    // Whether it left the bus or refused the image, the first scan that starts from now tells.
    p.Stage = psChecking;
    p.ScansThen = scans_ + (ctl_.ScanRunning() ? 1 : 0);
    ScanSoon();
  } else if (s_.Args.Verify) {
    // Back in its application (--start-app) or still in its bootloader, it is identified again.
    r.Verifying = true;
    p.Stage = psVerifying;
    ctl_.IdentifyAgain(e.SerialNumber, true);
  } else {
    Result(e.SerialNumber, p);
  }
}

void TStationRun::ChannelsListed(const std::vector<TChannelKind>& unlisted) {
  bool backAgain = false;
  for (const TChannelKind kind : {ckFtdi, ckUsb, ckCom}) {
    const bool down = std::find(unlisted.begin(), unlisted.end(), kind) != unlisted.end();
    if (down == (std::find(down_.begin(), down_.end(), kind) != down_.end())) continue;
    backAgain |= !down;
    std::string name = ChannelWord(kind);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    s_.Note({{"event", "channel"}, {"channel", ChannelWord(kind)}, {"works", !down}},
            fmt::format(fmt::runtime(down ? text::kStationChannelFails : text::kStationChannelBack),
                        name));
  }
  down_ = unlisted;
  // A channel that works again may fail again, and is said again then.
  if (backAgain) s_.View.ForgetSaid();
}

void TStationRun::Listed(const std::vector<int32_t>& serials,
                         const std::vector<TChannelKind>& unlisted) {
  ChannelsListed(unlisted);
  // The COM port's "no reply" is said again after a device answered there.
  if (s_.Args.Com && !serials.empty()) s_.View.ForgetSaid();
  const uint64_t now = SystemClock().NowMs();
  const uint32_t scan = scans_++;
  for (auto it = plugged_.begin(); it != plugged_.end();) {
    const int32_t serial = it->first;
    TPlugIn& p = it->second;
    const bool listed = std::find(serials.begin(), serials.end(), serial) != serials.end();
    ++it;
    // On a channel that could not be listed, a device is neither seen nor missed.
    const bool unknown =
        !listed && !unlisted.empty() &&
        (!p.Kind || std::find(unlisted.begin(), unlisted.end(), *p.Kind) != unlisted.end());
    if (unknown && p.Stage == psChecking && p.Kind == ckCom && scan >= p.ScansThen) {
      // Its update failed and its port is gone with it (a USB serial adapter pulled).
      // Its record goes too: the port's channel keeps its records while it cannot be listed,
      // and the device plugged in again is new.
      p.R.Disconnected = true;
      Result(serial, p);
      Unplugged(serial);
      ForgetRecord(serial, false);
      continue;
    }
    if (unknown) {
      if (p.Stage == psChecking) p.ScansThen = scan + 1;
      continue;
    }
    if (p.Stage == psChecking && scan >= p.ScansThen) {
      p.R.Disconnected = !listed;
      Result(serial, p);
    }
    if (listed || p.Stage == psUpdating || p.Stage == psChecking || now < p.AwayUntilMs) {
      continue;
    }
    if (p.Stage == psDone || p.Stage == psIdentifying) Unplugged(serial);
  }
}

void TStationRun::Unplugged(int32_t serial) {
  ctl_.Options().PassOver(serial, false);
  ctl_.Options().LetStartLoader(serial);
  plugged_.erase(serial);
  Status();
}

void TStationRun::ForgetRecord(int32_t serial, bool applicationOnly) {
  for (auto& e : ctl_.DevList) {
    if (e->SerialNumber == serial && !(applicationOnly && e->BootMode)) {
      ctl_.ForgetDevice(*e);
      return;
    }
  }
}

void TStationRun::Tick() {
  const uint64_t now = SystemClock().NowMs();
  for (auto it = plugged_.begin(); it != plugged_.end();) {
    const int32_t serial = it->first;
    TPlugIn& p = it->second;
    ++it;
    if (p.Stage == psWaitingLoader && now - p.SinceMs >= kReenumerationGraceMs) {
      // Its application record stays until a scan lists it again: forgotten, it is identified
      // afresh even when its coming back fell between two scans.
      ForgetRecord(serial, true);
    }
    if (now - p.SinceMs < kComeBackMs) continue;
    if (p.Stage == psWaitingLoader) {
      p.R.Error = ueNone;
      p.R.NotBack = true;
      Result(serial, p);
      Unplugged(serial);
    } else if (p.Stage == psVerifying) {
      Result(serial, p);  // not seen again: its version stays unread
      Unplugged(serial);
    }
  }
  if (!interrupted_) ScanSoon();
  Status();
  tick_->Restart();
}

bool TStationRun::TakesChange() const {
  return !interrupted_ && !ctl_.ScanDue();
}

void TStationRun::ScanSoon() {
  if (!ctl_.ScanRunning() && !ctl_.ScanDue()) ctl_.RestartDevTimer();
}

void TStationRun::Result(int32_t serial, TPlugIn& p) {
  TDeviceResult& r = p.R;
  p.Stage = psDone;
  const TDeviceVerdict verdict = Judge(r, interrupted_);
  const std::string text =
      vlfw::ResultText(r, serial, interrupted_, ctl_.ImageVersion.VersionText());
  lastResultMs_ = SystemClock().NowMs();
  if (verdict.Updated) {
    ++updated_;
  } else if (verdict.Outcome == doAlreadyCurrent) {
    ++skipped_;
  } else {
    ++failed_;
  }
  anyInterrupted_ |= verdict.Outcome == doInterrupted || verdict.Outcome == doNotStarted;
  // Written, or left alone: while it stays attached it is not sent to its bootloader again.
  ctl_.Options().KeepRunning(serial);
  image_.Report(serial, r, text, interrupted_);
  s_.View.DropProgress(std::to_string(serial));
  if (s_.Args.Json) {
    nlohmann::json event = {{"event", "result"},
                            {"serial", serial},
                            {"channel", r.Device.Channel},
                            {"old", r.Device.VersionBefore},
                            {"new", ctl_.ImageVersion.VersionText()},
                            {"code", verdict.Code},
                            {"updated", verdict.Updated},
                            {"text", text},
                            {"seconds", r.Seconds},
                            {"counts", Counts()}};
    s_.View.Event(event);
  } else {
    const std::string version =
        verdict.Updated ? fmt::format(fmt::runtime(text::kVersionChange), r.Device.VersionBefore,
                                      r.VersionAfter.value_or(ctl_.ImageVersion.VersionText()))
                        : r.Device.VersionBefore;
    std::string line = TextColumns(
        {{std::to_string(serial), TerminalText(version), text, fmt::format("{:.1f}", r.Seconds)}},
        {10, 36, 24});
    const bool failure = !verdict.Updated && verdict.Outcome != doAlreadyCurrent;
    if (failure && s_.Args.Bell) line += '\a';
    s_.View.Print(line);
  }
  if (image_.ReportLost() && !noNewDevices_) {
    noNewDevices_ = true;
    s_.Note({{"event", "reportLost"}}, std::string(text::kStationReportLost));
  }
  Status();
}

nlohmann::json TStationRun::Counts() const {
  return {{"attached", plugged_.size()}, {"updating", Updating()}, {"updated", updated_},
          {"failed", failed_},           {"skipped", skipped_},    {"perHour", PerHour()}};
}

size_t TStationRun::Updating() const {
  return static_cast<size_t>(std::count_if(plugged_.begin(), plugged_.end(), [](const auto& p) {
    return p.second.Stage == psUpdating;
  }));
}

double TStationRun::PerHour() const {
  const uint64_t ms = SystemClock().NowMs() - startMs_;
  const uint32_t results = updated_ + failed_ + skipped_;
  return ms < 1000 ? 0.0 : results * 3600000.0 / static_cast<double>(ms);
}

void TStationRun::Status() {
  if (s_.Args.Json || s_.Args.Quiet || !s_.View.Interactive()) return;
  const std::string last = lastResultMs_ == 0
                               ? std::string(text::kStationNoResultYet)
                               : fmt::format(fmt::runtime(text::kStationLastResult),
                                             (SystemClock().NowMs() - lastResultMs_) / 1000);
  s_.View.SetStatusLine(fmt::format(fmt::runtime(text::kStationStatus), plugged_.size(), Updating(),
                                    updated_, failed_, skipped_, PerHour(), last));
}

void TStationRun::Start() {
  const std::string source =
      s_.Args.Image ? Printable(*s_.Args.Image) : std::string(text::kCarriedSource);
  const std::string version = ctl_.ImageVersion.VersionText();
  if (s_.Args.Json) {
    s_.View.Event({{"event", "station"},
                   {"image", s_.Args.Image.value_or("")},
                   {"version", version},
                   {"sha256", image_.Sha256()},
                   {"pinned", true}});
  } else if (!s_.Args.Quiet) {
    s_.View.Print(fmt::format(fmt::runtime(text::kStationStart), source, TerminalText(version)));
  }
}

void TStationRun::Totals(int code) {
  s_.View.SetStatusLine("");
  const uint32_t results = updated_ + failed_ + skipped_;
  if (s_.Args.Json) {
    nlohmann::json event = {{"event", "totals"}, {"exitCode", code}, {"results", results}};
    event.update(Counts());
    s_.View.Event(event);
    return;
  }
  s_.View.Print(fmt::format(fmt::runtime(text::kStationTotals), results, updated_, failed_,
                            skipped_, PerHour()));
}

bool TStationRun::Done() const {
  if (!interrupted_ && !noNewDevices_) return false;
  if (ctl_.ScanRunning() || ctl_.UpdatesRunning() != 0) return false;
  if (interrupted_) return true;
  // Report lost: the devices already being written are finished first.
  for (const auto& [serial, p] : plugged_) {
    if (p.Stage != psDone && p.Stage != psIdentifying) return false;
  }
  return true;
}

void TStationRun::Interrupt() {
  if (interrupted_) return;
  interrupted_ = true;
  s_.Note({{"event", "interrupted"}}, std::string(text::kInterrupting));
  s_.Awaiting = [] { return false; };
  ctl_.RequestClose();
}

int TStationRun::Run() {
  if (!image_.Load()) return kExitRejected;
  if (!image_.ReportWritable()) return kExitFile;
  // With --skip-current a device running the image's version is not sent to its bootloader.
  if (s_.Args.SkipCurrent) s_.Options.LeaveVersion = ctl_.ImageVersion.VersionText();
  if (!s_.Bind()) return kExitNoDriver;

  startMs_ = SystemClock().NowMs();
  s_.Options.AutoWrite = true;
  s_.View.SayOnce();  // the listing each second would repeat a failing channel's line
  ctl_.AutoWriteFilter = [this](const TDevEntry& e) { return Writes(e); };
  ctl_.DeviceRegistered = [this](const TDevEntry& e) { DeviceRegistered(e); };
  ctl_.ScanListed = [this](const std::vector<int32_t>& serials,
                           const std::vector<TChannelKind>& unlisted) {
    Listed(serials, unlisted);
  };
  ctl_.IdentificationFailed = [this](int32_t serial, TScanOutcome outcome) {
    IdentificationFailed(serial, outcome);
  };
  ctl_.UpdateFinished = [this](const TDevEntry& e, const TWriteThread& t) { UpdateFinished(e, t); };
  s_.Awaiting = [this] { return TakesChange(); };
  Start();
  Status();

  // The listing each second is also the status line's clock.
  tick_ = s_.Loop.CreateTimer(kRelistMs, [this] { Tick(); });
  tick_->Restart();
  {
    // The window's notifications: udev on Linux, WM_DEVICECHANGE to a message-only window on
    // Windows (the kernel tree's inotify and the simulated libraries' events come through the
    // session's change hook).
    const TDeviceMonitor monitor([this] {
      s_.Loop.Post([this] {
        if (TakesChange()) ctl_.DeviceChange(true);
      });
    });
    const TStopSignals signals([this](int count) {
      if (count > 1) s_.EndAtOnce();
      s_.Loop.Post([this] { Interrupt(); });
    });
    ctl_.RestartDevTimer();
    s_.Loop.RunUntil([this] { return Done(); });
  }
  tick_->Stop();
  s_.Awaiting = [] { return false; };
  // Devices still waiting for their bootloader or their read-back get their line too.
  for (auto& [serial, p] : plugged_) {
    if (p.Stage == psWaitingLoader || p.Stage == psVerifying || p.Stage == psChecking) {
      Result(serial, p);
    }
  }
  int code = kExitOk;
  if (anyInterrupted_) {
    code = kExitInterrupted;
  } else if (image_.ReportLost()) {
    code = kExitFile;
  }
  Totals(code);
  return code;
}

}  // namespace vlfw
