#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "firmware/version.h"
#include "protocol/channel.h"
#include "protocol/frame.h"

namespace vlfw {

// The bootloader's command set over an opened channel. Every request is built, sent with
// IChannel::Send after the channel is drained, answered through one IChannel::Read and tested
// here; nothing throws and nothing is logged (the callers own the messages).

inline constexpr size_t kFrameBufferSize = 1040;  // local request and reply buffers
inline constexpr uint32_t kReplyCapacity = 1024;  // capacity of every non-sector reply
inline constexpr uint32_t kSectorReplyCapacity = 14;
inline constexpr int kSectorAttempts = 3;

inline constexpr uint32_t kEraseTimeoutMs = 3000;
inline constexpr uint32_t kWriteTimeoutMs = 6000;
inline constexpr uint32_t kFinishTimeoutMs = 100;
inline constexpr uint32_t kCompatibilityTimeoutMs = 2500;
// After part of a sector reply, the line must stay quiet this long before the next attempt.
inline constexpr uint32_t kSplitReplyQuietMs = 50;

// Reply time-outs of the identification requests; the longer ones serve VLBT images.
uint32_t FirmwareVersionTimeoutMs(bool isVlbt);    // 100 / 1000
uint32_t BootloaderVersionTimeoutMs(bool isVlbt);  // 500 / 3000 (also processor id)
uint32_t SdCompatibilityTimeoutMs(bool isVlbt);    // 500 / 3000

// Command 4 / 5. True when the reply is accepted (at least 14 bytes, headerSize 14, code 0x80,
// length above 14); its text, up to the first zero byte, is then parsed into `version`.
bool ReadFirmwareVersion(IChannel& channel, bool isVlbt, TFirmwareVersion& version);
bool ReadBootloaderVersion(IChannel& channel, bool isVlbt, TFirmwareVersion& version);

enum TProcessorIdStatus : int {
  pisNotSent = 0,   // the send failed
  pisNoReply = 1,   // fewer than 14 bytes in time
  pisRefused = 2,   // a reply that failed its tests
  pisAccepted = 3,  // ProcessorId is valid
};

struct TProcessorIdReply {
  TProcessorIdStatus Status = pisNotSent;
  uint32_t ProcessorId = 0;
};

// Command 10. Accepted as for command 4, and only when the four id bytes were received.
TProcessorIdReply ReadProcessorId(IChannel& channel, bool isVlbt);

// Outcome of one erase or one part written, after up to three attempts.
struct TSectorReply {
  bool Done = false;       // 0x80 or 0x83
  bool Protected = false;  // 0x83
  // Code of the last reply that passed the header tests: the update's last response.
  std::optional<uint16_t> ResponseCode;
  // Header of the last reply read (bytes not received read as 0); all zero when none came.
  TFrameHeader LastHeader;
  bool Replied = false;  // some reply came, so LastHeader holds it
  int Attempts = 0;
};

// Command `code` (1 or 6) for sector `sector` at `address`.
TSectorReply EraseSector(IChannel& channel, uint16_t code, uint16_t sector, uint32_t address);

// Command `code` (2 or 7) carrying `part`; `frame` is the caller's scratch buffer, reused for
// every part of a sector. A part that cannot be framed counts as failed sends.
TSectorReply WritePart(IChannel& channel, uint16_t code, uint16_t sector, uint32_t address,
                       std::span<const uint8_t> part, std::vector<uint8_t>& frame);

// Commands 11, 12, 13: when sent, a reply is read for 100 ms and ignored. True when sent.
bool FinishUpdate(IChannel& channel);
bool AbortUpdate(IChannel& channel);
bool StartApplication(IChannel& channel);

enum TVerdictStatus : int {
  vsNotSent = 0,    // the send failed, or the request could not be framed
  vsNoReply = 1,    // fewer than 14 bytes in time
  vsBadHeader = 2,  // headerSize not 14 or length below 14
  vsAnswered = 3,   // Code holds the device's verdict
};

struct TVerdict {
  TVerdictStatus Status = vsNotSent;
  uint16_t Code = 0;
  bool Compatible() const { return Status == vsAnswered && Code == rcAccepted; }
};

// Command 14 with the image's version text (no terminator) as payload; 2500 ms.
TVerdict CheckCompatibility(IChannel& channel, std::string_view versionText);
// Command 15 with the image's SD id as payload; 500 ms, 3000 ms for VLBT.
TVerdict CheckSdCompatibility(IChannel& channel, uint32_t sdId, bool isVlbt);

}  // namespace vlfw
