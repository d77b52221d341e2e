/*
 * Reads and writes the rig file as JSON. ParseRig parses without exceptions, then a TReader walks
 * the top object, each device with its faults, and each outage. It rejects unknown keys and
 * out-of-range values and keeps only the first error, with a path such as
 * devices[0].faults.delayMs. After that pass, ParseRig rejects clashing serials and USB
 * identifiers and hands out the missing identifiers. LoadRig feeds it a bounded file, while
 * RigToJson and WriteRig write a rig back, leaving out most fields that are at their defaults.
 */
#include "sim/rig_json.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <type_traits>

#include "platform/files.h"
#include "sim/sim_json.h"

namespace vlfw::sim {
namespace {

using nlohmann::json;

constexpr size_t kMaxVersionText = 64;
constexpr size_t kMaxSerialText = 32;
constexpr size_t kMaxDescription = 200;
// Ten minutes, the cap for delays, split times, erase and write times and re-enumeration.
constexpr uint32_t kMaxMs = 600000;
constexpr uint32_t kMaxPlugMs = 86400000;  // plug times: up to a day of rehearsal

// Accepts visible ASCII only, excluding space. An empty text passes here, so callers that need one
// character check for emptiness themselves.
bool IsPrintableText(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

// Collects the first error with the path of the value it is about.
class TReader {
 public:
  // Holds the first failure only; it stays empty while everything read so far is valid.
  std::string Error;

  // Always returns false so callers can write return Fail(...). A later failure never overwrites
  // the first message.
  bool Fail(const std::string& where, const std::string& what) {
    if (Error.empty()) Error = where + ": " + what;
    return false;
  }

  // The keys form an allow-list: a missing key passes, and an extra one fails with its name in the
  // message.
  bool CheckKeys(const json& obj, const std::string& where,
                 std::initializer_list<const char*> keys) {
    if (!obj.is_object()) return Fail(where, "must be an object");
    for (const auto& item : obj.items()) {
      if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return item.key() == k; })) {
        return Fail(where, "unknown key \"" + item.key() + "\"");
      }
    }
    return true;
  }

  // An absent key succeeds and leaves out unchanged, so the struct's default stays. The cast
  // happens only after the range check, so the value cannot be truncated.
  template <typename T>
  bool Unsigned(const json& obj, const char* key, const std::string& where, uint64_t max, T& out) {
    if (!obj.contains(key)) return true;
    auto v = ReadUnsigned(obj.at(key));
    if (!v || *v > max) {
      return Fail(where + "." + key, "must be a number from 0 to " + std::to_string(max));
    }
    out = static_cast<T>(*v);
    return true;
  }

  bool Bool(const json& obj, const char* key, const std::string& where, bool& out) {
    if (!obj.contains(key)) return true;
    if (!obj.at(key).is_boolean()) return Fail(where + "." + key, "must be true or false");
    out = obj.at(key).get<bool>();
    return true;
  }

  // Size is measured in bytes, and an embedded NUL is rejected, so the text can later be used as a
  // C string.
  bool Text(const json& obj, const char* key, const std::string& where, size_t max,
            std::string& out) {
    if (!obj.contains(key)) return true;
    const json& v = obj.at(key);
    if (!v.is_string()) return Fail(where + "." + key, "must be a text");
    const std::string& s = v.get_ref<const std::string&>();
    if (s.size() > max || s.find('\0') != std::string::npos) {
      return Fail(where + "." + key, "must be a text of at most " + std::to_string(max) + " bytes");
    }
    out = s;
    return true;
  }

  // Both an absent key and JSON null keep out as it is, which for a fresh TSimFaults means
  // nullopt.
  bool ReplyCode(const json& obj, const char* key, const std::string& where,
                 std::optional<uint16_t>& out) {
    if (!obj.contains(key) || obj.at(key).is_null()) return true;
    uint16_t code = 0;
    if (!Unsigned(obj, key, where, 0xFFFF, code)) return false;
    out = code;
    return true;
  }

