#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "firmware/version.h"

namespace vlfw {

class ILog;

inline constexpr size_t kMaxBlockSize = 2097152;  // 0x200000

// The container's first word: bits 0..29 the total size, then two flags.
inline constexpr uint32_t kHasAddressPair = 1u << 30;
inline constexpr uint32_t kHasDate = 1u << 31;
inline constexpr uint32_t kContainerSizeMask = kHasAddressPair - 1;

// 16-bit sum of little-endian words with end-around carry, not complemented. `count` is used
// modulo 65536, as the container's checksum range is.
uint16_t WordSum16(const uint8_t* data, size_t count);

// The container's checksum: WordSum16 over the first (size mod 65536) bytes with the checksum
// field (bytes 4 and 5) counted as 0.
uint16_t ContainerChecksum(const uint8_t* bytes, size_t size);

// Raised with the text of message 50 when a block would exceed kMaxBlockSize.
class TBlockTooBig : public std::runtime_error {
 public:
  TBlockTooBig();
};

// One contiguous piece of image data with a private copy of its bytes.
struct TFirmwareBlock {
  int32_t Address;  // -1: at the start of the first sector the update writes
  uint32_t Size;
  std::vector<uint8_t> Data;

  TFirmwareBlock(const uint8_t* source, size_t size, int32_t address);  // throws TBlockTooBig
};

using TBlockList = std::vector<std::unique_ptr<TFirmwareBlock>>;

void FreeBlocks(TBlockList& blocks);

// Checks a container, fills `record` and appends one block (address -1) to `blocks`. A wrong
// size (message 34) or checksum (33) is logged as an error line without device number and
// rejects; an unreadable build date is logged (32) but accepted with BuildDate 0. A header that
// runs past the end or a version text Parse refuses gives false without a message. Reads
// nothing outside [bytes, bytes + size). Throws TBlockTooBig for a data part above the limit.
bool ParseImage(const uint8_t* bytes, size_t size, TFirmwareVersion& record, TBlockList& blocks,
                ILog& log);

}  // namespace vlfw
