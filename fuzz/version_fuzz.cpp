// The version text parser, and the text it gives back for what it accepted.
#include <string>

#include "firmware/version.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vlfw::TFirmwareVersion version;
  if (!version.Parse(text)) return 0;
  VLFW_FUZZ_CHECK(!version.Family.empty());
  VLFW_FUZZ_CHECK(version.Family.find('-') == std::string::npos);
  const std::string shown = version.VersionText();
  if (version.Family == "unk" || version.Version == 0) return 0;

  // What is shown reads back as the same version, unless the suffix starts like a number.
  vlfw::TFirmwareVersion again;
  VLFW_FUZZ_CHECK(again.Parse(shown));
  VLFW_FUZZ_CHECK(again.Family == version.Family);
  const char first = version.Suffix.empty() ? 'x' : version.Suffix.front();
  if ((first < '0' || first > '9') && first != '.') {
    VLFW_FUZZ_CHECK(again.Version == version.Version);
    VLFW_FUZZ_CHECK(again.Suffix == version.Suffix);
  }
  return 0;
}