  // corruptByte and only are read first because they need custom checks. The && chain then stops
  // at the first failing key, and that key's message is the one kept.
  bool Faults(const json& f, const std::string& where, TSimFaults& out) {
    if (!CheckKeys(f, where,
                   {"silent", "delayMs", "corruptByte", "splitMs", "wrongSector", "wrongAddress",
                    "eraseReply", "writeReply", "only", "times", "unplugAfterParts",
                    "emptyDescriptionListings", "garbage", "staysAfterStart", "startReplyLost"})) {
      return false;
    }
    if (f.contains("corruptByte")) {
      const json& v = f.at("corruptByte");
      // The accepted range is -1 to 1024, where -1 is the default meaning no corruption; any
      // non-integer is rejected.
      if (!v.is_number_integer() || v.get<int64_t>() < -1 || v.get<int64_t>() > 1024) {
        return Fail(where + ".corruptByte", "must be a byte index from 0 to 1024, or -1");
      }
      out.CorruptByte = static_cast<int32_t>(v.get<int64_t>());
    }
    if (f.contains("only")) {
      const json& only = f.at("only");
      if (!only.is_array()) return Fail(where + ".only", "must be a list");
      // The names "text" and "envelope" map to the negative keys kFaultText and kFaultEnvelope.
      // Numbers up to 0xFFFF are kept as command codes.
      for (const json& item : only) {
        if (item.is_string() && item.get<std::string>() == "text") {
          out.Only.push_back(kFaultText);
        } else if (item.is_string() && item.get<std::string>() == "envelope") {
          out.Only.push_back(kFaultEnvelope);
        } else if (auto code = ReadUnsigned(item); code && *code <= 0xFFFF) {
          out.Only.push_back(static_cast<int>(*code));
        } else {
          return Fail(where + ".only", "holds command codes, \"text\" or \"envelope\"");
        }
      }
    }
    return Bool(f, "silent", where, out.Silent) &&
           Unsigned(f, "delayMs", where, kMaxMs, out.DelayMs) &&
           Unsigned(f, "splitMs", where, kMaxMs, out.SplitMs) &&
           Bool(f, "wrongSector", where, out.WrongSector) &&
           Bool(f, "wrongAddress", where, out.WrongAddress) &&
           ReplyCode(f, "eraseReply", where, out.EraseReply) &&
           ReplyCode(f, "writeReply", where, out.WriteReply) &&
           Unsigned(f, "times", where, 0xFFFFFFFF, out.Times) &&
           Unsigned(f, "unplugAfterParts", where, 0xFFFFFFFF, out.UnplugAfterParts) &&
           Unsigned(f, "emptyDescriptionListings", where, 0xFFFFFFFF,
                    out.EmptyDescriptionListings) &&
           Bool(f, "garbage", where, out.Garbage) &&
           Bool(f, "staysAfterStart", where, out.StaysAfterStart) &&
           Bool(f, "startReplyLost", where, out.StartReplyLost);
  }

  bool Outage(const json& o, const std::string& where, TSimOutage& out) {
    if (!CheckKeys(o, where, {"channel", "fromMs", "forMs"})) return false;
    // A missing or non-string channel becomes "" and fails below. "com" is not accepted for an
    // outage.
    const std::string channel = o.contains("channel") && o.at("channel").is_string()
                                    ? o.at("channel").get<std::string>()
                                    : "";
    if (channel == "ftdi") {
      out.Channel = scFtdi;
    } else if (channel == "usb") {
      out.Channel = scUsb;
    } else {
      return Fail(where + ".channel", "must be \"ftdi\" or \"usb\"");
    }
    if (!Unsigned(o, "fromMs", where, kMaxPlugMs, out.FromMs) ||
        !Unsigned(o, "forMs", where, kMaxPlugMs, out.ForMs)) {
      return false;
    }
    // ForMs defaults to 0, so an outage without forMs also fails here.
    if (out.ForMs == 0) return Fail(where + ".forMs", "must be at least 1");
    return true;
  }

