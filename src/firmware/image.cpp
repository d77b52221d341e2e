/*
 * Checks and unpacks a firmware container. ParseImage reads the header through TReader's
 * bounds-checked reads, verifies the stored size and checksum, fills the version record and hands
 * the bytes after the header to one new block. TFirmwareBlock enforces the size limit and copies
 * its bytes; ContainerChecksum is the sum the inspection code also uses.
 */
#include "firmware/image.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "firmware/date.h"
#include "firmware/scan.h"
#include "lang/language.h"
#include "log/log.h"

namespace vlfw {
namespace {

// Bounds-checked little-endian reads over the container: each fails instead of reading past it.
class TReader {
 public:
  TReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  // Written as a subtraction so pos + count cannot overflow; pos equal to size with count 0
  // passes.
  bool Has(size_t pos, size_t count) const { return pos <= size_ && count <= size_ - pos; }
  bool U16(size_t pos, uint16_t& value) const {
    if (!Has(pos, 2)) return false;
    value = static_cast<uint16_t>(bytes_[pos] | (bytes_[pos + 1] << 8));
    return true;
  }
  bool U32(size_t pos, uint32_t& value) const {
    if (!Has(pos, 4)) return false;
    value = 0;
    for (size_t i = 0; i < 4; ++i) value |= uint32_t{bytes_[pos + i]} << (8 * i);
    return true;
  }
  // A length-prefixed text: 16-bit length at `pos`, then that many bytes.
  bool Text(size_t pos, std::string_view& text) const {
    uint16_t length = 0;
    if (!U16(pos, length) || !Has(pos + 2, length)) return false;
    text = std::string_view(reinterpret_cast<const char*>(bytes_ + pos + 2), length);
    return true;
  }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

// "d.m.yyyy h:n:s" as a date-time; nothing when it is not six numbers or no valid date.
std::optional<double> DecodeBuildDate(std::string_view text) {
  int32_t f[6] = {};
  // Fields come as day, month, year, hour, minute, second; fewer than six numbers give nothing.
  if (ScanIntegers(text, "%d.%d.%d %d:%d:%d", f) != 6) return std::nullopt;
  return EncodeDateTime({.Year = f[2],
                         .Month = f[1],
                         .Day = f[0],
                         .Hour = f[3],
                         .Minute = f[4],
                         .Second = f[5],
                         .Millisecond = 0});
}

}  // namespace

TBlockTooBig::TBlockTooBig() : std::runtime_error(Msg(msBlockTooBig)) {}

TFirmwareBlock::TFirmwareBlock(const uint8_t* source, size_t size, int32_t address)
    : Address(address), Size(0) {
  // Checked before anything is copied; a size of 0 gives an empty block without reading `source`.
  if (size > kMaxBlockSize) throw TBlockTooBig();
  Size = static_cast<uint32_t>(size);
  if (size != 0) Data.assign(source, source + size);
}

void FreeBlocks(TBlockList& blocks) {
  blocks.clear();
}

uint16_t ContainerChecksum(const uint8_t* bytes, size_t size) {
  // A 70000-byte container is summed over its first 4464 bytes only.
  const size_t count = size & 0xFFFF;
  // The checksum field is the word at offset 4; summing around it counts it as 0.
  uint32_t sum = WordSum16(bytes, std::min<size_t>(count, 4));
  if (count > 6) sum += WordSum16(bytes + 6, count - 6);
  // Each WordSum16 part is at most 0xFFFF, so one fold of the carry suffices: 0x1FFFE becomes
  // 0xFFFF.
  if (sum > 0xFFFF) sum = (sum & 0xFFFF) + 1;
  return static_cast<uint16_t>(sum);
}

bool ParseImage(const uint8_t* bytes, size_t size, TFirmwareVersion& record, TBlockList& blocks,
                ILog& log) {
  const TReader in(bytes, size);
  uint32_t sizeWord = 0;
  if (!in.U32(0, sizeWord)) return false;
  const bool hasAddressPair = (sizeWord & kHasAddressPair) != 0;
  const bool hasDate = (sizeWord & kHasDate) != 0;
  // The masked size must equal the buffer length exactly, so extra or missing bytes reject before
  // the checksum is computed.
  if ((sizeWord & kContainerSizeMask) != size) {
    log.LogFormat(lkError, msImageSizeError);
    return false;
  }

  uint16_t stored = 0;
  if (!in.U16(4, stored)) return false;
  if (ContainerChecksum(bytes, size) != stored) {
    log.LogFormat(lkError, msImageChecksumError);
    return false;
  }

  std::string_view versionText;
  // A false from here on may leave `record` holding the parsed version.
  if (!in.Text(6, versionText) || !record.Parse(versionText)) return false;
  // Length field at 6 plus its text: a three-byte version puts pos at 11.
  size_t pos = 8 + versionText.size();

  // The rest of the header must lie within the container before anything more is reported.
  std::string_view dateText;
  if (hasDate && !in.Text(pos, dateText)) return false;
  const size_t dataPos = pos + (hasDate ? 2 + dateText.size() : 0) + (hasAddressPair ? 8 : 0);
  // Checking the whole header first keeps a truncated container from logging a date error and then
  // failing.
  if (!in.Has(0, dataPos)) return false;

  if (hasDate) {
    pos += 2 + dateText.size();
    const std::optional<double> date = DecodeBuildDate(dateText);
    if (!date) log.LogFormat(lkError, msImageDateError);
    record.BuildDate = date.value_or(0);
  } else {
    record.BuildDate = 0;
  }

  if (hasAddressPair) {
    // Results are ignored because the Has check above already covers these eight bytes.
    in.U32(pos, record.StartAddress);
    in.U32(pos + 4, record.SdId);
    pos += 8;
  } else {
    record.StartAddress = 0;
    record.SdId = 0xFFFFFFFF;
  }

  record.IsVlbt = record.Family == "VLBT";
  // The data part is everything after the header, possibly empty; above kMaxBlockSize the
  // constructor throws before push_back, so `blocks` is left unchanged.
  blocks.push_back(std::make_unique<TFirmwareBlock>(bytes + pos, size - pos, -1));
  return true;
}

}  // namespace vlfw
