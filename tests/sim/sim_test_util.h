#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "protocol/bytes.h"
#include "protocol/frame.h"

namespace vlfw::sim::test {

// A fresh folder under the temp dir, removed with its contents at the end of the test.
class TTempDir {
 public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vlfwsim-XXXXXX").string();
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr);
    path_ = pattern;
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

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
  if (reply.size() <= kFrameHeaderSize) return {};
  std::string text(reply.begin() + kFrameHeaderSize, reply.end());
  return text.substr(0, text.find('\0'));
}

}  // namespace vlfw::sim::test
