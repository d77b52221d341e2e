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

// 16-bit sum of little-endian words with end-around carry, not complemented. `count` is used
// modulo 65536, as the container's checksum range is.
uint16_t WordSum16(const uint8_t* data, size_t count);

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

// Checks a container and fills `record` and appends one block to `blocks`. Rejections log their
// message (33, 34, 32) as error lines without device number. Reads nothing outside [bytes,
// bytes + size). Throws TBlockTooBig for a data part above the block limit.
bool ParseImage(const uint8_t* bytes, size_t size, TFirmwareVersion& record, TBlockList& blocks,
                ILog& log);

}  // namespace vlfw
