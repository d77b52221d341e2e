#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vlfw::sim {

// One request as the device received it.
struct TTranscriptEntry {
  uint64_t TimeMs = 0;  // since the rig was loaded
  std::string Mode;     // "app" or "boot"
  int Command = -1;     // frame code; -1 for text, envelope and ignored input
  int Envelope = -1;    // COM envelope command (0x00, 0xEF)
  std::string Text;     // text command; for command 14 the version text it carried
  uint32_t Sector = 0;
  uint32_t Address = 0;
  uint32_t Length = 0;
  std::optional<uint32_t> SdId;  // command 15
  int Reply = -1;                // reply code; -1 when no frame was sent back
  std::optional<std::string> ReplyText;
  std::string Bad;       // a refused frame: "length", "headerSize" or "checksum"
  uint32_t Ignored = 0;  // application mode: bytes that made no command
};
std::string TranscriptLine(const TTranscriptEntry& entry);
// Lines that do not parse are skipped.
std::vector<TTranscriptEntry> ReadTranscript(const std::string& dir, std::string_view serial);

}  // namespace vlfw::sim
