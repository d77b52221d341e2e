#include "control/controller.h"

#include <algorithm>

#include "device/access.h"
#include "device/read_version.h"
#include "log/daily_log.h"
#include "log/report.h"
#include "platform/files.h"
#include "update/write_thread.h"

namespace vlfw {

namespace {
constexpr uint32_t kDevTimerMs = 100;
constexpr int kPanelPitch = 96;
constexpr int kDevPanelMinHeight = 90;
constexpr const char* kReportFileName = "report.jsonl";
// The red line for a report line that could not be written (printf: path, the system's reason),
// by language.
constexpr const char* kReportLineLost[2] = {"Строка отчёта не записана в %s: %s",
                                            "Report line not written to %s: %s"};

// Workers' lines and progress are shown at most this often (a frame), unless the queue fills up:
// one wake-up of the main thread and one batch for the view per frame, not one per line.
constexpr uint32_t kDrainEveryMs = 10;
}  // namespace

TController::TController(IMainThread& mainThread, IView& view, TOptions& options,
                         IDeviceAccess& devices, IClock& clock)
    : main_(mainThread), view_(view), options_(options), devices_(devices), clock_(clock) {
  // DevTimer runs from creation: the first scan follows once the loop runs.
  devTimer_ = main_.CreateTimer(kDevTimerMs, [this] { DevTimerTimer(); });
  devTimer_->Restart();
  drainTimer_ = main_.CreateTimer(kDrainEveryMs, [this] { DrainWorkers(); });
}

TController::~TController() = default;

void TController::SetLogFolder(std::filesystem::path folder) {
  logFolder_ = std::move(folder);
}

// ---------------------------------------------------------------- log

void TController::TMainLog::LogDevice(TLogKind kind, int32_t device, const std::string& text) {
  // Lines the workers queued before this one come first.
  owner_.DrainWorkers();
  owner_.WriteLine(kind, device, text);
  owner_.view_.LogLinesDone();
}

bool TController::LogFileOn() const {
  return options_.WriteLogToFile && !logFolder_.empty();
}

std::string TController::ShowLine(TLogKind kind, int32_t device, const std::string& text) {
  std::string line = DeviceColumn(CurrentLanguage.load(), device) + text;
  view_.AppendDeviceLogLine(NormaliseKind(kind), device, kind == lkDetail, line);
  return line;
}

void TController::WriteLine(TLogKind kind, int32_t device, const std::string& text) {
  const std::string line = ShowLine(kind, device, text);
  if (LogFileOn()) TDailyLog(logFolder_).Write(line);
}

void TController::DrainWorkers() {
  lastDrainMs_ = clock_.NowMs();
  workerQueue_.Take(drainedLines_, drainedProgress_);
  // The drained lines go to the daily file in one append, not one open and close each.
  std::vector<std::string> fileLines;
  for (const TWorkerQueue::TLine& l : drainedLines_) {
    std::string line = ShowLine(l.Kind, l.Device, l.Text);
    if (LogFileOn()) fileLines.push_back(std::move(line));
  }
  if (!fileLines.empty()) TDailyLog(logFolder_).Write(fileLines);
  if (!drainedLines_.empty()) view_.LogLinesDone();
  drainedLines_.clear();
  for (const auto& [entry, percent] : drainedProgress_) {
    for (auto& e : DevList) {
      if (e.get() == entry) {
        if (IDevicePanel* panel = PanelOf(*e)) panel->SetProgress(percent);
      }
    }
  }
  drainedProgress_.clear();
}

void TController::PostDrain() {
  main_.Post([this] {
    if (clock_.NowMs() - lastDrainMs_ >= kDrainEveryMs || workerQueue_.Crowded()) {
      DrainWorkers();
    } else if (!drainTimer_->IsActive()) {
      drainTimer_->Restart();
    }
  });
}

void TController::SyncLog(TLogKind kind, int32_t device, const std::string& text) {
  if (workerQueue_.PushLine(kind, device, text)) PostDrain();
}

bool TController::SyncLoadFirmware(TBlockList& blocks, TFirmwareVersion& record,
                                   std::string& error) {
  // Only the settings and the outcome cross to the main thread: reading, parsing and hashing the
  // image stay on the worker, so that many updates starting at once do not hold up the window.
  TImageChoice choice;
  main_.RunSync([&] { choice = ChosenImage(); });
  TWorkerLog log(*this);
  std::string sha256;
  bool ok = false;
  try {
    ok = LoadChosenImage(choice, blocks, record, log, sha256);
  } catch (const TBlockTooBig& e) {
    FreeBlocks(blocks);
    error = e.what();
    return false;
  }
  if (!ok) return false;
  bool announce = false;
  main_.RunSync([&] { announce = TakeLoaded(choice, record, sha256); });
  if (announce) AnnounceImage(choice, record, log);
  return true;
}

void TController::SyncProgress(const TDevEntry& entry, int percent) {
  if (workerQueue_.SetProgress(&entry, percent)) PostDrain();
}

// ---------------------------------------------------------------- drivers and scans

TDriverState TController::BindLibraries() {
  TDriverState state{devices_.BindFtdi(), devices_.BindUsb()};
  if (state.Ftdi || state.Usb) {
    if (!state.Ftdi) log_.LogFormat(lkError, msFtdiDriverMissing);
    // Information only: stations that work through FTDI or COM alone never install it.
    if (!state.Usb) log_.LogFormat(lkNormal, msUsbDriverMissing);
  }
  return state;
}

void TController::RestartDevTimer() {
  devTimer_->Stop();
  devTimer_->Restart();
}

void TController::DevTimerTimer() {
  devTimer_->Stop();
  StartScan();
}

void TController::DeviceChange(bool devNodesChanged) {
  if (!options_.NeedComPort && devNodesChanged) RestartDevTimer();
}

void TController::StartScan() {
  if (closing_) return;
  if (ActiveReadVersion != nullptr) {
    // A device change while a scan runs: one more scan follows this one.
    rescanPending_ = true;
    return;
  }
  auto thread = std::make_unique<TReadVersion>(
      *this, devices_, options_, clock_, DevList, DeviceLock,
      [](TDevEntry& entry) { entry.WriteThread->RequestTerminate(); });
  ActiveReadVersion = thread.get();
  TReadVersion* raw = thread.release();
  raw->Start(
      [this, raw] { main_.Post([this, raw] { ScanDone(std::unique_ptr<TReadVersion>(raw)); }); });
}

void TController::ScanDone(std::unique_ptr<TReadVersion> thread) {
  thread->Join();
  DrainWorkers();
  if (thread->ErrorCode != 0) {
    log_.LogFormat(lkError, msScanError, thread->ElapsedMs, thread->ErrorCode,
                   thread->LastResponse);
    ActiveReadVersion = nullptr;
    if (ScanFinished) ScanFinished(thread->ErrorCode);
    RescanIfPending();
    CloseWhenIdle();
    return;
  }
  if (ScanListed) ScanListed(thread->Listed, thread->Unlisted);
  // A device that failed is reported with its own code; the others are taken over.
  for (const TReadVersion::TDeviceError& failed : thread->DeviceErrors) {
    log_.LogDeviceFormat(lkError, failed.SerialNumber, msScanError, thread->ElapsedMs,
                         failed.ErrorCode, thread->LastResponse);
    if (IdentificationFailed) IdentificationFailed(failed.SerialNumber, failed.ErrorCode);
  }
  {
    std::lock_guard lock(DeviceLock);
    for (auto it = DevList.begin(); it != DevList.end();) {
      TDevEntry& entry = **it;
      if (entry.Removed && entry.WriteThread == nullptr) {
        log_.LogDeviceFormat(lkNormal, entry.SerialNumber, msDeviceDisconnected);
        if (entry.Phase == upFailed) failedAndGone_.insert(entry.SerialNumber);
        it = DropRecord(it);
      } else {
        ++it;
      }
    }
  }
  registering_ = std::move(thread);
  registered_ = 0;
  if (registering_->NewDevices.size() > 1) view_.PanelsArriving(true);
  RegisterNext();
}

void TController::RegisterNext() {
  TDevList& fresh = registering_->NewDevices;
  if (registered_ < fresh.size()) {
    Register(fresh[registered_++]);
    // One device a turn, so that the window stays responsive however many devices a scan brings.
    main_.PostAfterInput([this] { RegisterNext(); });
    return;
  }
  if (fresh.size() > 1) view_.PanelsArriving(false);
  registering_.reset();
  UpdateDevPanelHeight();
  devices_.CloseComIfIdle();
  ActiveReadVersion = nullptr;
  if (ScanFinished) ScanFinished(soNone);
  RescanIfPending();
  CloseWhenIdle();
}

void TController::Register(std::unique_ptr<TDevEntry>& fresh) {
  TDevEntry& entry = *fresh;
  const bool waiting = !entry.BootMode && entry.LoaderStarted;  // for its bootloader
  // A device identified afresh takes its registered record's place, panel and all, in this turn.
  size_t position = DevList.size();
  auto known = std::find_if(DevList.begin(), DevList.end(), [&](const auto& e) {
    return e->Reidentify && !e->Removed && e->SerialNumber == entry.SerialNumber;
  });
  if (known != DevList.end()) {
    const bool knownWaiting = !(*known)->BootMode && (*known)->LoaderStarted;
    // Still in its application after the start command, or being updated again: it stays.
    if ((*known)->WriteThread != nullptr || (knownWaiting && waiting)) {
      fresh.reset();
      return;
    }
    // Sent to its bootloader, it went away and is back.
    if (!(*known)->BootMode && (*known)->LoaderStartSent) {
      log_.LogDeviceFormat(lkNormal, entry.SerialNumber, msDeviceDisconnected);
    }
    position = static_cast<size_t>(known - DevList.begin());
  }
  log_.LogDeviceFormat(lkNormal, entry.SerialNumber, msDeviceConnected);
  // A USB device sent the start command re-enumerates into its bootloader under the same serial,
  // also when its answer was lost: the next pass that lists it identifies it afresh, however its
  // coming back falls between the passes. The COM port's device does not re-enumerate; it is
  // identified afresh only after a change during the scan.
  entry.Reidentify =
      !entry.BootMode && entry.LoaderStartSent && (rescanPending_ || entry.ChannelKind != ckCom);
  {
    std::lock_guard lock(DeviceLock);
    if (position < DevList.size()) {
      panels_.erase(DevList[position].get());
      DevList[position] = std::move(fresh);  // the old record and its panel go
    } else {
      DevList.push_back(std::move(fresh));
    }
  }
  failedAndGone_.erase(entry.SerialNumber);  // back, with a panel of its own
  CreatePanel(entry, position);
  PushSummary();
  PanelOf(entry)->SetButtonEnabled(entry.BootMode);
  log_.LogDeviceFormat(lkNormal, entry.SerialNumber, msFirmwareVersion,
                       entry.FirmwareVersion.VersionText());
  if (entry.BootMode) {
    // Named in the window too: several devices found at once cannot be told apart otherwise.
    log_.LogDeviceFormat(lkNormal, entry.SerialNumber, msBootloaderVersion,
                         entry.BootloaderVersion.VersionText());
  }
  log_.LogDeviceFormat(lkNormal, entry.SerialNumber, msProcessorId, entry.ProcessorId);
  log_.LogDeviceFormat(lkNormal, entry.SerialNumber,
                       entry.BootMode ? msModeBootloader : msModeApplication);
  if (waiting) PanelOf(entry)->SetLoaderStarted();
  const bool autoStart =
      entry.BootMode && options_.AutoWrite && (!AutoWriteFilter || AutoWriteFilter(entry));
  if (DeviceRegistered) DeviceRegistered(entry);
  // The automatic click starts the update as the button would, right after the device's own
  // lines and outside DeviceLock.
  if (autoStart) UpdateButtonClick(PanelOf(entry));
}

void TController::RescanIfPending() {
  if (!rescanPending_) return;
  rescanPending_ = false;
  RestartDevTimer();
}

void TController::updateDevicesClick() {
  {
    std::lock_guard lock(DeviceLock);
    // A record whose update still runs stays, with its panel, and is identified afresh once the
    // update ended: the update is not cut off half-way.
    for (auto it = DevList.begin(); it != DevList.end();) {
      if ((*it)->WriteThread != nullptr) {
        (*it)->Reidentify = true;
        ++it;
      } else {
        it = DropRecord(it);
      }
    }
  }
  failedAndGone_.clear();
  UpdateDevPanelHeight();
  RestartDevTimer();
}

void TController::ForgetDevice(const TDevEntry& entry) {
  if (entry.WriteThread != nullptr) return;
  {
    std::lock_guard lock(DeviceLock);
    DropRecord(entry);
  }
  UpdateDevPanelHeight();
}

void TController::IdentifyAgain(int32_t serial, bool keepRunning) {
  if (keepRunning) options_.KeepRunning(serial);
  main_.Post([this, serial] {
    for (auto& e : DevList) {
      if (e->SerialNumber == serial) {
        ForgetDevice(*e);
        break;
      }
    }
    RestartDevTimer();
  });
}

// ---------------------------------------------------------------- panels and updates

IDevicePanel* TController::PanelOf(const TDevEntry& entry) const {
  const auto it = panels_.find(&entry);
  return it != panels_.end() ? it->second.get() : nullptr;
}

TDevList::iterator TController::DropRecord(TDevList::iterator it) {
  panels_.erase(it->get());
  return DevList.erase(it);
}

void TController::DropRecord(const TDevEntry& entry) {
  const auto it = FindEntry(DevList, &entry);
  if (it != DevList.end()) DropRecord(it);
}

void TController::CreatePanel(TDevEntry& entry, size_t position) {
  panels_[&entry] = view_.CreatePanel(
      position, std::to_string(entry.SerialNumber), entry.FirmwareVersion.VersionText(),
      entry.BootMode ? entry.BootloaderVersion.VersionText() : std::string(),
      [this, &entry] { UpdateButtonClick(PanelOf(entry)); });
}

void TController::SetDeviceStatus(TDevEntry& entry, const std::string& text, TLogKind kind) {
  if (IDevicePanel* panel = PanelOf(entry)) panel->SetStatus(text, kind);
}

void TController::SetPhase(TDevEntry& entry, TUpdatePhase phase) {
  entry.Phase = phase;
  PushSummary();
}

void TController::UpdateDevPanelHeight() {
  view_.SetDevPanelMinHeight(DevList.empty() ? kDevPanelMinHeight
                                             : kPanelPitch * static_cast<int>(DevList.size()));
  PushSummary();
}

void TController::PushSummary() {
  TDeviceSummary summary;
  for (const auto& e : DevList) {
    if (PanelOf(*e) == nullptr) continue;
    ++summary.Panels;
    if (e->Phase == upUpdating) ++summary.Updating;
    if (e->Phase == upDone) ++summary.Done;
    if (e->Phase == upFailed) ++summary.Failed;
  }
  summary.Failed += static_cast<int>(failedAndGone_.size());
  summary.FailedAndGone.assign(failedAndGone_.begin(), failedAndGone_.end());
  if (summary == summary_) return;
  summary_ = summary;
  view_.ShowSummary(summary_);
}

void TController::UpdateButtonClick(const IDevicePanel* sender) {
  auto it = std::find_if(DevList.begin(), DevList.end(),
                         [&](const auto& e) { return sender != nullptr && PanelOf(*e) == sender; });
  if (it == DevList.end()) {
    log_.LogFormat(lkError, msDeviceObjectNotFound);
    return;
  }
  TDevEntry& entry = **it;
  if (entry.BootMode && entry.WriteThread == nullptr && !entry.Removed) StartUpdate(entry);
}

void TController::StartUpdate(TDevEntry& entry) {
  // Once a close is asked for no update starts, except for the devices of the scan being taken
  // over when the close is the automatic one after a success: a scan's devices all start.
  if (closing_ && !(registering_ && ExitCode == weAutoClosed)) return;
  auto thread = std::make_unique<TWriteThread>(*this, devices_, options_, clock_, entry);
  TWriteThread* raw = thread.get();
  {
    std::lock_guard lock(DeviceLock);
    entry.WriteThread = raw;
  }
  writeThreads_.push_back(std::move(thread));
  raw->Start([this, raw] { main_.Post([this, raw] { UpdateDone(raw); }); });
  PanelOf(entry)->SetButtonEnabled(false);
  SetPhase(entry, upUpdating);
  log_.LogDeviceFormat(lkNormal, entry.SerialNumber, msUpdateStarting);
  SetDeviceStatus(entry, Msg(msUpdateRunning), lkSuccess);
}

void TController::UpdateDone(TWriteThread* thread) {
  thread->Join();
  DrainWorkers();
  TDevEntry& entry = thread->Device;
  const int32_t serial = entry.SerialNumber;
  std::string status;
  if (thread->ErrorCode != 0) {
    if (thread->LastResponse == rcLocked) {
      status = Msg(msDeviceLocked);
      SetDeviceStatus(entry, status, lkError);
      log_.LogDeviceFormat(lkError, serial, msSettingsProtected);
    } else if (thread->ErrorCode == ueNotCompatible) {
      status = Msg(msImageNotCompatible);
      SetDeviceStatus(entry, status, lkError);
      log_.LogDeviceFormat(lkError, serial, msDeviceNotCompatible);
    } else {
      if (thread->ErrorCode == ueProcessorIdNotRead) {
        status = Msg(msProcessorIdNotRead);
      } else if (thread->ErrorCode == ueProtectedSectors) {
        status = ProtectedSectorsText(thread->ProtectedSectors);
      } else {
        status = MsgF(msUpdateErrorShort, thread->ErrorCode);
      }
      SetDeviceStatus(entry, status, lkError);
      log_.LogDeviceFormat(lkError, serial, msUpdateError, thread->ElapsedMs, thread->ErrorCode,
                           thread->LastResponse);
    }
  } else {
    status = Msg(msUpdateSucceeded);
    SetDeviceStatus(entry, status, lkSuccess);
    log_.LogDeviceFormat(lkNormal, serial, msUpdateSucceededTimed, thread->ElapsedMs);
  }
  if (LogFileOn()) ReportUpdate(*thread, status);
  if (UpdateFinished) UpdateFinished(entry, *thread);
  const bool autoClose = (AutoCloseSwitch || options_.AutoClose) && thread->Succeeded;
  bool removed = false;
  bool reidentify = false;
  {
    // A running scan's reconciliation reads WriteThread under this lock.
    std::lock_guard lock(DeviceLock);
    entry.WriteThread = nullptr;
    entry.Phase = thread->Succeeded ? upDone : upFailed;
    if (IDevicePanel* panel = PanelOf(entry)) panel->SetButtonEnabled(true);
    if (entry.Removed && entry.ListedAgain) {
      // A pass missed the device and a later one listed it again while it updated: it is still
      // there, so it is identified afresh rather than reported gone.
      entry.Removed = false;
      entry.ListedAgain = false;
      entry.Reidentify = true;
    }
    reidentify = entry.Reidentify;
    if (entry.Removed) {
      removed = true;
      log_.LogDeviceFormat(lkNormal, serial, msDeviceDisconnected);
      if (entry.Phase == upFailed) failedAndGone_.insert(serial);
      DropRecord(entry);
    }
    writeThreads_.remove_if([&](const auto& t) { return t.get() == thread; });
  }
  if (removed) UpdateDevPanelHeight();
  PushSummary();
  if (reidentify) RestartDevTimer();
  if (autoClose) {
    // Other updates still writing are waited for, not cut off: the window closes once they end.
    ExitCode = weAutoClosed;
    closing_ = true;
  }
  CloseWhenIdle();
}

void TController::ReportUpdate(const TWriteThread& thread, const std::string& resultText) {
  const TDevEntry& entry = thread.Device;
  const TReportLine line = DeviceReportLine(
      entry.SerialNumber, ReportedDevice(entry), loaded_,
      {.Code = thread.ErrorCode, .Text = resultText, .Seconds = thread.ElapsedMs / 1000.0});
  std::error_code ec;
  std::filesystem::create_directories(logFolder_, ec);
  const std::string path = Utf8FromPath(logFolder_ / kReportFileName);
  std::string error;
  if (!AppendReportLine(path, line, error)) {
    log_.LogDevice(lkError, entry.SerialNumber,
                   fmt::sprintf(kReportLineLost[CurrentLanguage.load() == 0 ? 0 : 1], path, error));
  }
}

// ---------------------------------------------------------------- image source

TImageChoice TController::ChosenImage() const {
  TImageChoice choice;
  choice.External = ExternalFirmware;
  choice.Path = FirmwareFile;
  if (PinnedImage) choice.Pinned = &*PinnedImage;
  choice.WantDigest = LogFileOn();  // only the report needs it
  return choice;
}

bool TController::TakeLoaded(const TImageChoice& choice, const TFirmwareVersion& record,
                             const std::string& sha256) {
  LoadedFromResource = !choice.External;
  if (choice.WantDigest) {
    loaded_ = {.Path = choice.External ? choice.Path : std::string(),
               .Sha256 = sha256,
               .Version = record.VersionText()};
  }
  view_.SetImageLabels(record.VersionText(), record.DateText());
  // Without a window the same image loaded for the next device is not announced again.
  if (options_.Unattended && imageLogged_) return false;
  imageLogged_ = true;
  return true;
}

void TController::AnnounceImage(const TImageChoice& choice, const TFirmwareVersion& record,
                                ILog& log) {
  log.LogText(lkNormal, choice.External ? Msg(msImageFromFile) + choice.Path + "\""
                                        : Msg(msImageFromResources));
  log.LogFormat(lkNormal, msImageVersion, record.VersionText());
  log.LogFormat(lkNormal, msImageBuildDate, record.DateText());
}

bool TController::LoadFirmware(TBlockList& blocks, TFirmwareVersion& record) {
  const TImageChoice choice = ChosenImage();
  std::string sha256;
  if (!LoadChosenImage(choice, blocks, record, log_, sha256)) return false;
  if (TakeLoaded(choice, record, sha256)) AnnounceImage(choice, record, log_);
  return true;
}

void TController::btnFwLoadClick() {
  if (options_.NeedComPort) RestartDevTimer();
  TBlockList blocks;
  bool ok = false;
  try {
    ok = LoadFirmware(blocks, ImageVersion);
  } catch (const TBlockTooBig& e) {
    view_.ShowErrorBox(e.what());
    return;
  }
  if (ok && !LoadedFromResource &&
      std::find(RecentFiles.begin(), RecentFiles.end(), FirmwareFile) == RecentFiles.end()) {
    RecentFiles.insert(RecentFiles.begin(), FirmwareFile);
    view_.SetRecentFiles(RecentFiles);
  }
}

void TController::cbExternFirmwareClick(bool checked) {
  ExternalFirmware = checked;
}

// ---------------------------------------------------------------- closing

bool TController::RequestClose() {
  if (ActiveReadVersion == nullptr && writeThreads_.empty()) return true;
  closing_ = true;
  // A user's close stops updates between sectors (they end with error 10); an automatic close
  // waits for them to finish on their own.
  if (ExitCode != weAutoClosed) {
    for (auto& t : writeThreads_) t->RequestTerminate();
  }
  return false;
}

void TController::CloseWhenIdle() {
  if (closing_ && ActiveReadVersion == nullptr && writeThreads_.empty()) view_.CloseWindow();
}

void TController::FormDestroy() {
  devTimer_->Stop();
  drainTimer_->Stop();
  // Workers are normally gone by now (RequestClose waits for them). Should one remain, it is
  // asked to stop and left running detached, with its record kept alive, rather than having
  // its record destroyed under it.
  for (auto& t : writeThreads_) {
    t->RequestTerminate();
    t->Detach();
    (void)t.release();
  }
  writeThreads_.clear();
  if (ActiveReadVersion != nullptr) ActiveReadVersion->Detach();
  std::lock_guard lock(DeviceLock);
  // New devices not taken over yet are closed with the others.
  if (registering_) {
    for (auto& fresh : registering_->NewDevices) {
      if (fresh) DevList.push_back(std::move(fresh));
    }
  }
  for (auto& entry : DevList) devices_.ChannelFor(*entry)->Close();
  for (auto& entry : DevList) {
    if (entry->WriteThread != nullptr) (void)entry.release();
  }
  panels_.clear();
  DevList.clear();
}

}  // namespace vlfw
