#include "device/usb_channel.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"

namespace vlfw {

bool TUsbChannel::Open() {
  if (lib_ == nullptr) return false;
  std::string serial = std::to_string(entry_.SerialNumber);
  vlusb::KS_HANDLE handle = nullptr;
  if (lib_->KS_OpenDevice(static_cast<uint16_t>(entry_.UsbDeviceId), serial.c_str(), &handle) !=
          0 ||
      handle == nullptr) {
    return false;
  }
  entry_.UsbHandle = handle;
  lib_->KS_SetTimeouts(handle, kReadTimeoutMs, kWriteTimeoutMs);
  return true;
}

void TUsbChannel::Close() {
  if (lib_ == nullptr) return;
  if (entry_.UsbHandle != nullptr) lib_->KS_CloseDevice(&entry_.UsbHandle);
  entry_.UsbHandle = nullptr;
}

bool TUsbChannel::Write(const uint8_t* data, uint32_t count, uint32_t& written) {
  if (lib_ == nullptr || entry_.UsbHandle == nullptr) return false;
  uint32_t reported = 0;
  bool ok = lib_->KS_Write(entry_.UsbHandle, data, count, &reported) == 0;
  written = reported;
  return ok;
}

bool TUsbChannel::Send(const uint8_t* data, uint32_t count) {
  uint32_t written = 0;
  return Write(data, count, written) && written == count;
}

uint32_t TUsbChannel::Read(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs) {
  if (lib_ == nullptr || entry_.UsbHandle == nullptr) return 0;
  const uint64_t deadline = clock_.NowMs() + timeoutMs;
  while (clock_.NowMs() <= deadline) {
    uint32_t received = 0;
    lib_->KS_ReadNotTimeOut(entry_.UsbHandle, buffer, capacity, &received);
    if (received != 0) return std::min(received, capacity);
    clock_.SleepMs(kPollPauseMs);
  }
  return 0;
}

void TUsbChannel::Drain(uint32_t quietMs) {
  if (lib_ == nullptr || entry_.UsbHandle == nullptr) return;
  uint8_t discarded[512];
  uint64_t lastByteMs = clock_.NowMs();
  for (uint32_t total = 0; total < kDrainLimit;) {
    uint32_t received = 0;
    lib_->KS_ReadNotTimeOut(entry_.UsbHandle, discarded, sizeof discarded, &received);
    if (received > 0) {
      total += std::min<uint32_t>(received, sizeof discarded);
      lastByteMs = clock_.NowMs();
    } else if (clock_.NowMs() - lastByteMs >= quietMs) {
      return;
    } else {
      clock_.SleepMs(kPollPauseMs);
    }
  }
}

}  // namespace vlfw
