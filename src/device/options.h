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
  bool MayStartLoader(int32_t serial) const {
    return EnterBootloader &&
           (OnlySerials.empty() ||
            std::find(OnlySerials.begin(), OnlySerials.end(), serial) != OnlySerials.end());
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
  mutable std::mutex comPortMutex_;
  std::string comPort_;  // the text of COMportsComboBox: a device path such as /dev/ttyUSB0
};

}  // namespace vlfw
