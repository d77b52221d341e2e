#include "control/controller.h"

#include <algorithm>

#include "device/access.h"
#include "device/read_version.h"
#include "firmware/source.h"
#include "log/daily_log.h"
#include "platform/files.h"
#include "update/write_thread.h"

namespace vlfw {

namespace {
constexpr uint32_t kDevTimerMs = 100;
constexpr int kPanelStep = 80;
constexpr int kPanelPitch = 96;
constexpr int kDevPanelMinHeight = 90;
}  // namespace

TController::TController(IMainThread& mainThread, IView& view, TOptions& options,
                         TDeviceAccess& devices, IClock& clock)
    : main_(mainThread), view_(view), options_(options), devices_(devices), clock_(clock) {
  // DevTimer runs from creation: the first scan follows once the loop runs.
  devTimer_ = main_.CreateTimer(kDevTimerMs, [this] { DevTimerTimer(); });
  devTimer_->Restart();
}

TController::~TController() = default;

void TController::SetLogFolder(std::filesystem::path folder) {
  logFolder_ = std::move(folder);
}

// ---------------------------------------------------------------- log

void TController::TMainLog::LogDevice(TLogKind kind, int32_t device, const std::string& text) {
  const std::string line = DeviceColumn(CurrentLanguage.load(), device) + text;
  owner_.view_.AppendLogLine(NormaliseKind(kind), line);
  if (owner_.options_.WriteLogToFile && !owner_.logFolder_.empty()) {
    TDailyLog(owner_.logFolder_).Write(line);
  }
}

void TController::SyncLog(TLogKind kind, int32_t device, const std::string& text) {
  main_.RunSync([&] { log_.LogDevice(kind, device, text); });
}

bool TController::SyncLoadFirmware(TBlockList& blocks, TFirmwareVersion& record,
                                   std::string& error) {
  bool ok = false;
  main_.RunSync([&] {
    try {
      ok = LoadFirmware(blocks, record);
    } catch (const TBlockTooBig& e) {
      FreeBlocks(blocks);
      error = e.what();
    }
  });
  return ok;
}

void TController::SyncProgress(const TDevEntry& entry, int percent) {
  main_.RunSync([&] {
    for (auto& e : DevList) {
      if (e.get() == &entry && e->Panel) e->Panel->SetProgress(percent);
    }
  });
}

// ---------------------------------------------------------------- drivers and scans

TDriverState TController::BindLibraries() {
  TDriverState state{devices_.BindFtdi(), devices_.BindUsb()};
  if (state.Ftdi || state.Usb) {
    if (!state.Ftdi) log_.LogFormat(lkError, 0);
    if (!state.Usb) log_.LogFormat(lkError, 1);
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
  // Devices the last pass told to start their bootloader may have come back during it: this
  // scan identifies them afresh instead of keeping their application-mode records.
  if (!reidentify_.empty()) {
    {
      std::lock_guard lock(DeviceLock);
      for (const TDevEntry* gone : reidentify_) {
        auto it = std::find_if(DevList.begin(), DevList.end(),
                               [&](const auto& e) { return e.get() == gone; });
        if (it != DevList.end() && (*it)->WriteThread == nullptr) DevList.erase(it);
      }
    }
    reidentify_.clear();
    UpdateDevPanelHeight();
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
  if (thread->ErrorCode != 0) {
    log_.LogFormat(lkError, 5, thread->ElapsedMs, thread->ErrorCode, thread->LastResponse);
    ActiveReadVersion = nullptr;
    if (ScanFinished) ScanFinished(thread->ErrorCode);
    RescanIfPending();
    CloseWhenIdle();
    return;
  }
  // A device that failed is reported with its own code; the others are taken over.
  for (const TReadVersion::TDeviceError& failed : thread->DeviceErrors) {
    log_.LogDeviceFormat(lkError, failed.SerialNumber, 5, thread->ElapsedMs, failed.ErrorCode,
                         thread->LastResponse);
  }
  {
    std::lock_guard lock(DeviceLock);
    for (auto it = DevList.begin(); it != DevList.end();) {
      TDevEntry& entry = **it;
      if (entry.Removed && entry.WriteThread == nullptr) {
        log_.LogDeviceFormat(lkNormal, entry.SerialNumber, 6);
        it = DevList.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& fresh : thread->NewDevices) {
    TDevEntry& entry = *fresh;
    log_.LogDeviceFormat(lkNormal, entry.SerialNumber, 7);
    {
      std::lock_guard lock(DeviceLock);
      DevList.push_back(std::move(fresh));
    }
    CreatePanel(entry);
    entry.Panel->SetButtonEnabled(entry.BootMode);
    log_.LogDeviceFormat(lkNormal, entry.SerialNumber, 8, entry.FirmwareVersion.VersionText());
    if (entry.BootMode) log_.LogFormat(lkNormal, 9, entry.BootloaderVersion.VersionText());
    log_.LogDeviceFormat(lkNormal, entry.SerialNumber, 10, entry.ProcessorId);
    log_.LogDeviceFormat(lkNormal, entry.SerialNumber, entry.BootMode ? 12 : 11);
    if (!entry.BootMode && entry.LoaderStarted) {
      SetDeviceStatus(entry, Msg(13), lkSuccess);
      if (rescanPending_) reidentify_.push_back(&entry);
    }
    const bool autoStart =
        entry.BootMode && options_.AutoWrite && (!AutoWriteFilter || AutoWriteFilter(entry));
    if (DeviceRegistered) DeviceRegistered(entry);
    // The automatic click starts the update as the button would, right after the device's own
    // lines and outside DeviceLock.
    if (autoStart) UpdateButtonClick(entry.Panel.get());
  }
  thread->NewDevices.clear();
  UpdateDevPanelHeight();
  devices_.CloseComIfIdle();
  ActiveReadVersion = nullptr;
  if (ScanFinished) ScanFinished(0);
  RescanIfPending();
  CloseWhenIdle();
}

void TController::RescanIfPending() {
  if (!rescanPending_) return;
  rescanPending_ = false;
  RestartDevTimer();
}

void TController::updateDevicesClick() {
  {
    std::lock_guard lock(DeviceLock);
    // A record whose update still runs stays, with its panel, until its UpdateDone removes it:
    // the update is not cut off half-way.
    for (auto it = DevList.begin(); it != DevList.end();) {
      if ((*it)->WriteThread != nullptr) {
        (*it)->Removed = true;
        ++it;
      } else {
        it = DevList.erase(it);
      }
    }
  }
  UpdateDevPanelHeight();
  RestartDevTimer();
}

void TController::ForgetDevice(const TDevEntry& entry) {
  if (entry.WriteThread != nullptr) return;
  {
    std::lock_guard lock(DeviceLock);
    RemoveEntry(DevList, &entry);
  }
  UpdateDevPanelHeight();
}

// ---------------------------------------------------------------- panels and updates

void TController::CreatePanel(TDevEntry& entry) {
  const int top = kPanelStep * static_cast<int>(DevList.size());
  entry.Panel = view_.CreatePanel(
      top, std::to_string(entry.SerialNumber), entry.FirmwareVersion.VersionText(),
      entry.BootMode ? entry.BootloaderVersion.VersionText() : std::string(),
      [this, &entry] { UpdateButtonClick(entry.Panel.get()); });
}

void TController::SetDeviceStatus(TDevEntry& entry, const std::string& text, TLogKind kind) {
  if (entry.Panel) entry.Panel->SetStatus(text, kind);
}

void TController::UpdateDevPanelHeight() {
  view_.SetDevPanelMinHeight(DevList.empty() ? kDevPanelMinHeight
                                             : kPanelPitch * static_cast<int>(DevList.size()));
}

void TController::UpdateButtonClick(const IDevicePanel* sender) {
  auto it = std::find_if(DevList.begin(), DevList.end(), [&](const auto& e) {
    return sender != nullptr && e->Panel.get() == sender;
  });
  if (it == DevList.end()) {
    log_.LogFormat(lkError, 14);
    return;
  }
  TDevEntry& entry = **it;
  if (entry.BootMode && entry.WriteThread == nullptr && !entry.Removed) StartUpdate(entry);
}

void TController::StartUpdate(TDevEntry& entry) {
  if (closing_) return;
  auto thread = std::make_unique<TWriteThread>(*this, devices_, options_, clock_, entry);
  TWriteThread* raw = thread.get();
  {
    std::lock_guard lock(DeviceLock);
    entry.WriteThread = raw;
  }
  writeThreads_.push_back(std::move(thread));
  raw->Start([this, raw] { main_.Post([this, raw] { UpdateDone(raw); }); });
  entry.Panel->SetButtonEnabled(false);
  entry.Panel->SetPhase(TUpdatePhase::kUpdating);
  log_.LogDeviceFormat(lkNormal, entry.SerialNumber, 15);
  SetDeviceStatus(entry, Msg(16), lkSuccess);
}

void TController::UpdateDone(TWriteThread* thread) {
  thread->Join();
  TDevEntry& entry = thread->Device;
  const int32_t serial = entry.SerialNumber;
  if (thread->ErrorCode != 0) {
    if (thread->LastResponse == rcLocked) {
      SetDeviceStatus(entry, Msg(18), lkError);
      log_.LogDeviceFormat(lkError, serial, 21);
    } else if (thread->ErrorCode == ueNotCompatible) {
      SetDeviceStatus(entry, Msg(19), lkError);
      log_.LogDeviceFormat(lkError, serial, 22);
    } else {
      SetDeviceStatus(entry, MsgF(20, thread->ErrorCode), lkError);
      log_.LogDeviceFormat(lkError, serial, 23, thread->ElapsedMs, thread->ErrorCode,
                           thread->LastResponse);
    }
  } else {
    SetDeviceStatus(entry, Msg(24), lkSuccess);
    log_.LogDeviceFormat(lkNormal, serial, 25, thread->ElapsedMs);
  }
  if (UpdateFinished) UpdateFinished(entry, *thread);
  const bool autoClose = (AutoCloseSwitch || options_.AutoClose) && thread->Succeeded;
  bool removed = false;
  bool listedAgain = false;
  {
    // A running scan's reconciliation reads WriteThread under this lock.
    std::lock_guard lock(DeviceLock);
    entry.WriteThread = nullptr;
    if (entry.Panel) {
      entry.Panel->SetButtonEnabled(true);
      entry.Panel->SetPhase(thread->Succeeded ? TUpdatePhase::kDone : TUpdatePhase::kFailed);
    }
    if (entry.Removed) {
      removed = true;
      // A pass listed the device again while it updated ("Update device list" during the
      // update): it is still there, so it is identified afresh rather than reported gone.
      listedAgain = entry.ListedAgain;
      if (!listedAgain) log_.LogDeviceFormat(lkNormal, serial, 6);
      RemoveEntry(DevList, &entry);
    }
    writeThreads_.remove_if([&](const auto& t) { return t.get() == thread; });
  }
  if (removed) UpdateDevPanelHeight();
  if (listedAgain) RestartDevTimer();
  if (autoClose) {
    // Other updates still writing are waited for, not cut off: the window closes once they end.
    ExitCode = 1;
    closing_ = true;
  }
  CloseWhenIdle();
}

// ---------------------------------------------------------------- image source

bool TController::LoadFirmwareFromFile(TBlockList& blocks, TFirmwareVersion& record) {
  if (!ExternalFirmware) return false;
  TImageFile file = ReadImageFile(PathFromUtf8(FirmwareFile));
  if (file.Error == TReadError::kMissing) {
    log_.LogFormat(lkError, 31, FirmwareFile);
    return false;
  }
  if (file.Error != TReadError::kNone) return false;
  LoadedFromResource = false;
  return ParseImage(file.Bytes.data(), file.Bytes.size(), record, blocks, log_);
}

bool TController::LoadFirmwareFromResource(TBlockList& blocks, TFirmwareVersion& record) {
  if (ExternalFirmware) return false;
  const std::span<const uint8_t> image = CarriedImage();
  bool ok = false;
  if (!image.empty()) {
    // ParseImage works on its own copy, so the linked-in bytes stay untouched.
    ok = ParseImage(image.data(), image.size(), record, blocks, log_);
  }
  LoadedFromResource = ok;
  return ok;
}

bool TController::LoadFirmware(TBlockList& blocks, TFirmwareVersion& record) {
  if (!blocks.empty()) FreeBlocks(blocks);
  const bool fromFile = ExternalFirmware;
  const bool ok =
      fromFile ? LoadFirmwareFromFile(blocks, record) : LoadFirmwareFromResource(blocks, record);
  if (!ok) {
    log_.LogFormat(lkError, 30);
    return false;
  }
  view_.SetImageLabels(record.VersionText(), record.DateText());
  log_.LogText(lkNormal, fromFile ? Msg(27) + FirmwareFile + "\"" : Msg(26));
  log_.LogFormat(lkNormal, 28, record.VersionText());
  log_.LogFormat(lkNormal, 29, record.DateText());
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
  if (ExitCode != 1) {
    for (auto& t : writeThreads_) t->RequestTerminate();
  }
  return false;
}

void TController::CloseWhenIdle() {
  if (closing_ && ActiveReadVersion == nullptr && writeThreads_.empty()) view_.CloseWindow();
}

void TController::FormDestroy() {
  devTimer_->Stop();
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
  for (auto& entry : DevList) devices_.ChannelFor(*entry)->Close();
  for (auto& entry : DevList) {
    if (entry->WriteThread != nullptr) (void)entry.release();
  }
  DevList.clear();
}

}  // namespace vlfw
