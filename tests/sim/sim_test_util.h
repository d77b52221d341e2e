/*
 * Small builders shared by the simulator tests: request frames through BuildRequest with no
 * sector, address or payload unless given, text as raw bytes or as a frame payload, and the text a
 * reply frame carries.
 */
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/frame.h"
#include "support/temp_dir.h"

namespace vlfw::sim::test {

using ::vlfw::test::TTempDir;

inline std::vector<uint8_t> Frame(uint16_t code, uint16_t sector = kNoSector, uint32_t address = 0,
                                  const std::vector<uint8_t>& payload = {}) {
  return BuildRequest(code, sector, address, payload.data(), payload.size());
}

inline std::vector<uint8_t> TextFrame(uint16_t code, const std::string& text) {
  return Frame(code, kNoSector, 0, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

// The text of a reply payload, up to its first NUL.
inline std::string PayloadText(const std::vector<uint8_t>& reply) {
  // A reply of header alone has no text; with no NUL, find gives npos and the whole payload is
  // kept.
  if (reply.size() <= kFrameHeaderSize) return {};
  std::string text(reply.begin() + kFrameHeaderSize, reply.end());
  return text.substr(0, text.find('\0'));
}

}  // namespace vlfw::sim::test
