// The image container parser, on the input as it is and on a copy whose size word and checksum
// are made right, so that the header fields behind them are reached too.
#include <span>
#include <vector>

#include "firmware/image.h"
#include "firmware/inspect.h"
#include "fuzz_input.h"
#include "log/log.h"

namespace {

class TNullLog : public vlfw::ILog {
 public:
  void LogDevice(vlfw::TLogKind, int32_t, const std::string&) override {}
};

void ParseOne(const uint8_t* data, size_t size) {
  vlfw::TFirmwareVersion record;
  vlfw::TBlockList blocks;
  TNullLog log;
  bool accepted = false;
  try {
    accepted = vlfw::ParseImage(data, size, record, blocks, log);
  } catch (const vlfw::TBlockTooBig&) {
    VLFW_FUZZ_CHECK(size > vlfw::kMaxBlockSize);
    return;
  }
  const vlfw::TContainerView view = vlfw::InspectContainer(std::span(data, size));
  if (!accepted) {
    VLFW_FUZZ_CHECK(blocks.empty());
    return;
  }
  // An accepted container: one block holding everything after a complete header.
  VLFW_FUZZ_CHECK(blocks.size() == 1);
  VLFW_FUZZ_CHECK(blocks[0]->Address == -1);
  VLFW_FUZZ_CHECK(blocks[0]->Size == blocks[0]->Data.size());
  VLFW_FUZZ_CHECK(view.HeaderSize.has_value());
  VLFW_FUZZ_CHECK(*view.HeaderSize + blocks[0]->Size == size);
  VLFW_FUZZ_CHECK(view.StoredChecksum == view.ComputedChecksum);
  (void)record.VersionText();
  (void)record.DateText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseOne(data, size);
  if (size < 6 || size > vlfw::kContainerSizeMask) return 0;
  std::vector<uint8_t> fixed(data, data + size);
  const auto word = static_cast<uint32_t>((fixed[3] & 0xC0u) << 24) | static_cast<uint32_t>(size);
  for (size_t i = 0; i < 4; ++i) fixed[i] = static_cast<uint8_t>(word >> (8 * i));
  const uint16_t sum = vlfw::ContainerChecksum(fixed.data(), fixed.size());
  fixed[4] = static_cast<uint8_t>(sum);
  fixed[5] = static_cast<uint8_t>(sum >> 8);
  ParseOne(fixed.data(), fixed.size());
  return 0;
}
