/*
 * Turns a TTranscriptEntry into one JSON object per line and reads such lines back. TranscriptLine
 * writes each optional key only when its field is set (non-negative, non-empty, nonzero or
 * engaged). The exception is reply, which is always present and is null when negative.
 * ReadTranscript puts the defaults back for missing keys. Both sides find the file through
 * TranscriptPath.
 */
#include "sim/transcript.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "sim/rig_output.h"
#include "sim/sim_json.h"

namespace vlfw::sim {

using nlohmann::json;

// Written for every request the device receives, so it is built with fmt rather than as a JSON
// object; strings still go through the JSON library for their escapes.
std::string TranscriptLine(const TTranscriptEntry& e) {
  // Strings go through Dump, which quotes, escapes and replaces invalid UTF-8 rather than
  // throwing.
  auto text = [](const std::string& value) { return Dump(json(value)); };
  std::string line;
  auto out = std::back_inserter(line);
  // "{{" is fmt's escape for a literal opening brace.
  fmt::format_to(out, "{{\"t\":{},\"mode\":{}", e.TimeMs, text(e.Mode));
  if (e.Command >= 0) fmt::format_to(out, ",\"cmd\":{}", e.Command);
  if (e.Envelope >= 0) fmt::format_to(out, ",\"envelope\":{}", e.Envelope);
  if (!e.Text.empty()) fmt::format_to(out, ",\"text\":{}", text(e.Text));
  // Sector, address and length are only written for frame commands.
  if (e.Command >= 0) {
    fmt::format_to(out, ",\"sector\":{},\"address\":{},\"length\":{}", e.Sector, e.Address,
                   e.Length);
  }
  if (e.SdId) fmt::format_to(out, ",\"sdId\":{}", *e.SdId);
  if (!e.Bad.empty()) fmt::format_to(out, ",\"bad\":{}", text(e.Bad));
  if (e.Ignored != 0) fmt::format_to(out, ",\"ignored\":{}", e.Ignored);
  if (e.Reply >= 0) {
    fmt::format_to(out, ",\"reply\":{}", e.Reply);
  } else {
    // A request that got no reply frame is written with reply null rather than with the key left
    // out.
    line += ",\"reply\":null";
  }
  if (e.ReplyText) fmt::format_to(out, ",\"replyText\":{}", text(*e.ReplyText));
  line += '}';
  return line;
}

std::vector<TTranscriptEntry> ReadTranscript(const std::string& dir, std::string_view serial) {
  std::vector<TTranscriptEntry> entries;
  // A missing file leaves the stream failed, so getline stops at once and the result is empty.
  std::ifstream in(PathFromUtf8(TranscriptPath(dir, serial)), std::ios::binary);
  std::string line;
  auto u32 = [](const json& j, const char* key) -> uint32_t {
    const auto v = j.contains(key) ? ReadUnsigned(j.at(key)) : std::nullopt;
    // Values that are missing, not numbers or wider than 32 bits read as 0.
    return v && *v <= 0xFFFFFFFF ? static_cast<uint32_t>(*v) : 0;
  };
  auto text = [](const json& j, const char* key) -> std::string {
    return j.contains(key) && j.at(key).is_string() ? j.at(key).get<std::string>() : "";
  };
  while (std::getline(in, line)) {
    // Parsing without exceptions yields a discarded value for a bad line, which the object check
    // then skips.
    const json j = json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    TTranscriptEntry e;
    // The time keeps all 64 bits.
    e.TimeMs = j.contains("t") ? ReadUnsigned(j.at("t")).value_or(0) : 0;
    e.Mode = text(j, "mode");
    // A cmd key that is present but unreadable gives 0, not -1.
    e.Command = j.contains("cmd") ? static_cast<int>(u32(j, "cmd")) : -1;
    e.Envelope = j.contains("envelope") ? static_cast<int>(u32(j, "envelope")) : -1;
    e.Text = text(j, "text");
    e.Sector = u32(j, "sector");
    e.Address = u32(j, "address");
    e.Length = u32(j, "length");
    if (j.contains("sdId")) e.SdId = u32(j, "sdId");
    // A null or missing reply maps back to -1.
    e.Reply =
        j.contains("reply") && !j.at("reply").is_null() ? static_cast<int>(u32(j, "reply")) : -1;
    if (j.contains("replyText") && j.at("replyText").is_string()) {
      e.ReplyText = j.at("replyText").get<std::string>();
    }
    e.Bad = text(j, "bad");
    e.Ignored = u32(j, "ignored");
    entries.push_back(std::move(e));
  }
  return entries;
}

}  // namespace vlfw::sim
