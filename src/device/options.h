#pragma once
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vlfw {

// The check boxes and switches that worker threads read. The window keeps it in step with its
// boxes; vlfw fills it from its options.
struct TOptions {
  std::atomic<bool> AutoWrite{false};               // cbAutoWrite
  std::atomic<bool> StartApp{false};                // cbStartApp
  std::atomic<bool> StartLoader{false};             // cbStartLoader
  std::atomic<bool> DisableFtdi{false};             // cbDisableFTDI
  std::atomic<bool> WriteLogToFile{false};          // cbWritelogToFile
  std::atomic<bool> NeedComPort{false};             // isNeedComPort
  std::atomic<bool> AutoClose{false};               // cbAutoClose
  std::atomic<bool> SkipCompatibilityCheck{false};  // switch dontcheckcpbl

  // Which devices a scan may send to their bootloader (vlfw's `scan` and `--serial`). Written
  // before any worker starts, only read afterwards.
  bool EnterBootloader = true;
  std::vector<int32_t> OnlySerials;  // empty: every device
  // No window (vlfw): every log line that concerns a device names it, and loading the same image
  // again for the next device logs nothing.
  bool Unattended = false;
  // A device in its application that reports this version is left running it (vlfw station
  // --skip-current); empty: none. Written before any worker starts.
  std::string LeaveVersion;
  bool LeavesRunning(const std::string& version) const {
    return !LeaveVersion.empty() && version == LeaveVersion;
  }
  bool MayStartLoader(int32_t serial) const {
    if (!EnterBootloader ||
        (!OnlySerials.empty() &&
         std::find(OnlySerials.begin(), OnlySerials.end(), serial) == OnlySerials.end())) {
      return false;
    }
    std::lock_guard lock(comPortMutex_);
    return std::find(keepRunning_.begin(), keepRunning_.end(), serial) == keepRunning_.end();
  }
  // A device updated and back in its application that a scan only identifies, never sends to its
  // bootloader again (checking the version it reports after the update).
  void KeepRunning(int32_t serial) {
    std::lock_guard lock(comPortMutex_);
    keepRunning_.push_back(serial);
  }
  // Undoes KeepRunning: the device was unplugged, and is new when it comes again.
  void LetStartLoader(int32_t serial) {
    std::lock_guard lock(comPortMutex_);
    std::erase(keepRunning_, serial);
  }
  // A listed device that scans leave unidentified (vlfw station: one that failed every pass,
  // until it is unplugged), so that it stalls none of them.
  void PassOver(int32_t serial, bool passOver) {
    std::lock_guard lock(comPortMutex_);
    std::erase(passedOver_, serial);
    if (passOver) passedOver_.push_back(serial);
  }
  bool PassedOver(int32_t serial) const {
    std::lock_guard lock(comPortMutex_);
    return std::find(passedOver_.begin(), passedOver_.end(), serial) != passedOver_.end();
  }

  std::string ComPort() const {
    std::lock_guard lock(comPortMutex_);
    return comPort_;
  }
  void SetComPort(std::string path) {
    std::lock_guard lock(comPortMutex_);
    comPort_ = std::move(path);
  }

 private:
  mutable std::mutex comPortMutex_;  // also guards keepRunning_ and passedOver_
  std::string comPort_;  // the text of COMportsComboBox: a device path such as /dev/ttyUSB0
  std::vector<int32_t> keepRunning_;
  std::vector<int32_t> passedOver_;
};

}  // namespace vlfw
