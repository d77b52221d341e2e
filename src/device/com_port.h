#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/serial_port.h"
#include "protocol/channel.h"

namespace vlfw {

class IClock;
struct TOptions;

// The program's one COM port (the path is TOptions::ComPort()), carrying the serial envelope.
//
// One owner at a time: the thread that opens the port owns it for a whole group of requests,
// until it closes it. Another thread's open waits until the owner has closed; an open by the
// owner itself just confirms the open port. Only the owner can write, read or close; the end of
// a scan uses CloseIfIdle(), which never closes a port somebody owns. A dispatching channel opens
// and closes for the thread that opened it (see TChannelHub), so it may be closed from anywhere.
//
// Writes: raw up to 100 bytes as they are; otherwise up to 90 bytes as one 0xF0 envelope. Send()
// carries longer buffers as consecutive envelopes of at most 90 payload bytes each. Reads collect
// up to 100 bytes until they hold exactly one valid envelope.
class TComPort final : public IComRawLink {
 public:
  using TOwner = std::thread::id;
  static constexpr uint32_t kBufferSize = 100;

  TComPort(const TOptions& options, IClock& clock) : options_(options), clock_(clock) {}
  TComPort(const TComPort&) = delete;
  TComPort& operator=(const TComPort&) = delete;

  // The raw link for the envelope-only requests, owned by the calling thread.
  bool Open() override { return OpenFor(std::this_thread::get_id()); }
  TOpenError OpenError() const override;
  void Close() override { CloseFor(std::this_thread::get_id()); }
  bool WriteRaw(const uint8_t* data, uint32_t count, uint32_t& written) override {
    return WriteFor(std::this_thread::get_id(), data, count, written, true);
  }
  uint32_t ReadRaw(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs) override {
    return ReadFor(std::this_thread::get_id(), buffer, capacity, timeoutMs, true);
  }
  void Drain(uint32_t quietMs) override { DrainFor(std::this_thread::get_id(), quietMs); }

  // Waits while another owner holds the port; false when the port does not open.
  bool OpenFor(TOwner owner);
  void CloseFor(TOwner owner);
  // Raw: above 100 bytes fails; else above 90 fails. Nothing is sent and `written` is untouched
  // when the bytes do not fit. On success `written` is the payload size; on a short write 0.
  bool WriteFor(TOwner owner, const uint8_t* data, uint32_t count, uint32_t& written, bool raw);
  // Every byte, in envelopes of at most 90 payload bytes (one envelope for 90 bytes or fewer).
  bool SendFor(TOwner owner, const uint8_t* data, uint32_t count);
  // Raw: the whole envelope; else its payload (bytes 12 up to the CRC). At most `capacity` bytes;
  // 0 when no valid envelope with something to deliver came in time.
  uint32_t ReadFor(TOwner owner, uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs, bool raw);
  // As IChannel::Drain: raw bytes, whole envelopes or not.
  void DrainFor(TOwner owner, uint32_t quietMs);

  // For the end of a scan: closes the port only when nobody owns it.
  void CloseIfIdle();
  bool IsOpen() const;
  // Threads waiting in OpenFor (for tests that need to know a waiter has arrived).
  int Waiting() const;

 private:
  bool IsOwner(TOwner owner) const;

  const TOptions& options_;
  IClock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::optional<TOwner> owner_;
  int waiting_ = 0;
  TSerialPort port_;  // opened and closed under mutex_; I/O only by the owner
};

}  // namespace vlfw
