/*
 * Turns a loader's byte stream into request envelopes for a virtual tracker and the tracker's
 * replies back into envelopes. TEnvelopeReader buffers the incoming bytes and scans them for an FE
 * start byte, a plausible u16 length at offset 5 and a valid envelope, skipping one byte at a time
 * otherwise. TSerialDevice sends data envelopes to the tracker as payload bytes and read-serial
 * and start-bootloader as envelope commands, and TakeOutput wraps due replies with WrapReply. A
 * partial envelope that stays incomplete past kStaleEnvelopeMs is dropped as noise, and NextWakeMs
 * reports when that check falls due.
 */
#include "sim/serial_link.h"

#include <algorithm>

#include "protocol/bytes.h"
#include "protocol/envelope.h"
#include "sim/sim_checks.h"

namespace vlfw::sim {

std::vector<TRequestEnvelope> TEnvelopeReader::Push(const uint8_t* data, size_t count,
                                                    uint64_t nowMs) {
  // Staleness is judged against the previous arrival, before lastMs_ moves on: bytes arriving 250
  // ms after the last ones mark what was already buffered as noise.
  const bool stale = !buffer_.empty() && nowMs - lastMs_ > kStaleEnvelopeMs;
  // An empty push, such as a timed poll, leaves the arrival time alone, so polling never keeps a
  // partial envelope fresh.
  if (count != 0) lastMs_ = nowMs;
  buffer_.insert(buffer_.end(), data, data + count);
  auto found = Scan(stale);
  // What is left is at most one partial envelope; more is noise.
  if (buffer_.size() > kEnvelopeMax) {
    // Keeping only the newest kEnvelopeMax bytes bounds the buffer however much noise arrives.
    buffer_.erase(buffer_.begin(), buffer_.end() - static_cast<ptrdiff_t>(kEnvelopeMax));
  }
  return found;
}

std::vector<TRequestEnvelope> TEnvelopeReader::Scan(bool stale) {
  std::vector<TRequestEnvelope> found;
  size_t pos = 0;
  while (pos < buffer_.size()) {
    const uint8_t* p = buffer_.data() + pos;
    const size_t held = buffer_.size() - pos;
    // Any byte that is not FE cannot start an envelope and is dropped.
    if (p[0] != 0xFE) {
      ++pos;
      continue;
    }
    // Seven bytes are needed before the length at offsets 5-6 can be read.
    if (held < 7) {
      if (stale) {
        ++pos;
        continue;
      }
      break;
    }
    // The length counts the whole envelope, from FE to the end of the CRC.
    const size_t length = GetU16(p + 5);
    // Moving on by one byte, not by the length, lets an envelope that starts inside this false one
    // still be found.
    if (length < kEnvelopeOverhead || length > kEnvelopeMax) {
      ++pos;
      continue;
    }
    if (held < length) {
      // Waiting for the rest, unless the line went quiet: then this was no envelope.
      if (stale) {
        ++pos;
        continue;
      }
      break;
    }
    if (!EnvelopeValid(p, length)) {
      ++pos;
      continue;
    }
    // Byte 7 is the command; the payload runs from byte 8 up to the last two bytes.
    found.push_back({p[7], std::vector<uint8_t>(p + 8, p + length - 2)});
    pos += length;
    // After a whole envelope, a partial one that follows is waited for again.
    stale = false;
  }
  // Consumed and skipped bytes go; after a break, the partial envelope stays at the front for the
  // next push.
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(pos));
  return found;
}

std::vector<uint8_t> WrapReply(const TSimReply& reply) {
  std::vector<uint8_t> out;
  size_t offset = 0;
  bool first = true;
  // A do-while loop gives an empty reply one envelope. For example, 200 bytes give payloads of 86,
  // 86 and 28, with lengths 100, 100 and 42.
  do {
    const size_t n = std::min(kReplyMaxPayload, reply.Bytes.size() - offset);
    const size_t length = kReplyHeader + n + 2;
    const size_t start = out.size();
    // Resizing fills with zeros, which leaves bytes 8-11 zero.
    out.resize(start + length, 0);
    uint8_t* e = out.data() + start;
    e[0] = 0xFE;
    std::fill_n(e + 1, 4, uint8_t{0xFF});
    PutU16(e + 5, static_cast<uint16_t>(length));
    e[7] = reply.EnvelopeCommand;
    std::copy_n(reply.Bytes.data() + offset, n, e + kReplyHeader);
    PutU16(e + kReplyHeader + n, EnvelopeCrc(e, kReplyHeader + n));
    // CorruptAt is taken modulo the first envelope's length, so any non-negative index lands
    // inside it. The byte is inverted after the CRC is written.
    if (first && reply.CorruptAt >= 0) e[static_cast<size_t>(reply.CorruptAt) % length] ^= 0xFF;
    offset += n;
    first = false;
  } while (offset < reply.Bytes.size());
  return out;
}

void TSerialDevice::OnBytes(const uint8_t* data, size_t count, uint64_t nowMs) {
  // The tracker is advanced first, so the presence checks below reflect the current time.
  tracker_.Advance(nowMs);
  // Only real bytes count as input; NextWakeMs measures the stale limit from this time.
  if (count != 0) lastInputMs_ = nowMs;
  for (const auto& envelope : reader_.Push(data, count, nowMs)) {
    if (!tracker_.Present()) continue;  // resetting or away: nobody listens
    // Envelope commands other than these three are ignored.
    if (envelope.Command == kEnvData) {
      tracker_.Receive(envelope.Payload.data(), envelope.Payload.size(), nowMs);
    } else if (envelope.Command == kEnvReadSerial || envelope.Command == kEnvStartBootloader) {
      tracker_.ReceiveEnvelope(envelope.Command, nowMs);
    }
  }
}

std::vector<uint8_t> TSerialDevice::TakeOutput(uint64_t nowMs, size_t garbageBytes) {
  tracker_.Advance(nowMs);
  std::vector<uint8_t> out;
  // A babbling device sends only garbage, and sends nothing while it is off the bus.
  if (tracker_.StreamsGarbage()) {
    if (tracker_.Present()) {
      out.resize(garbageBytes);
      tracker_.FillGarbage(out.data(), out.size());
    }
    return out;
  }
  for (const auto& reply : tracker_.TakeReplies(nowMs)) {
    const auto bytes = WrapReply(reply);
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

std::optional<uint64_t> TSerialDevice::NextWakeMs(uint64_t nowMs) const {
  std::optional<uint64_t> wake;
  auto consider = [&wake](std::optional<uint64_t> at) {
    if (at) wake = wake ? std::min(*wake, *at) : *at;
  };
  consider(tracker_.NextDueAfter(nowMs));
  consider(tracker_.NextEventMs());
  // The wake is one ms past the limit because Push treats a partial envelope as stale only once
  // more than kStaleEnvelopeMs have passed. An empty push at that time then drops it.
  if (reader_.Pending()) consider(lastInputMs_ + kStaleEnvelopeMs + 1);
  return wake;
}

}  // namespace vlfw::sim
