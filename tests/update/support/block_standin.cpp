// Block constructor for test_update while the image container is not yet in the tree; see
// extra.cmake. Delete together with that rule once src/firmware/image.cpp exists.
#include "firmware/image.h"

namespace vlfw {

TFirmwareBlock::TFirmwareBlock(const uint8_t* source, size_t size, int32_t address)
    : Address(address), Size(static_cast<uint32_t>(size)), Data(source, source + size) {}

}  // namespace vlfw