  bool Device(const json& d, const std::string& where, TSimDevice& out) {
    if (!CheckKeys(
            d, where,
            {"channel",      "serial",           "description", "usbId",         "mode",
             "firmware",     "bootloader",       "afterUpdate", "processorId",   "layout",
             "firstSector",  "lastSector",       "codes",       "compat",        "sdCompat",
             "locked",       "protectedSectors", "startReply",  "reenumerateMs", "eraseMs",
             "writeMs",      "flashFill",        "faults",      "arriveAfterMs", "leaveAfterMs",
             "replugAfterMs"})) {
      return false;
    }
    // Unlike every other key, channel is required.
    if (!d.contains("channel") || !d.at("channel").is_string()) {
      return Fail(where + ".channel", "must be \"ftdi\", \"usb\" or \"com\"");
    }
    const std::string channel = d.at("channel").get<std::string>();
    if (channel == "ftdi") {
      out.Channel = scFtdi;
    } else if (channel == "usb") {
      out.Channel = scUsb;
    } else if (channel == "com") {
      out.Channel = scCom;
    } else {
      return Fail(where + ".channel", "must be \"ftdi\", \"usb\" or \"com\"");
    }
    if (d.contains("serial")) {
      const json& s = d.at("serial");
      // An integer serial becomes its decimal text, so 1234 is stored as "1234". A text serial
      // must have 1 to 32 visible characters.
      if (s.is_number_integer()) {
        out.Serial = std::to_string(s.get<int64_t>());
      } else if (s.is_string() && !s.get<std::string>().empty() &&
                 s.get<std::string>().size() <= kMaxSerialText &&
                 IsPrintableText(s.get<std::string>())) {
        out.Serial = s.get<std::string>();
      } else {
        return Fail(where + ".serial", "must be a number or a text of 1 to 32 visible characters");
      }
    }
    if (d.contains("mode")) {
      const json& m = d.at("mode");
      const std::string mode = m.is_string() ? m.get<std::string>() : "";
      if (mode == "application" || mode == "app") {
        out.Mode = smApplication;
      } else if (mode == "bootloader" || mode == "boot") {
        out.Mode = smBootloader;
      } else {
        return Fail(where + ".mode", "must be \"application\" or \"bootloader\"");
      }
    }
    if (d.contains("layout")) {
      const json& l = d.at("layout");
      // The layout must be a single character that FindSimLayout knows.
      if (!l.is_string() || l.get<std::string>().size() != 1 ||
          FindSimLayout(l.get<std::string>()[0]) == nullptr) {
        return Fail(where + ".layout", "must name a layout (A-H, J, K, M)");
      }
      out.Layout = l.get<std::string>()[0];
    }
    // Both bounds are read as 0 to 255 here. Whether they fit the layout is checked later by
    // Consistent, once every key is known.
    for (auto [key, slot] :
         {std::pair{"firstSector", &out.FirstSector}, std::pair{"lastSector", &out.LastSector}}) {
      if (!d.contains(key)) continue;
      uint16_t v = 0;
      if (!Unsigned(d, key, where, 255, v)) return false;
      *slot = v;
    }
    if (d.contains("codes")) {
      const json& c = d.at("codes");
      // The pair of codes is accepted either as a list or as a text, so [6, 7] and "6/7" both give
      // EraseCode 6.
      if (c == json::array({1, 2}) || c == "1/2") {
        out.EraseCode = 1;
      } else if (c == json::array({6, 7}) || c == "6/7") {
        out.EraseCode = 6;
      } else {
        return Fail(where + ".codes", "must be [1, 2] or [6, 7]");
      }
    }
    if (d.contains("protectedSectors")) {
      const json& p = d.at("protectedSectors");
      if (!p.is_array()) return Fail(where + ".protectedSectors", "must be a list of sectors");
      for (const json& item : p) {
        auto v = ReadUnsigned(item);
        if (!v || *v > 255) return Fail(where + ".protectedSectors", "holds sector indexes");
        out.ProtectedSectors.push_back(static_cast<int>(*v));
      }
    }
    if (d.contains("startReply")) {
      if (d.at("startReply").is_null()) {
        out.StartReply.reset();
      } else {
        std::string reply;
        if (!Text(d, "startReply", where, kMaxVersionText, reply)) return false;
        out.StartReply = reply;
      }
    }
    if (d.contains("flashFill")) {
      const json& f = d.at("flashFill");
      // The text "pattern" resets the fill to nullopt; anything else must be a byte value.
      if (f == "pattern") {
        out.FlashFill.reset();
      } else {
        uint8_t fill = 0;
        if (!Unsigned(d, "flashFill", where, 255, fill)) return false;
        out.FlashFill = fill;
      }
    }
    if (d.contains("faults") && !Faults(d.at("faults"), where + ".faults", out.Faults)) {
      return false;
    }
    // The remaining plain keys are read in this order, and the first failing one names the error.
    if (!(Text(d, "description", where, kMaxDescription, out.Description) &&
          Unsigned(d, "usbId", where, 0xFFFF, out.UsbId) &&
          Text(d, "firmware", where, kMaxVersionText, out.Firmware) &&
          Text(d, "bootloader", where, kMaxVersionText, out.Bootloader) &&
          Text(d, "afterUpdate", where, kMaxVersionText, out.AfterUpdate) &&
          Unsigned(d, "processorId", where, 0xFFFFFFFF, out.ProcessorId) &&
          Unsigned(d, "compat", where, 0xFFFF, out.Compat) &&
          Unsigned(d, "sdCompat", where, 0xFFFF, out.SdCompat) &&
          Bool(d, "locked", where, out.Locked) &&
          Unsigned(d, "reenumerateMs", where, kMaxMs, out.ReenumerateMs) &&
          Unsigned(d, "eraseMs", where, kMaxMs, out.EraseMs) &&
          Unsigned(d, "writeMs", where, kMaxMs, out.WriteMs) &&
          Unsigned(d, "arriveAfterMs", where, kMaxPlugMs, out.ArriveAfterMs) &&
          Unsigned(d, "leaveAfterMs", where, kMaxPlugMs, out.LeaveAfterMs) &&
          Unsigned(d, "replugAfterMs", where, kMaxPlugMs, out.ReplugAfterMs))) {
      return false;
    }
    // This check runs only when leaveAfterMs is given. With arriveAfterMs 500, a leaveAfterMs of
    // 500 fails and 501 passes.
    if (d.contains("leaveAfterMs") && out.LeaveAfterMs <= out.ArriveAfterMs) {
      return Fail(where + ".leaveAfterMs", "must be above arriveAfterMs");
    }
    // A replug needs both a nonzero delay and a leaving time to repeat from.
    if (d.contains("replugAfterMs") && (out.ReplugAfterMs == 0 || out.LeaveAfterMs == 0)) {
      return Fail(where + ".replugAfterMs", "must be at least 1, and needs leaveAfterMs");
    }
    return Consistent(out, where);
  }

