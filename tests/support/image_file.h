#pragma once
// Image containers written to files, for the tests and benchmarks that hand one to the loader.
#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "firmware/pack.h"

namespace vlfw::test {

// Packs `input` and writes the container to `path`; `spoil` may change the container first (a
// broken checksum). False when it could not be packed or written.
inline bool WriteImage(const std::string& path, const TPackInput& input,
                       const std::function<void(std::vector<uint8_t>&)>& spoil = {}) {
  std::vector<uint8_t> container;
  if (PackImage(input, container) != peNone) return false;
  if (spoil) spoil(container);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(container.data()),
            static_cast<std::streamsize>(container.size()));
  return static_cast<bool>(out);
}

// An image of `bytes` of sample data (version VLKS-9.10) written to `path`; its data, or nothing
// when it could not be written.
inline std::optional<std::vector<uint8_t>> WriteSampleImage(
    const std::string& path, uint32_t bytes, uint64_t seed = 7,
    std::optional<std::string_view> date = std::nullopt) {
  TPackInput input;
  std::vector<uint8_t> data = SampleData(bytes, seed);
  input.Data = data;
  input.Version = "VLKS-9.10";
  input.Date = date;
  if (!WriteImage(path, input)) return std::nullopt;
  return data;
}

}  // namespace vlfw::test
