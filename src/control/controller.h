#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "control/image_load.h"
#include "control/report_line.h"
#include "control/view.h"
#include "control/window_exit.h"
#include "control/worker_queue.h"
#include "device/options.h"
#include "device/registry.h"
#include "device/scan_outcome.h"
#include "device/worker_host.h"
#include "firmware/image.h"
#include "platform/clock.h"
#include "platform/main_thread.h"

namespace vlfw {

class IDeviceAccess;
class TReadVersion;
class TWriteThread;

// Which driver libraries are bound after BindLibraries.
struct TDriverState {
  bool Ftdi = false;
  bool Usb = false;
};

// The loader's logic behind the window: registry, scans, updates, image loading, the log and the
// exit code. Plain C++; the window, vlfw and the tests drive it alike.
//
// Threads and locks: everything here runs on the main thread (the thread of `mainThread`),
// except the IWorkerHost calls. Log lines and progress go through a queue the main thread drains
// (before any line of its own, and before a worker's end is handled); a worker's image load asks
// the main thread only for the chosen image and hands back only the outcome (it reads, parses and
// hashes the file itself). The one thing a worker touches besides its own record is the
// registry: a scan's reconciliation walks DevList and reads each record's WriteThread (asking
// that update to stop) under DeviceLock. So the main thread changes DevList's membership or a
// record's WriteThread, and destroys a TWriteThread, only while it holds DeviceLock; it reads
// them without the lock. Under DeviceLock nobody waits for another thread and no worker is
// started.
class TController final : public IWorkerHost {
 public:
  TController(IMainThread& mainThread, IView& view, TOptions& options, IDeviceAccess& devices,
              IClock& clock = SystemClock());
  ~TController() override;
  TController(const TController&) = delete;
  TController& operator=(const TController&) = delete;

  // --- start-up state (set from the command line before the window is shown) ---
  TWindowExit ExitCode = weDefault;
  bool ExternalFirmware = false;
  bool LoadedFromResource = false;
  bool FileFromCommandLine = false;
  bool AutoCloseSwitch = false;
  TFirmwareVersion ImageVersion;
  // The image file's bytes as read once (vlfw, after checking their SHA-256): every load parses
  // these instead of reading the file again, so a file replaced meanwhile is never written.
  std::optional<std::vector<uint8_t>> PinnedImage;

  // The text of the firmware file box and its drop-down list (most recent first).
  std::string FirmwareFile;
  std::vector<std::string> RecentFiles;

  // --- the log (main thread) ---
  ILog& Log() { return log_; }
  // Folder of the daily log files, and of the report file (one JSON line per update, as
  // `vlfw update --report` writes); used while options.WriteLogToFile is set.
  void SetLogFolder(std::filesystem::path folder);

  // --- handlers ---
  // Binds the two driver libraries that are not bound yet; logs message 0 or 1 for a missing one
  // when the other is there. Neither bound: nothing is logged and the caller shows message 2.
  TDriverState BindLibraries();
  void DevTimerTimer();
  void RestartDevTimer();
  // A device-change notification; `devNodesChanged` is the "device nodes changed" event.
  void DeviceChange(bool devNodesChanged);
  void updateDevicesClick();
  void btnFwLoadClick();
  void cbExternFirmwareClick(bool checked);
  // The update button of the panel `sender` was clicked.
  void UpdateButtonClick(const IDevicePanel* sender);
  // The panel of a registered record; null before it has one.
  IDevicePanel* PanelOf(const TDevEntry& entry) const;
  bool LoadFirmware(TBlockList& blocks, TFirmwareVersion& record);

  // Drops a registered record that has no running update, so that the next scan identifies the
  // device afresh (a device re-enumerating into its bootloader between two scans).
  void ForgetDevice(const TDevEntry& entry);
  // Identifies a device again after its update (to read back the version it reports): once the
  // update's end is handled its record is dropped and a scan follows, so it may be called from
  // UpdateFinished. With `keepRunning` a scan that finds it in its application leaves it there
  // instead of sending it to its bootloader (from now on).
  void IdentifyAgain(int32_t serial, bool keepRunning);

  // --- closing ---
  // Asks to close the window. With workers still running it asks running updates to stop,
  // returns false, and closes the window through the view once every worker has ended.
  bool RequestClose();
  // Tear-down after the window closed: closes channels and destroys every record.
  void FormDestroy();
  // A close was asked for (by the user or automatically) and waits for the workers.
  bool Closing() const { return closing_; }
  bool ScanRunning() const { return ActiveReadVersion != nullptr; }
  // The device timer runs: a scan is due (a notification asked for one).
  bool ScanDue() const { return devTimer_->IsActive(); }
  size_t UpdatesRunning() const { return writeThreads_.size(); }

  // --- the registry (DeviceLock guards its membership) ---
  TDevList DevList;
  std::mutex DeviceLock;
  TReadVersion* ActiveReadVersion = nullptr;

