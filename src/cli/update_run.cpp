// The update run's state machine: which devices are awaited, written, read back or given up.
#include "cli/update_run.h"

#include <fmt/format.h>

#include "cli/output.h"
#include "cli/texts.h"
#include "platform/stop_signals.h"
#include "update/write_thread.h"

namespace vlfw {

// A device counts as finished only once its result has an Error set, and ueNone also counts as
// set. An entry that results_[serial] created without an error, such as a bootloader-mode device
// registered but not yet written, is still unfinished.
bool TUpdateRun::Finished(int32_t serial) const {
  auto known = results_.find(serial);
  return known != results_.end() && known->second.Error.has_value();
}

// With named_ empty this returns true, which lets Done end on results alone.
bool TUpdateRun::AllNamedSeen() const {
  for (int32_t serial : named_) {
    if (results_.count(serial) == 0) return false;
  }
  return true;
}

std::vector<int32_t> TUpdateRun::Missing() const {
  std::vector<int32_t> missing;
  // The list stays empty until the first scan has ended and kReenumerationGraceMs has passed since
  // then, so a device still re-enumerating is not reported as missing. Serials held in pending_
  // are also left out, since they are still awaited.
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
  if (s_.Args.Json && !s_.Args.Quiet) s_.View.Event(DeviceJson(e));
  registeredThisPass_ = true;
  unidentified_.erase(e.SerialNumber);
  if (verifying_.count(e.SerialNumber) != 0) {
    ReadBack(e);
    return;
  }
  if (!Targeted(e.SerialNumber) || Finished(e.SerialNumber)) return;
  TDeviceResult& known = results_[e.SerialNumber];
  // The channel is recorded on every registration, including application-mode ones that will not
  // be written.
  known.Device.Channel = ChannelWord(e.ChannelKind);
  if (e.BootMode) {
    // In bootloader mode the full device record replaces the stored one. Clearing pending_ and
    // forgotten_ keeps ScanEnded from reporting the device as not back.
    known.Device = ReportedDevice(e);
    pending_.erase(e.SerialNumber);
    forgotten_.erase(e.SerialNumber);
  } else if (e.LoaderStarted) {
    // emplace keeps the first timestamp, so the re-enumeration grace counts from the first time
    // the device started its bootloader.
    pending_.emplace(e.SerialNumber, SystemClock().NowMs());
  } else {
    // If the bootloader was not started, the device ends here with ueNone. Finished then holds, so
    // ShouldWrite never writes it.
    TDeviceResult& r = results_[e.SerialNumber];
    r.Device.VersionBefore = e.FirmwareVersion.VersionText();
    r.Error = ueNone;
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
  // Milliseconds become seconds, so an ElapsedMs of 12500 gives 12.5.
  r.Seconds = t.ElapsedMs / 1000.0;
  // With --verify, the report waits for ReadBack or for the bound in ScanEnded. The time and the
  // scan count are stored for that bound.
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
  // The versions are compared as text, so any difference in formatting counts as a mismatch.
  r.Mismatch = *r.VersionAfter != ctl_.ImageVersion.VersionText();
  Report(e.SerialNumber, r, ResultText(e.SerialNumber, r));
}

void TUpdateRun::IdentificationFailed(int32_t serial, TScanOutcome outcome) {
  // Failures are kept per serial for the current pass, so several failures in one pass count once
  // and the last outcome wins.
  if (Targeted(serial) && results_.count(serial) == 0) failedThisPass_[serial] = outcome;
}

void TUpdateRun::CountIdentifyPasses() {
  for (const auto& [serial, outcome] : failedThisPass_) {
    // A device that got a result during the pass is not counted.
    if (results_.count(serial) == 0) unidentified_[serial].second = outcome;
  }
  failedThisPass_.clear();
  // A device not seen in a pass (gone meanwhile) uses up that pass as well.
  for (auto it = unidentified_.begin(); it != unidentified_.end();) {
    const int32_t serial = it->first;
    auto& [passes, outcome] = it->second;
    // The count rises once per pass. A device gets a note on passes 1 to kIdentifyPasses-1 and
    // ends on pass kIdentifyPasses without being written.
    if (++passes < kIdentifyPasses) {
      s_.Note({{"event", "identify"},
               {"serial", serial},
               {"pass", passes},
               {"passes", kIdentifyPasses}},
              fmt::format(fmt::runtime(text::kIdentifyAgain), serial, passes, kIdentifyPasses));
      ++it;
      continue;
    }
    TDeviceResult& r = results_[serial];
    r.Error = ueNone;  // ended: never written
    r.NotIdentified = outcome;
    Report(serial, r, ResultText(serial, r));
    it = unidentified_.erase(it);
  }
  // With --com, a pass that produced no result and registered nothing counts as empty. Done keeps
  // waiting while ComAgain holds, and any other pass resets the count.
  if (s_.Args.Com && results_.empty() && !registeredThisPass_) {
    ++emptyComPasses_;
    if (ComAgain()) {
      s_.Note({{"event", "identify"}, {"pass", emptyComPasses_}, {"passes", kIdentifyPasses}},
              fmt::format(fmt::runtime(text::kPortAgain), emptyComPasses_, kIdentifyPasses));
    }
  } else {
    emptyComPasses_ = 0;
  }
  registeredThisPass_ = false;
}

void TUpdateRun::ScanEnded() {
  const uint64_t now = SystemClock().NowMs();
  // Only the first scan sets firstScanEndMs_, which is where Missing's grace period starts.
  if (!scanned_) firstScanEndMs_ = now;
  scanned_ = true;
  ++scans_;
  // Once interrupted, passes are no longer counted, so no new not-identified results appear.
  if (!interrupted_) CountIdentifyPasses();
  // The scan that ends second after a record was forgotten started after it: a device it did
  // not see is not on the bus.
  for (auto it = pending_.begin(); it != pending_.end();) {
    const auto forgotten = forgotten_.find(it->first);
    // If a device is forgotten at scans_ 4, it can be reported from scans_ 6 on, and only once
    // kComeBackMs have passed since it entered pending_.
    if (forgotten == forgotten_.end() || scans_ < forgotten->second + 2 ||
        now - it->second < kComeBackMs) {
      ++it;
      continue;
    }
    TDeviceResult& r = results_[it->first];
    r.Error = ueNone;
    r.NotBack = true;
    Report(it->first, r, ResultText(it->first, r));
    forgotten_.erase(forgotten);
    it = pending_.erase(it);
  }
  // --verify: a device not seen again within the same bounds keeps its version unread.
  for (auto it = verifying_.begin(); it != verifying_.end();) {
    const auto [since, scansThen] = it->second;
    // When this bound passes, the result is reported with Verifying still true and VersionAfter
    // unset.
    if (scans_ < scansThen + 2 || now - since < kComeBackMs) {
      ++it;
      continue;
    }
    TDeviceResult& r = results_[it->first];
    Report(it->first, r, ResultText(it->first, r));
    it = verifying_.erase(it);
  }
}

void TUpdateRun::Rescan() {
  // Forget application-mode records whose device should have re-enumerated by now.
  const uint64_t now = SystemClock().NowMs();
  for (auto& [serial, since] : pending_) {
    if (now - since < kReenumerationGraceMs) continue;
    // try_emplace keeps the scan count from the first time a device is forgotten, so later rescans
    // do not move ScanEnded's bound.
    forgotten_.try_emplace(serial, scans_);
    for (auto& e : ctl_.DevList) {
      // Only the application-mode record is forgotten, so a bootloader record with the same serial
      // stays.
      if (e->SerialNumber == serial && !e->BootMode) {
        ctl_.ForgetDevice(*e);
        break;
      }
    }
  }
  // The device timer restarts only when no scan is running, so scans do not overlap.
  if (Awaiting() && !ctl_.ScanRunning()) ctl_.RestartDevTimer();
  rescanTimer_->Restart();
}

bool TUpdateRun::Done() const {
  // After an interrupt the run ends as soon as scanning and writing stop, whatever the results
  // are.
  if (interrupted_) return !ctl_.ScanRunning() && ctl_.UpdatesRunning() == 0;
  if (!scanned_ || ctl_.ScanRunning() || ctl_.UpdatesRunning() != 0 || !pending_.empty() ||
      !verifying_.empty() || !unidentified_.empty() || ComAgain())
    return false;
  for (const auto& [serial, r] : results_) {
    // A result without an error, such as a registered bootloader device not yet written, keeps the
    // run going.
    if (!r.Error) return false;
  }
  // The run ends when every named device has been seen, or when the grace period has shown some of
  // them missing.
  return AllNamedSeen() || !Missing().empty();
}

void TUpdateRun::Interrupt() {
  // A repeated signal does not run this again. Run's handler calls EndAtOnce for it instead.
  if (interrupted_) return;
  interrupted_ = true;
  if (s_.Args.Json) {
    s_.View.Event({{"event", "interrupted"}});
  } else {
    s_.View.Print(std::string(text::kInterrupting));
  }
  rescanTimer_->Stop();
  // Awaiting is set to return false so the session stops waiting for devices.
  s_.Awaiting = [] { return false; };
  ctl_.RequestClose();
}

int TUpdateRun::Run() {
  // The deadline is taken before the image loads, so --timeout also covers loading. A
  // TimeoutSeconds of 600 gives 600000 ms.
  const uint64_t deadline =
      SystemClock().NowMs() + static_cast<uint64_t>(s_.Args.TimeoutSeconds * 1000.0);
  if (!image_.Load()) return kExitRejected;
  if (!image_.ReportWritable()) return kExitFile;
  if (!s_.Bind()) return kExitNoDriver;

  s_.Options.AutoWrite = true;
  // These callbacks capture this and must be in place before the loop starts scanning.
  ctl_.AutoWriteFilter = [this](const TDevEntry& e) { return ShouldWrite(e); };
  ctl_.DeviceRegistered = [this](const TDevEntry& e) { DeviceRegistered(e); };
  ctl_.ScanFinished = [this](TScanOutcome) { ScanEnded(); };
  ctl_.IdentificationFailed = [this](int32_t serial, TScanOutcome outcome) {
    s_.AnyDeviceSilent = true;
    IdentificationFailed(serial, outcome);
  };
  ctl_.UpdateFinished = [this](const TDevEntry& e, const TWriteThread& t) { UpdateFinished(e, t); };
  s_.Awaiting = [this] { return Awaiting(); };

  rescanTimer_ = s_.Loop.CreateTimer(kRelistMs, [this] { Rescan(); });
  rescanTimer_->Restart();
  bool inTime = false;
  {
    // The handler posts Interrupt to the loop instead of running it on the spot. The signals are
    // watched only while the loop runs.
    const TStopSignals signals([this](int count) {
      if (count > 1) s_.EndAtOnce();
      s_.Loop.Post([this] { Interrupt(); });
    });
    inTime = s_.Loop.RunUntil([this] { return Done(); }, deadline);
  }
  rescanTimer_->Stop();
  s_.Awaiting = [] { return false; };
  // When the deadline passed first, Drain is called on the session before the results are
  // reported.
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

}  // namespace vlfw
