#pragma once
#include "sim/rig.h"
#include "sim/sim_layouts.h"

namespace vlfw::sim {

// The layout and usable range of a device, overrides applied.
TSimLayoutChoice ResolveLayout(const TSimDevice& device);
// True when the device takes erase/write codes 6/7.
bool UsesAltCodes(const TSimDevice& device);

}  // namespace vlfw::sim