  // --- observers for unattended drivers (vlfw, tests); all called on the main thread ---
  // With AutoWrite on, only devices it accepts are updated automatically (unset: all).
  std::function<bool(const TDevEntry&)> AutoWriteFilter;
  // A scan registered this device (after its log lines).
  std::function<void(const TDevEntry&)> DeviceRegistered;
  // A scan listed this device but could not identify it (with the scan's code for it).
  std::function<void(int32_t serial, TScanOutcome outcome)> IdentificationFailed;
  // A scan that listed the devices ended: every serial it listed, known or new (before the
  // records of devices it did not list are dropped), and the channels it could not list.
  std::function<void(const std::vector<int32_t>& serials,
                     const std::vector<TChannelKind>& unlisted)>
      ScanListed;
  // A scan ended (ScanDone ran), with its error code.
  std::function<void(TScanOutcome outcome)> ScanFinished;
  // An update ended (UpdateDone ran), before a Removed record is destroyed.
  std::function<void(const TDevEntry&, const TWriteThread&)> UpdateFinished;

  TOptions& Options() { return options_; }
  IDeviceAccess& Devices() { return devices_; }

  // IWorkerHost
  void SyncLog(TLogKind kind, int32_t device, const std::string& text) override;
  bool SyncLoadFirmware(TBlockList& blocks, TFirmwareVersion& record, std::string& error) override;
  void SyncProgress(const TDevEntry& entry, int percent) override;

 private:
  class TMainLog final : public ILog {
   public:
    explicit TMainLog(TController& owner) : owner_(owner) {}
    void LogDevice(TLogKind kind, int32_t device, const std::string& text) override;

   private:
    TController& owner_;
  };

  // "Write log file" is on and there is a folder for the daily log and the report.
  bool LogFileOn() const;
  // Shows the line with its device column and gives it back as the log file has it.
  std::string ShowLine(TLogKind kind, int32_t device, const std::string& text);
  // Shows the line and writes it to the daily file.
  void WriteLine(TLogKind kind, int32_t device, const std::string& text);
  // Shows what the workers queued: their lines in order, then each panel's latest progress.
  void DrainWorkers();
  void PostDrain();
  void StartScan();
  void ScanDone(std::unique_ptr<TReadVersion> thread);
  // Takes the scan's new devices over, one per event-loop turn, then ends the scan.
  void RegisterNext();
  // Registers one new device: its record, panel and lines, and its automatic update.
  void Register(std::unique_ptr<TDevEntry>& fresh);
  void RescanIfPending();
  void CreatePanel(TDevEntry& entry, size_t position);
  // Every record leaves DevList through these (under DeviceLock), so that its panel goes with it.
  TDevList::iterator DropRecord(TDevList::iterator it);
  void DropRecord(const TDevEntry& entry);
  void StartUpdate(TDevEntry& entry);
  void UpdateDone(TWriteThread* thread);
  // With the log file on: the update's line in the report file beside the daily logs.
  void ReportUpdate(const TWriteThread& thread, const std::string& resultText);
  void SetDeviceStatus(TDevEntry& entry, const std::string& text, TLogKind kind);
  void SetPhase(TDevEntry& entry, TUpdatePhase phase);
  // After panels came or went: the panel area's height and the summary.
  void UpdateDevPanelHeight();
  // Shows the summary over DevList and failedAndGone_, when it changed.
  void PushSummary();
  void CloseWhenIdle();
  // The image the settings name now (main thread).
  TImageChoice ChosenImage() const;
  // Takes a successful load over on the main thread: the image labels, and what the report
  // names. Returns whether its lines are to be logged.
  bool TakeLoaded(const TImageChoice& choice, const TFirmwareVersion& record,
                  const std::string& sha256);
  static void AnnounceImage(const TImageChoice& choice, const TFirmwareVersion& record, ILog& log);

  IMainThread& main_;
  IView& view_;
  TOptions& options_;
  IDeviceAccess& devices_;
  IClock& clock_;
  TMainLog log_{*this};
  TWorkerQueue workerQueue_;
  std::vector<TWorkerQueue::TLine> drainedLines_;
  std::vector<TWorkerQueue::TProgress> drainedProgress_;
  std::filesystem::path logFolder_;
  std::unique_ptr<IOneShotTimer> devTimer_;
  std::unique_ptr<IOneShotTimer> drainTimer_;
  uint64_t lastDrainMs_ = 0;
  std::list<std::unique_ptr<TWriteThread>> writeThreads_;
  bool closing_ = false;
  bool imageLogged_ = false;  // unattended: the image's lines were logged once
  // The image of the last load, for the report file.
  TReportedImage loaded_;
  bool rescanPending_ = false;  // a scan was asked for while one ran
  // Serial numbers of devices whose update failed and that are gone since: counted as failed in
  // the summary until the list is refreshed or the device is registered again.
  std::set<int32_t> failedAndGone_;
  // Each registered record's panel; a record and its panel go together (DropRecord).
  std::map<const TDevEntry*, std::unique_ptr<IDevicePanel>> panels_;
  TDeviceSummary summary_;  // as last shown
  // The ended scan whose new devices are being taken over (it is still ActiveReadVersion), and
  // how many of them are.
  std::unique_ptr<TReadVersion> registering_;
  size_t registered_ = 0;
};

}  // namespace vlfw
