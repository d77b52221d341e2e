#pragma once
// JSON helpers shared by the rig file and the transcripts.
#include <charconv>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vlfw::sim {

// Reads an unsigned value given as a JSON integer or as a decimal or 0x-prefixed text.
inline std::optional<uint64_t> ReadUnsigned(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    if (n < 0) return std::nullopt;
    return static_cast<uint64_t>(n);
  }
  if (!v.is_string()) return std::nullopt;
  const std::string& s = v.get_ref<const std::string&>();
  int base = 10;
  size_t from = 0;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    from = 2;
  }
  uint64_t out = 0;
  const char* end = s.data() + s.size();
  auto [ptr, ec] = std::from_chars(s.data() + from, end, out, base);
  if (ec != std::errc() || ptr != end || from == s.size()) return std::nullopt;
  return out;
}

// Texts are bytes: invalid UTF-8 is replaced rather than thrown about.
inline std::string Dump(const nlohmann::json& j, int indent = -1) {
  return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace vlfw::sim
