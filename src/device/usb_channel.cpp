/*
 * Drives one device through the USB library handle kept in its entry: Open stores it, Close clears
 * it, and the other calls give failure, zero or nothing while it is null or the library is
 * unbound. Read and Drain poll the library's immediate read with short sleeps, timed by the
 * injected clock.
 */
#include "device/usb_channel.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"

namespace vlfw {

bool TUsbChannel::Open() {
  if (lib_ == nullptr) return false;
  std::string serial = std::to_string(entry_.SerialNumber);
  vlusb::KS_HANDLE handle = nullptr;
  // The device id is cut to 16 bits; on any failure UsbHandle keeps its previous value.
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
  // The library receives the handle's address; the field is nulled afterwards whatever the call
  // did.
  if (entry_.UsbHandle != nullptr) lib_->KS_CloseDevice(&entry_.UsbHandle);
  entry_.UsbHandle = nullptr;
}

bool TUsbChannel::Write(const uint8_t* data, uint32_t count, uint32_t& written) {
  if (lib_ == nullptr || entry_.UsbHandle == nullptr) return false;
  uint32_t reported = 0;
  bool ok = lib_->KS_Write(entry_.UsbHandle, data, count, &reported) == 0;
  // The reported count is passed on even when the call failed.
  written = reported;
  return ok;
}

bool TUsbChannel::Send(const uint8_t* data, uint32_t count) {
  uint32_t written = 0;
  return Write(data, count, written) && written == count;
}

uint32_t TUsbChannel::Read(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs) {
  if (lib_ == nullptr || entry_.UsbHandle == nullptr) return 0;
  // Most replies are there at the first poll, so the clock is read only when one is not.
  uint64_t deadline = 0;
  for (bool first = true;; first = false) {
    uint32_t received = 0;
    lib_->KS_ReadNotTimeOut(entry_.UsbHandle, buffer, capacity, &received);
    // The reported count is capped at the buffer's capacity.
    if (received != 0) return std::min(received, capacity);
    if (first) {
      // The deadline starts only after the first empty poll, so a timeoutMs of 0 still polls a
      // second time one pause later before giving up.
      deadline = clock_.NowMs() + timeoutMs;
    } else if (clock_.NowMs() > deadline) {
      return 0;
    }
    clock_.SleepMs(kPollPauseMs);
  }
}

void TUsbChannel::Drain(uint32_t quietMs) {
  if (lib_ == nullptr || entry_.UsbHandle == nullptr) return;
  uint8_t discarded[512];
  // Quiet is timed from the start or the last byte; a drain that waits for none needs no clock.
  uint64_t lastByteMs = quietMs > 0 ? clock_.NowMs() : 0;
  for (uint32_t total = 0; total < kDrainLimit;) {
    uint32_t received = 0;
    lib_->KS_ReadNotTimeOut(entry_.UsbHandle, discarded, sizeof discarded, &received);
    if (received > 0) {
      total += std::min<uint32_t>(received, sizeof discarded);
      if (quietMs > 0) lastByteMs = clock_.NowMs();
    } else if (quietMs == 0 || clock_.NowMs() - lastByteMs >= quietMs) {
      return;
    } else {
      clock_.SleepMs(kPollPauseMs);
    }
  }
}

}  // namespace vlfw
