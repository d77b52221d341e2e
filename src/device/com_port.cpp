/*
 * Shares the one serial port among threads by ownership: OpenFor blocks on released_ until no
 * thread owns the port, and CloseFor clears the owner and wakes one waiter. Every I/O call first
 * checks ownership. Writes wrap the payload in an envelope unless raw, and reads gather bytes
 * until they hold one valid envelope.
 */
#include "device/com_port.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "device/options.h"
#include "platform/clock.h"
#include "protocol/envelope.h"

namespace vlfw {

bool TComPort::OpenFor(TOwner owner) {
  std::unique_lock lock(mutex_);
  // Re-entry by the current owner does not wait, which would otherwise deadlock the thread on
  // itself.
  if (owner_ == owner) return port_.IsOpen();
  // Counted only while blocked, for Waiting().
  ++waiting_;
  released_.wait(lock, [&] { return !owner_.has_value(); });
  --waiting_;
  if (!port_.Open(options_.ComPort())) {
    // The owner stays empty, so the next waiter may attempt its own open.
    released_.notify_one();  // let the next waiter try
    return false;
  }
  owner_ = owner;
  return true;
}

TOpenError TComPort::OpenError() const {
  std::lock_guard lock(mutex_);
  return port_.LastOpenError();
}

void TComPort::CloseFor(TOwner owner) {
  std::lock_guard lock(mutex_);
  // Closes from non-owners are ignored, so a stray Close cannot take the port from another thread.
  if (owner_ != owner) return;
  port_.Close();
  owner_.reset();
  released_.notify_one();
}

void TComPort::CloseIfIdle() {
  std::lock_guard lock(mutex_);
  // Skips a port that some thread owns.
  if (!owner_) port_.Close();
}

bool TComPort::IsOpen() const {
  std::lock_guard lock(mutex_);
  return port_.IsOpen();
}

int TComPort::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool TComPort::IsOwner(TOwner owner) const {
  std::lock_guard lock(mutex_);
  return owner_ == owner && port_.IsOpen();
}

bool TComPort::WriteFor(TOwner owner, const uint8_t* data, uint32_t count, uint32_t& written,
                        bool raw) {
  // Checked before ownership, so an oversized buffer fails and leaves `written` untouched.
  if (count > (raw ? kBufferSize : kEnvelopeMaxPayload)) return false;
  if (!IsOwner(owner)) return false;
  std::array<uint8_t, kBufferSize> bytes{};
  size_t length = count;
  size_t overhead = 0;
  if (raw) {
    if (count > 0) std::memcpy(bytes.data(), data, count);
  } else {
    auto envelope = WrapEnvelope(kEnvData, data, count);
    if (!envelope) return false;
    bytes = envelope->Bytes;
    length = envelope->Length;
    // Subtracted from the bytes sent so the caller sees payload bytes, e.g. a 90-byte payload
    // reports 90.
    overhead = kEnvelopeOverhead;
  }
  // Only the owner does I/O, and only the owner closes, so the port stays open meanwhile.
  if (port_.Write(bytes.data(), length) != length) {
    written = 0;
    return false;
  }
  written = static_cast<uint32_t>(length - overhead);
  return true;
}

bool TComPort::SendFor(TOwner owner, const uint8_t* data, uint32_t count) {
  uint32_t sent = 0;
  // A do-while, so a zero count still sends one empty envelope. Example: 200 bytes go out as 90,
  // 90 and 20.
  do {
    uint32_t piece = std::min<uint32_t>(count - sent, kEnvelopeMaxPayload);
    uint32_t written = 0;
    if (!WriteFor(owner, data + sent, piece, written, false) || written != piece) return false;
    sent += piece;
  } while (sent < count);
  return true;
}

void TComPort::DrainFor(TOwner owner, uint32_t quietMs) {
  if (!IsOwner(owner)) return;
  std::array<uint8_t, kBufferSize> discarded;
  uint64_t lastByteMs = clock_.NowMs();
  // Stops after kDrainLimit bytes even if the device keeps sending, so the loop cannot run
  // forever.
  for (uint32_t total = 0; total < kDrainLimit;) {
    const size_t n = port_.ReadWaiting(discarded.data(), discarded.size());
    if (n > 0) {
      total += static_cast<uint32_t>(n);
      lastByteMs = clock_.NowMs();
    } else if (clock_.NowMs() - lastByteMs >= quietMs) {
      return;
    } else {
      clock_.SleepMs(1);
    }
  }
}

uint32_t TComPort::ReadFor(TOwner owner, uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs,
                           bool raw) {
  if (!IsOwner(owner)) return 0;
  std::array<uint8_t, kBufferSize> held{};
  size_t count = 0;
  // The deadline is fixed once, so each pass inside the loop shares one time budget.
  const uint64_t deadline = clock_.NowMs() + timeoutMs;
  while (clock_.NowMs() <= deadline) {
    if (count == held.size()) {
      // Full without a valid envelope: nothing more is read; wait out the time-out at the pace
      // of the port's own read time-out instead of spinning.
      clock_.SleepMs(TSerialPort::kReadTotalMs);
      continue;
    }
    const size_t room = held.size() - count;
    // Asks for no more than the envelope still needs, so bytes of a following envelope are not
    // pulled into this one.
    count += port_.Read(held.data() + count, EnvelopeBytesToCome(held.data(), count, room));
    auto payloadOffset = CheckEnvelope(held.data(), count);
    if (!payloadOffset) continue;
    // Bytes already waiting behind a whole envelope are still this read's, as they would be in
    // one read of the whole buffer: they leave what is held no valid envelope.
    if (const size_t more = port_.ReadWaiting(held.data() + count, held.size() - count)) {
      count += more;
      payloadOffset = CheckEnvelope(held.data(), count);
      if (!payloadOffset) continue;
    }
    const uint8_t* from = held.data();
    size_t length = count;
    if (!raw) {
      from += *payloadOffset;
      // Drops the two bytes that follow the payload; a shorter buffer yields 0.
      length = count >= *payloadOffset + 2 ? count - *payloadOffset - 2 : 0;
    }
    // Excess payload beyond `capacity` is discarded, not kept for a later read.
    length = std::min<size_t>(length, capacity);
    // An envelope with an empty payload does not end the read; the loop goes on until the
    // deadline.
    if (length > 0) {
      std::memcpy(buffer, from, length);
      return static_cast<uint32_t>(length);
    }
  }
  return 0;
}

}  // namespace vlfw