  // Runs last, on the fully read device, because the layout depends on several keys at once. A
  // bound given as 255 on an 11-sector layout fails here.
  bool Consistent(const TSimDevice& d, const std::string& where) {
    if (d.Mode == smApplication && d.Firmware.empty()) {
      return Fail(where + ".firmware", "a device in application mode needs a firmware version");
    }
    const TSimLayoutChoice choice = ResolveLayout(d);
    const int sectors = static_cast<int>(choice.Layout->Sectors.size());
    if (choice.FirstSector > choice.LastSector || d.FirstSector.value_or(0) >= sectors ||
        d.LastSector.value_or(0) >= sectors) {
      return Fail(where, std::string("sector range does not fit layout ") + choice.Layout->Name);
    }
    return true;
  }
};

// Writes only the faults that differ from a default TSimFaults. A device without faults gets an
// empty object, which DeviceToJson then leaves out.
json FaultsToJson(const TSimFaults& f) {
  json j = json::object();
  const TSimFaults none;
  if (f.Silent) j["silent"] = true;
  if (f.DelayMs != none.DelayMs) j["delayMs"] = f.DelayMs;
  if (f.CorruptByte != none.CorruptByte) j["corruptByte"] = f.CorruptByte;
  if (f.SplitMs != none.SplitMs) j["splitMs"] = f.SplitMs;
  if (f.WrongSector) j["wrongSector"] = true;
  if (f.WrongAddress) j["wrongAddress"] = true;
  if (f.EraseReply) j["eraseReply"] = *f.EraseReply;
  if (f.WriteReply) j["writeReply"] = *f.WriteReply;
  if (!f.Only.empty()) {
    json only = json::array();
    for (int key : f.Only) {
      if (key == kFaultText) {
        only.push_back("text");
      } else if (key == kFaultEnvelope) {
        only.push_back("envelope");
      } else {
        only.push_back(key);
      }
    }
    j["only"] = only;
  }
  if (f.Times != 0) j["times"] = f.Times;
  if (f.UnplugAfterParts != 0) j["unplugAfterParts"] = f.UnplugAfterParts;
  if (f.EmptyDescriptionListings != 0) j["emptyDescriptionListings"] = f.EmptyDescriptionListings;
  if (f.Garbage) j["garbage"] = true;
  if (f.StaysAfterStart) j["staysAfterStart"] = true;
  if (f.StartReplyLost) j["startReplyLost"] = true;
  return j;
}

