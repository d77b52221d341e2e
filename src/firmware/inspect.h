#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vlfw {

// Header fields in container order; the first one that does not fit names where a container is
// cut short.
enum TContainerField : int {
  cfNone,
  cfSizeWord,
  cfChecksum,
  cfVersionLength,
  cfVersionText,
  cfDateLength,
  cfDateText,
  cfAddressPair,
};

// The fields of a container as they lie in its bytes, read without judging them: what an image
// holds, for display. Whether the loader accepts it is ParseImage's business.
struct TContainerView {
  size_t FileSize = 0;
  std::optional<uint32_t> SizeWord;  // then TotalSize and the flags are set
  uint32_t TotalSize = 0;
  bool HasAddressPair = false;
  bool HasDate = false;
  std::optional<uint16_t> StoredChecksum;
  size_t ChecksumRange = 0;  // FileSize mod 65536
  uint16_t ComputedChecksum = 0;
  std::optional<std::string> VersionText;  // raw bytes
  std::optional<std::string> DateText;     // raw bytes
  std::optional<uint32_t> StartAddress;
  std::optional<uint32_t> SdId;
  std::optional<size_t> HeaderSize;  // set when the whole header is present
  size_t DataSize = 0;
  TContainerField CutShortAt = cfNone;
};

TContainerView InspectContainer(std::span<const uint8_t> bytes);

}  // namespace vlfw
