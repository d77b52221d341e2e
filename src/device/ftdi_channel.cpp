#include "device/ftdi_channel.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"

namespace vlfw {

bool TFtdiChannel::Open() {
  if (lib_ == nullptr) return false;
  std::string serial = std::to_string(entry_.SerialNumber);
  d2xx::FT_HANDLE handle = nullptr;
  openStatus_ = lib_->FT_OpenEx(serial.data(), d2xx::FT_OPEN_BY_SERIAL_NUMBER, &handle);
  if (openStatus_ != d2xx::FT_OK || handle == nullptr) return false;
  entry_.FtdiHandle = handle;
  lib_->FT_SetTimeouts(handle, kReadTimeoutMs, kWriteTimeoutMs);
  return true;
}

TOpenFailure TFtdiChannel::OpenFailure() const {
  switch (openStatus_) {
    case d2xx::FT_DEVICE_NOT_OPENED:
      return ofInUse;
    case d2xx::FT_DEVICE_NOT_FOUND:
      return ofMissing;
    default:
      return ofOther;
  }
}

void TFtdiChannel::Close() {
  if (lib_ == nullptr) return;
  if (entry_.FtdiHandle != nullptr) {
    lib_->FT_ResetDevice(entry_.FtdiHandle);
    lib_->FT_Close(entry_.FtdiHandle);
  }
  entry_.FtdiHandle = nullptr;
}

bool TFtdiChannel::Write(const uint8_t* data, uint32_t count, uint32_t& written) {
  if (lib_ == nullptr || entry_.FtdiHandle == nullptr) return false;
  d2xx::DWORD reported = 0;
  // D2XX declares the buffer non-const; it only reads it.
  bool ok = lib_->FT_Write(entry_.FtdiHandle, const_cast<uint8_t*>(data), count, &reported) ==
            d2xx::FT_OK;
  written = reported;
  return ok;
}

bool TFtdiChannel::Send(const uint8_t* data, uint32_t count) {
  uint64_t lastWriteUs = 0;
  for (uint32_t sent = 0; sent < count;) {
    if (sent > 0) clock_.SleepUntilUs(lastWriteUs + kPauseUs);
    uint32_t chunk = std::min(kChunk, count - sent);
    uint32_t written = 0;
    if (!Write(data + sent, chunk, written) || written != chunk) return false;
    lastWriteUs = clock_.NowUs();
    sent += chunk;
  }
  return true;
}

uint32_t TFtdiChannel::Read(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs) {
  if (lib_ == nullptr || entry_.FtdiHandle == nullptr) return 0;
  const uint64_t deadline = clock_.NowMs() + timeoutMs;
  for (;;) {
    // One look is taken after the time has run out: a reply that came while this thread was not
    // running (a loaded machine oversleeping a poll) still counts.
    const bool last = clock_.NowMs() > deadline;
    d2xx::DWORD queued = 0, sending = 0, events = 0;
    lib_->FT_GetStatus(entry_.FtdiHandle, &queued, &sending, &events);
    if (queued == 0 && last) return 0;
    if (queued == 0) {
      // Where the backend can tell, the reply's first byte ends the wait at once: its bytes are
      // then taken a pause after it came, not up to a pause later. Only on the real clock, which
      // the backend's wait runs on.
      if (lib_->WaitForBytes != nullptr && &clock_ == &SystemClock()) {
        lib_->WaitForBytes(entry_.FtdiHandle, kPauseUs);
      } else {
        clock_.SleepUntilUs(clock_.NowUs() + kPauseUs);
      }
      continue;
    }
    clock_.SleepUntilUs(clock_.NowUs() + kPauseUs);
    queued = 0;
    lib_->FT_GetStatus(entry_.FtdiHandle, &queued, &sending, &events);
    d2xx::DWORD wanted = std::min<d2xx::DWORD>(queued, capacity);
    d2xx::DWORD got = 0;
    if (lib_->FT_Read(entry_.FtdiHandle, buffer, wanted, &got) != d2xx::FT_OK) return 0;
    return std::min(got, wanted);
  }
}

void TFtdiChannel::Drain(uint32_t quietMs) {
  if (lib_ == nullptr || entry_.FtdiHandle == nullptr) return;
  uint8_t discarded[512];
  uint64_t lastByteMs = clock_.NowMs();
  for (uint32_t total = 0; total < kDrainLimit;) {
    d2xx::DWORD queued = 0, sending = 0, events = 0;
    if (lib_->FT_GetStatus(entry_.FtdiHandle, &queued, &sending, &events) != d2xx::FT_OK) return;
    if (queued == 0) {
      if (clock_.NowMs() - lastByteMs >= quietMs) return;
      clock_.SleepUntilUs(clock_.NowUs() + kPauseUs);
      continue;
    }
    d2xx::DWORD got = 0;
    const d2xx::DWORD wanted = std::min<d2xx::DWORD>(queued, sizeof discarded);
    if (lib_->FT_Read(entry_.FtdiHandle, discarded, wanted, &got) != d2xx::FT_OK || got == 0) {
      return;
    }
    total += std::min(got, wanted);
    lastByteMs = clock_.NowMs();
  }
}

}  // namespace vlfw