// Channel, serial, description, mode, versions, compat codes, startReply and reenumerateMs are
// always written. Most of the other fields appear only when they differ from their defaults.
json DeviceToJson(const TSimDevice& d) {
  json j;
  j["channel"] = ChannelName(d.Channel);
  j["serial"] = d.Serial;
  j["description"] = d.Description;
  if (d.UsbId != 0) j["usbId"] = d.UsbId;
  j["mode"] = d.Mode == smApplication ? "application" : "bootloader";
  j["firmware"] = d.Firmware;
  j["bootloader"] = d.Bootloader;
  if (!d.AfterUpdate.empty()) j["afterUpdate"] = d.AfterUpdate;
  // "0x" plus eight hex digits plus the NUL takes 11 bytes, which fits in 16. 0x26013F37 is
  // written as the text "0x26013F37".
  char id[16];
  std::snprintf(id, sizeof id, "0x%08X", d.ProcessorId);
  j["processorId"] = id;
  if (d.Layout) j["layout"] = std::string(1, *d.Layout);
  if (d.FirstSector) j["firstSector"] = *d.FirstSector;
  if (d.LastSector) j["lastSector"] = *d.LastSector;
  if (d.EraseCode == 1) j["codes"] = json::array({1, 2});
  if (d.EraseCode == 6) j["codes"] = json::array({6, 7});
  j["compat"] = d.Compat;
  j["sdCompat"] = d.SdCompat;
  if (d.Locked) j["locked"] = true;
  if (!d.ProtectedSectors.empty()) j["protectedSectors"] = d.ProtectedSectors;
  // A missing startReply is written as null, because an absent key would read back as the default
  // "STARTED\r\n" instead of silence.
  j["startReply"] = d.StartReply ? json(*d.StartReply) : json(nullptr);
  j["reenumerateMs"] = d.ReenumerateMs;
  if (d.EraseMs != 0) j["eraseMs"] = d.EraseMs;
  if (d.WriteMs != 0) j["writeMs"] = d.WriteMs;
  if (d.FlashFill) j["flashFill"] = *d.FlashFill;
  if (d.ArriveAfterMs != 0) j["arriveAfterMs"] = d.ArriveAfterMs;
  if (d.LeaveAfterMs != 0) j["leaveAfterMs"] = d.LeaveAfterMs;
  if (d.ReplugAfterMs != 0) j["replugAfterMs"] = d.ReplugAfterMs;
  const json faults = FaultsToJson(d.Faults);
  if (!faults.empty()) j["faults"] = faults;
  return j;
}

}  // namespace

