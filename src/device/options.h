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

  std::string ComPort() const {
    std::lock_guard lock(comPortMutex_);
    return comPort_;
  }
  void SetComPort(std::string path) {
    std::lock_guard lock(comPortMutex_);
    comPort_ = std::move(path);
  }

 private:
  mutable std::mutex comPortMutex_;  // also guards keepRunning_
  std::string comPort_;  // the text of COMportsComboBox: a device path such as /dev/ttyUSB0
  std::vector<int32_t> keepRunning_;
};

}  // namespace vlfw
