#pragma once
// What one append to a file writes, on every system: one write, so that it lands whole.
#include <cstdint>
#include <span>
#include <vector>

namespace vlfw {

// The header when the append created the file, a newline when the file's last line lacks its
// end, then the bytes. `joined` holds them when there is more than the bytes to write.
inline std::span<const uint8_t> AppendedBytes(std::span<const uint8_t> bytes,
                                              std::span<const uint8_t> header, bool endLine,
                                              std::vector<uint8_t>& joined) {
  if (header.empty() && !endLine) return bytes;
  joined.reserve(header.size() + 1 + bytes.size());
  joined.insert(joined.end(), header.begin(), header.end());
  if (endLine) joined.push_back('\n');
  joined.insert(joined.end(), bytes.begin(), bytes.end());
  return joined;
}

}  // namespace vlfw
