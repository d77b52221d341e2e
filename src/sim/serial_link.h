#pragma once
// The virtual tracker behind the COM envelope: request envelopes in, reply envelopes out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/virtual_tracker.h"

namespace vlfw::sim {

inline constexpr size_t kReplyHeader = 12;
inline constexpr size_t kReplyMaxPayload = 86;
inline constexpr uint64_t kStaleEnvelopeMs = 200;  // a partial envelope older than this is noise

struct TRequestEnvelope {
  uint8_t Command = 0;
  std::vector<uint8_t> Payload;
};

// Finds valid request envelopes in a byte stream. Bytes that do not start a valid envelope are
// skipped one at a time, so an envelope behind noise is still found.
class TEnvelopeReader {
 public:
  std::vector<TRequestEnvelope> Push(const uint8_t* data, size_t count, uint64_t nowMs);
  // True when a partial envelope is waiting for bytes.
  bool Pending() const { return !buffer_.empty(); }

 private:
  std::vector<TRequestEnvelope> Scan(bool stale);
  std::vector<uint8_t> buffer_;
  uint64_t lastMs_ = 0;
};

// One reply in envelopes of at most 86 payload bytes: FE, FF FF FF FF, u16 length, byte 7 from
// the reply, bytes 8-11 zero, payload, CRC-16 low byte first. A reply's corrupted byte is
// inverted within the first envelope. An empty reply is one 14-byte envelope.
std::vector<uint8_t> WrapReply(const TSimReply& reply);

// A tracker on a serial line: unwraps the loader's envelopes into the tracker and wraps the
// tracker's replies.
class TSerialDevice {
 public:
  explicit TSerialDevice(TVirtualTracker& tracker) : tracker_(tracker) {}
  void OnBytes(const uint8_t* data, size_t count, uint64_t nowMs);
  // Reply envelopes due by now (garbage, for a babbling device, up to `garbageBytes`).
  std::vector<uint8_t> TakeOutput(uint64_t nowMs, size_t garbageBytes);
  // When something next needs doing without input arriving.
  std::optional<uint64_t> NextWakeMs(uint64_t nowMs) const;

 private:
  TVirtualTracker& tracker_;
  TEnvelopeReader reader_;
  uint64_t lastInputMs_ = 0;
};

}  // namespace vlfw::sim
