#pragma once
#include <cstdint>

namespace vlfw {

// The outcome of an identification pass (TReadVersion::ErrorCode) or of one device in it; the
// numbers are those message 5 shows.
enum TScanOutcome : int32_t {
  soNone = 0,
  soImageNotLoaded = 1,    // the selected image could not be loaded
  soChannelNotOpened = 7,  // a new device's channel did not open
  soNoVersion = 8,         // a new device answered neither as a bootloader nor with a version
};

}  // namespace vlfw
