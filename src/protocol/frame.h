#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/reply_codes.h"

namespace vlfw {

// Command frame: 14-byte little-endian header + payload.
inline constexpr uint16_t kFrameHeaderSize = 14;
inline constexpr uint16_t kNoSector = 10;  // `sector` of every request that names no sector

enum TCommandCode : uint16_t {
  cmdEraseSector = 1,
  cmdWritePart = 2,
  cmdReadFirmwareVersion = 4,
  cmdReadBootloaderVersion = 5,
  cmdEraseSectorAlt = 6,
  cmdWritePartAlt = 7,
  cmdReadProcessorId = 10,
  cmdFinishUpdate = 11,
  cmdAbortUpdate = 12,
  cmdStartApplication = 13,
  cmdCheckCompatibility = 14,
  cmdCheckSdCompatibility = 15,
};

struct TFrameHeader {
  uint16_t Length = 0;
  uint16_t HeaderSize = 0;
  uint16_t Code = 0;
  uint16_t Sector = 0;
  uint32_t Address = 0;
  uint16_t Checksum = 0;
};

// Largest frame the 16-bit `length` field can describe.
inline constexpr size_t kFrameMax = 0xFFFF;

// Header + payload with `length`, `headerSize` 14 and the WordSum16 checksum filled in, written to
// `out`. Returns the frame's length, or 0 (nothing written) when it exceeds `capacity` or
// kFrameMax.
size_t BuildRequestInto(uint8_t* out, size_t capacity, uint16_t code, uint16_t sector,
                        uint32_t address, const uint8_t* payload, size_t payloadLength);

// The same frame in a vector of its length; empty when it would exceed kFrameMax.
std::vector<uint8_t> BuildRequest(uint16_t code, uint16_t sector, uint32_t address,
                                  const uint8_t* payload, size_t payloadLength);

// Reads the header fields of at least 14 bytes (the caller checks the count).
TFrameHeader ReadHeader(const uint8_t* bytes);

}  // namespace vlfw
