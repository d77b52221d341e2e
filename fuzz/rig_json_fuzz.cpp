// The simulator's rig reader, and its writer on what the reader accepted: whatever it accepts,
// it must read back from its own JSON unchanged.
#include <string>

#include "fuzz_input.h"
#include "sim/rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto rig = vlfw::sim::ParseRig(text, error);
  if (!rig) {
    VLFW_FUZZ_CHECK(!error.empty());
    return 0;
  }
  const std::string json = vlfw::sim::RigToJson(*rig);
  const auto again = vlfw::sim::ParseRig(json, error);
  if (!again) std::fprintf(stderr, "written rig refused: %s\n%s", error.c_str(), json.c_str());
  VLFW_FUZZ_CHECK(again.has_value());
  VLFW_FUZZ_CHECK(vlfw::sim::RigToJson(*again) == json);
  for (const auto& device : again->Devices) {
    (void)vlfw::sim::ResolveLayout(device);
    (void)vlfw::sim::FileStem(device.Serial);
  }
  return 0;
}