// Parsing with exceptions turned off yields a discarded value instead of throwing on bad JSON.
std::optional<TSimRig> ParseRig(std::string_view text, std::string& error) {
  const json root = json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) {
    error = "not valid JSON";
    return std::nullopt;
  }
  TReader reader;
  TSimRig rig;
  // Any exception thrown by the json accessors while reading becomes the error text instead of
  // escaping.
  try {
    if (!reader.CheckKeys(root, "rig", {"output", "devices", "outages"}) ||
        !reader.Text(root, "output", "rig", 4096, rig.Output)) {
      error = reader.Error;
      return std::nullopt;
    }
    // A list of the rig's items, each read by `read` into `out`.
    auto list = [&](const char* key, auto read, auto& out) {
      if (!root.contains(key)) return true;
      const json& items = root.at(key);
      if (!items.is_array()) {
        reader.Error = std::string("rig.") + key + ": must be a list";
        return false;
      }
      for (size_t i = 0; i < items.size(); ++i) {
        // Each item starts default-constructed, so keys the file leaves out keep the struct's
        // defaults.
        typename std::remove_reference_t<decltype(out)>::value_type item;
        // The item's path is its key and index, such as "devices[2]", which the readers extend
        // with ".faults" and the key name.
        if (!(reader.*read)(items[i], key + ("[" + std::to_string(i) + "]"), item)) return false;
        out.push_back(std::move(item));
      }
      return true;
    };
    if (!list("devices", &TReader::Device, rig.Devices) ||
        !list("outages", &TReader::Outage, rig.Outages)) {
      error = reader.Error;
      return std::nullopt;
    }
  } catch (const std::exception& e) {
    error = e.what();
    return std::nullopt;
  }
  // One device per serial number: the serial names its output files.
  std::set<std::string> stems;
  std::set<uint16_t> usbIds;
  for (const auto& d : rig.Devices) {
    if (!stems.insert(FileStem(d.Serial)).second) {
      error = "serial " + d.Serial + " is used twice (after making it a file name)";
      return std::nullopt;
    }
    // Only nonzero identifiers of usb devices are checked for duplicates; identifiers on other
    // channels are ignored.
    if (d.Channel == scUsb && d.UsbId != 0 && !usbIds.insert(d.UsbId).second) {
      error = "usbId " + std::to_string(d.UsbId) + " is used twice";
      return std::nullopt;
    }
  }
  // Missing identifiers take the lowest free numbers in device order. With explicit identifiers 1
  // and 3, two devices without one get 2 and then 4.
  uint16_t next = 1;
  for (auto& d : rig.Devices) {
    if (d.Channel != scUsb || d.UsbId != 0) continue;
    while (usbIds.count(next) != 0) ++next;
    d.UsbId = next;
    usbIds.insert(next);
  }
  return rig;
}

// Errors are prefixed with the path, both for a file that cannot be read and for one that does not
// parse.
std::optional<TSimRig> LoadRig(const std::string& path, std::string& error) {
  // Through the file layer: a regular file of bounded size, never a device or a FIFO.
  const TFileContent file = ReadWholeFile(PathFromUtf8(path), kMaxRigFileSize);
  if (!file.Ok()) {
    error = "cannot read " + path + ": " + file.Detail;
    return std::nullopt;
  }
  auto rig = ParseRig(
      std::string_view(reinterpret_cast<const char*>(file.Bytes.data()), file.Bytes.size()), error);
  if (!rig) error = path + ": " + error;
  return rig;
}

// The devices list is always written, even when empty. The outages list is written only when the
// rig has outages.
std::string RigToJson(const TSimRig& rig) {
  json j;
  j["output"] = rig.Output;
  j["devices"] = json::array();
  for (const auto& d : rig.Devices) j["devices"].push_back(DeviceToJson(d));
  if (!rig.Outages.empty()) {
    j["outages"] = json::array();
    for (const auto& o : rig.Outages) {
      j["outages"].push_back(
          {{"channel", ChannelName(o.Channel)}, {"fromMs", o.FromMs}, {"forMs", o.ForMs}});
    }
  }
  return Dump(j, 2) + "\n";
}

// The result reflects the stream state after the flush, so a failed open or a failed write both
// return false.
bool WriteRig(const std::string& path, const TSimRig& rig) {
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  out << RigToJson(rig);
  return static_cast<bool>(out.flush());
}

}  // namespace vlfw::sim
