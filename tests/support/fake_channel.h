#pragma once
// Scripted stand-ins for the device links: they record what was sent and answer from a script.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.h"
#include "protocol/bytes.h"
#include "protocol/channel.h"
#include "protocol/envelope.h"

namespace vlfw::test {

using TBytes = std::vector<uint8_t>;

// A reply frame: the five header fields, a zero checksum and `payload`.
inline TBytes ReplyFrame(uint16_t length, uint16_t headerSize, uint16_t code, uint16_t sector = 10,
                         uint32_t address = 0, const TBytes& payload = {}) {
  TBytes b(14);
  PutU16(b.data(), length);
  PutU16(b.data() + 2, headerSize);
  PutU16(b.data() + 4, code);
  PutU16(b.data() + 6, sector);
  PutU32(b.data() + 8, address);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

inline TBytes TextBytes(std::string_view text) {
  return TBytes(text.begin(), text.end());
}

inline TBytes Prefix(TBytes bytes, size_t count) {
  bytes.resize(count);
  return bytes;
}

// `body` with its length field (bytes 5, 6) set and a correct CRC appended.
inline TBytes SealEnvelope(TBytes body) {
  PutU16(body.data() + 5, static_cast<uint16_t>(body.size() + 2));
  const uint16_t crc = Crc16Ccitt(body.data(), body.size());
  body.push_back(static_cast<uint8_t>(crc));
  body.push_back(static_cast<uint8_t>(crc >> 8));
  return body;
}

// One step of a script: the bytes a read delivers, optionally a count that the channel claims
// instead of the true one, and bytes that arrive only after the read returned (a late reply, or
// the rest of a split one): they wait in the channel until a drain or the next read takes them.
struct TScriptedReply {
  TBytes Bytes;
  std::optional<uint32_t> ClaimedCount;
  TBytes After;

  TScriptedReply() = default;
  TScriptedReply(TBytes bytes) : Bytes(std::move(bytes)) {}  // NOLINT: implicit on purpose
  TScriptedReply(TBytes bytes, uint32_t claimed) : Bytes(std::move(bytes)), ClaimedCount(claimed) {}
};

inline TScriptedReply Silence() {
  return {};
}

// A read that delivers `now`, after which `after` arrives.
inline TScriptedReply ThenLate(TBytes now, TBytes after) {
  TScriptedReply reply(std::move(now));
  reply.After = std::move(after);
  return reply;
}

struct TReadCall {
  uint32_t Capacity;
  uint32_t TimeoutMs;
  bool BufferZeroed;  // the first `Capacity` bytes were 0 on entry
};

class TFakeChannel : public IChannel {
 public:
  std::deque<TScriptedReply> Replies;  // one per Read; an empty script is silence
  std::deque<bool> SendResults;        // one per Send; an empty list means success
  std::vector<TBytes> Sent;            // every frame handed to Send, whether it succeeded
  std::vector<TReadCall> Reads;
  // Bytes received and not yet read: a read delivers them before its scripted step, as a real
  // channel would; a drain drops them.
  TBytes Waiting;
  std::vector<uint32_t> Drains;  // the quiet time of each drain, in order

  void Script(std::initializer_list<TScriptedReply> replies) {
    Replies.insert(Replies.end(), replies.begin(), replies.end());
  }

  bool Open() override { return true; }
  void Close() override {}
  bool Write(const uint8_t* data, uint32_t count, uint32_t& written) override {
    written = count;
    return Send(data, count);
  }
  bool Send(const uint8_t* data, uint32_t count) override {
    Sent.emplace_back(data, data + count);
    if (SendResults.empty()) return true;
    const bool ok = SendResults.front();
    SendResults.pop_front();
    return ok;
  }
  uint32_t Read(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs) override {
    Reads.push_back({capacity, timeoutMs,
                     std::all_of(buffer, buffer + capacity, [](uint8_t b) { return b == 0; })});
    if (!Waiting.empty()) {
      const size_t count = std::min<size_t>(Waiting.size(), capacity);
      std::memcpy(buffer, Waiting.data(), count);
      Waiting.erase(Waiting.begin(), Waiting.begin() + static_cast<std::ptrdiff_t>(count));
      return static_cast<uint32_t>(count);
    }
    if (Replies.empty()) return 0;
    TScriptedReply reply = std::move(Replies.front());
    Replies.pop_front();
    const size_t count = std::min<size_t>(reply.Bytes.size(), capacity);
    if (count > 0) std::memcpy(buffer, reply.Bytes.data(), count);
    Waiting.insert(Waiting.end(), reply.After.begin(), reply.After.end());
    return reply.ClaimedCount.value_or(static_cast<uint32_t>(count));
  }
  void Drain(uint32_t quietMs) override {
    Drains.push_back(quietMs);
    Waiting.clear();
  }
};

// Raw COM link: records the order of calls.
class TFakeComLink : public IComRawLink {
 public:
  bool OpenResult = true;
  bool WriteResult = true;
  std::optional<uint32_t> WrittenOverride;
  TBytes Reply;  // what the one raw read delivers (empty: silence)
  std::vector<std::string> Calls;
  TBytes Written;
  uint32_t ReadCapacity = 0;
  uint32_t ReadTimeoutMs = 0;

  bool Open() override {
    Calls.push_back("open");
    return OpenResult;
  }
  void Close() override { Calls.push_back("close"); }
  bool WriteRaw(const uint8_t* data, uint32_t count, uint32_t& written) override {
    Calls.push_back("write");
    Written.assign(data, data + count);
    written = WrittenOverride.value_or(WriteResult ? count : 0);
    return WriteResult;
  }
  void Drain(uint32_t) override { Calls.push_back("drain"); }
  uint32_t ReadRaw(uint8_t* buffer, uint32_t capacity, uint32_t timeoutMs) override {
    Calls.push_back("read");
    ReadCapacity = capacity;
    ReadTimeoutMs = timeoutMs;
    const size_t count = std::min<size_t>(Reply.size(), capacity);
    if (count > 0) std::memcpy(buffer, Reply.data(), count);
    return static_cast<uint32_t>(count);
  }
};

struct TLogLine {
  TLogKind Kind;
  int32_t Device;
  std::string Text;
  bool operator==(const TLogLine&) const = default;
};

class TRecordingLog : public ILog {
 public:
  std::vector<TLogLine> Lines;
  void LogDevice(TLogKind kind, int32_t device, const std::string& text) override {
    Lines.push_back({kind, device, text});
  }
};

}  // namespace vlfw::test
