#include "sim/transcript.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "sim/bench_output.h"
#include "sim/sim_json.h"

namespace vlfw::sim {

using nlohmann::json;

std::string TranscriptLine(const TTranscriptEntry& e) {
  json j;
  j["t"] = e.TimeMs;
  j["mode"] = e.Mode;
  if (e.Command >= 0) j["cmd"] = e.Command;
  if (e.Envelope >= 0) j["envelope"] = e.Envelope;
  if (!e.Text.empty()) j["text"] = e.Text;
  if (e.Command >= 0) {
    j["sector"] = e.Sector;
    j["address"] = e.Address;
    j["length"] = e.Length;
  }
  if (e.SdId) j["sdId"] = *e.SdId;
  if (!e.Bad.empty()) j["bad"] = e.Bad;
  if (e.Ignored != 0) j["ignored"] = e.Ignored;
  j["reply"] = e.Reply >= 0 ? json(e.Reply) : json(nullptr);
  if (e.ReplyText) j["replyText"] = *e.ReplyText;
  return Dump(j);
}

std::vector<TTranscriptEntry> ReadTranscript(const std::string& dir, std::string_view serial) {
  std::vector<TTranscriptEntry> entries;
  std::ifstream in(PathFromUtf8(TranscriptPath(dir, serial)), std::ios::binary);
  std::string line;
  auto u32 = [](const json& j, const char* key) -> uint32_t {
    const auto v = j.contains(key) ? ReadUnsigned(j.at(key)) : std::nullopt;
    return v && *v <= 0xFFFFFFFF ? static_cast<uint32_t>(*v) : 0;
  };
  auto text = [](const json& j, const char* key) -> std::string {
    return j.contains(key) && j.at(key).is_string() ? j.at(key).get<std::string>() : "";
  };
  while (std::getline(in, line)) {
    const json j = json::parse(line, nullptr, false);
    if (!j.is_object()) continue;
    TTranscriptEntry e;
    e.TimeMs = j.contains("t") ? ReadUnsigned(j.at("t")).value_or(0) : 0;
    e.Mode = text(j, "mode");
    e.Command = j.contains("cmd") ? static_cast<int>(u32(j, "cmd")) : -1;
    e.Envelope = j.contains("envelope") ? static_cast<int>(u32(j, "envelope")) : -1;
    e.Text = text(j, "text");
    e.Sector = u32(j, "sector");
    e.Address = u32(j, "address");
    e.Length = u32(j, "length");
    if (j.contains("sdId")) e.SdId = u32(j, "sdId");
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
