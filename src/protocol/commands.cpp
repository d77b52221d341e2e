/*
 * Implements the bootloader command set on an opened IChannel. Most requests go through
 * SendRequest (drain, frame with sector 10, send). Erase and write frames are built here and
 * handed to SectorExchange, which retries up to three times. Every reply is read by ReadReply into
 * a zero-filled 1040-byte buffer. The public functions differ in command code, time-out and how
 * the reply header is judged: a version text is parsed, a processor id is extracted, a sector
 * outcome is recorded, a verdict code is returned, or the reply is read and ignored.
 */
#include "protocol/commands.h"

#include <array>
#include <cstring>

#include "protocol/bytes.h"

namespace vlfw {
namespace {

using TFrameBuffer = std::array<uint8_t, kFrameBufferSize>;

// One read of at most `capacity` bytes into a zero-filled buffer. A channel that claims more
// than it was allowed is not believed: that counts as no reply.
uint32_t ReadReply(IChannel& channel, TFrameBuffer& reply, uint32_t capacity, uint32_t timeoutMs) {
  // Zero-filling makes bytes not received read as 0 in ReadHeader, and leaves a zero byte after
  // any text that was received.
  reply.fill(0);
  const uint32_t count = channel.Read(reply.data(), capacity, timeoutMs);
  // For example, with capacity 14 a claimed count of 20 returns 0, so callers never index past the
  // bytes the channel was allowed to write.
  return count <= capacity ? count : 0;
}

// Builds a non-sector request (sector 10, address 0), drains the channel and sends it. False when
// it could not be framed or the send failed.
bool SendRequest(IChannel& channel, uint16_t code, const uint8_t* payload, size_t payloadLength) {
  // Draining before the send discards leftovers of an earlier exchange, so they cannot be taken as
  // this request's reply.
  channel.Drain(0);
  TFrameBuffer request{};
  const size_t length =
      BuildRequestInto(request.data(), request.size(), code, kNoSector, 0, payload, payloadLength);
  return length != 0 && channel.Send(request.data(), static_cast<uint32_t>(length));
}

// Test of the version and processor-id replies.
bool IsTextReplyAccepted(const TFrameBuffer& reply, uint32_t count) {
  if (count < kFrameHeaderSize) return false;
  const TFrameHeader h = ReadHeader(reply.data());
  // Length must exceed 14, so the header promises at least one byte of text; the received count is
  // not compared with Length.
  return h.HeaderSize == kFrameHeaderSize && h.Code == rcAccepted && h.Length > kFrameHeaderSize;
}

bool ReadVersion(IChannel& channel, uint16_t code, uint32_t timeoutMs, TFirmwareVersion& version) {
  if (!SendRequest(channel, code, nullptr, 0)) return false;
  TFrameBuffer reply;
  const uint32_t count = ReadReply(channel, reply, kReplyCapacity, timeoutMs);
  if (!IsTextReplyAccepted(reply, count)) return false;
  // The buffer is larger than the capacity and zero-filled, so the text always ends in it.
  const auto* text = reinterpret_cast<const char*>(reply.data() + kFrameHeaderSize);
  // The text is the received bytes after the header; for example, a 30-byte reply gives a 16-byte
  // text.
  version.Parse(std::string_view(text, count - kFrameHeaderSize));
  return true;
}

// Sends a prepared erase or write frame up to three times; see TSectorReply.
TSectorReply SectorExchange(IChannel& channel, const uint8_t* frame, size_t length, uint16_t sector,
                            const uint32_t* address, uint32_t timeoutMs) {
  TSectorReply result;
  TFrameBuffer reply;
  // A failed send still uses up an attempt and updates Attempts, with no reply read for it.
  for (int attempt = 1; attempt <= kSectorAttempts; ++attempt) {
    result.Attempts = attempt;
    channel.Drain(0);
    if (!channel.Send(frame, static_cast<uint32_t>(length))) continue;
    const uint32_t count = ReadReply(channel, reply, kSectorReplyCapacity, timeoutMs);
    // Replied and LastHeader are set for any non-empty reply, even a partial one, so the caller
    // can report the last thing heard.
    if (count > 0) {
      result.LastHeader = ReadHeader(reply.data());
      result.Replied = true;
    }
    // Only a reply of exactly 14 bytes is judged; anything shorter or longer is retried.
    if (count != kFrameHeaderSize) {
      // Part of a reply: its rest must not answer the next attempt.
      if (count > 0) channel.Drain(kSplitReplyQuietMs);
      continue;
    }
    const TFrameHeader& h = result.LastHeader;
    // A complete header that does not echo this request (wrong sector or, for writes, wrong
    // address) ends the exchange without retry, leaving Done false and ResponseCode empty.
    if (h.Length != kFrameHeaderSize || h.HeaderSize != kFrameHeaderSize || h.Sector != sector ||
        (address != nullptr && h.Address != *address)) {
      return result;
    }
    result.ResponseCode = h.Code;
    result.Protected = h.Code == rcProtected;
    // Any other code, such as 0x8A, also ends the attempts, but with Done false and the code kept
    // in ResponseCode.
    result.Done = h.Code == rcAccepted || result.Protected;
    return result;
  }
  return result;
}

bool SendAndIgnoreReply(IChannel& channel, uint16_t code) {
  if (!SendRequest(channel, code, nullptr, 0)) return false;
  TFrameBuffer reply;
  // The reply is read only to consume it within the 100 ms; its size and content do not affect the
  // result.
  ReadReply(channel, reply, kReplyCapacity, kFinishTimeoutMs);
  return true;
}

TVerdict AskVerdict(IChannel& channel, uint16_t code, const uint8_t* payload, size_t payloadLength,
                    uint32_t timeoutMs) {
  if (!SendRequest(channel, code, payload, payloadLength)) return {vsNotSent, 0};
  TFrameBuffer reply;
  const uint32_t count = ReadReply(channel, reply, kReplyCapacity, timeoutMs);
  if (count < kFrameHeaderSize) return {vsNoReply, 0};
  const TFrameHeader h = ReadHeader(reply.data());
  // Unlike text replies, Length only needs to be at least 14. The code is passed on whatever its
  // value; Compatible() is what tests it for 0x80.
  if (h.HeaderSize != kFrameHeaderSize || h.Length < kFrameHeaderSize) return {vsBadHeader, 0};
  return {vsAnswered, h.Code};
}

}  // namespace

uint32_t FirmwareVersionTimeoutMs(bool isVlbt) {
  return isVlbt ? 1000 : 100;
}
uint32_t BootloaderVersionTimeoutMs(bool isVlbt) {
  return isVlbt ? 3000 : 500;
}
uint32_t SdCompatibilityTimeoutMs(bool isVlbt) {
  return isVlbt ? 3000 : 500;
}

bool ReadFirmwareVersion(IChannel& channel, bool isVlbt, TFirmwareVersion& version) {
  return ReadVersion(channel, cmdReadFirmwareVersion, FirmwareVersionTimeoutMs(isVlbt), version);
}

bool ReadBootloaderVersion(IChannel& channel, bool isVlbt, TFirmwareVersion& version) {
  return ReadVersion(channel, cmdReadBootloaderVersion, BootloaderVersionTimeoutMs(isVlbt),
                     version);
}

TProcessorIdReply ReadProcessorId(IChannel& channel, bool isVlbt) {
  if (!SendRequest(channel, cmdReadProcessorId, nullptr, 0)) return {pisNotSent, 0};
  TFrameBuffer reply;
  const uint32_t count =
      ReadReply(channel, reply, kReplyCapacity, BootloaderVersionTimeoutMs(isVlbt));
  if (count < kFrameHeaderSize) return {pisNoReply, 0};
  // The id must have arrived: a header whose length claims more proves nothing.
  if (!IsTextReplyAccepted(reply, count) || count < kFrameHeaderSize + 4) return {pisRefused, 0};
  return {pisAccepted, GetU32(reply.data() + kFrameHeaderSize)};
}

TSectorReply EraseSector(IChannel& channel, uint16_t code, uint16_t sector, uint32_t address) {
  TFrameBuffer request{};
  const size_t length =
      BuildRequestInto(request.data(), request.size(), code, sector, address, nullptr, 0);
  // No address is passed, so erase replies are matched on sector alone.
  return SectorExchange(channel, request.data(), length, sector, nullptr, kEraseTimeoutMs);
}

TSectorReply WritePart(IChannel& channel, uint16_t code, uint16_t sector, uint32_t address,
                       std::span<const uint8_t> part, std::vector<uint8_t>& frame) {
  // A part too large to frame returns a default TSectorReply: Attempts 0, nothing sent.
  if (part.size() > kFrameMax - kFrameHeaderSize) return {};
  // Resizing the caller's vector reuses its storage across the parts of a sector; BuildRequestInto
  // then overwrites every byte.
  frame.assign(kFrameHeaderSize + part.size(), 0);
  const size_t length =
      BuildRequestInto(frame.data(), frame.size(), code, sector, address, part.data(), part.size());
  // The address is passed, so a write reply must echo the part's address to be judged.
  return SectorExchange(channel, frame.data(), length, sector, &address, kWriteTimeoutMs);
}

bool FinishUpdate(IChannel& channel) {
  return SendAndIgnoreReply(channel, cmdFinishUpdate);
}
bool AbortUpdate(IChannel& channel) {
  return SendAndIgnoreReply(channel, cmdAbortUpdate);
}
bool StartApplication(IChannel& channel) {
  return SendAndIgnoreReply(channel, cmdStartApplication);
}

TVerdict CheckCompatibility(IChannel& channel, std::string_view versionText) {
  return AskVerdict(channel, cmdCheckCompatibility,
                    reinterpret_cast<const uint8_t*>(versionText.data()), versionText.size(),
                    kCompatibilityTimeoutMs);
}

TVerdict CheckSdCompatibility(IChannel& channel, uint32_t sdId, bool isVlbt) {
  uint8_t payload[4];
  // The id goes out as the four bytes PutU32 lays down, the same layout GetU32 reads from replies.
  PutU32(payload, sdId);
  return AskVerdict(channel, cmdCheckSdCompatibility, payload, sizeof payload,
                    SdCompatibilityTimeoutMs(isVlbt));
}

}  // namespace vlfw
