// vlfw image info | pack | sample-data
#include <fmt/format.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/texts.h"
#include "firmware/image.h"
#include "firmware/inspect.h"
#include "firmware/pack.h"
#include "firmware/sha256.h"
#include "firmware/source.h"
#include "log/log.h"
#include "platform/files.h"

namespace vlfw {
namespace {

using json = nlohmann::json;

// Collects what the loader would write to its log.
class TCollectLog final : public ILog {
 public:
  // One loader message, with its kind already normalised.
  struct TLine {
    TLogKind Kind;
    std::string Text;
  };
  // The device number is dropped; the kind goes through NormaliseKind, so PrintJson's mapping to
  // "error", "success" or "normal" only has to handle normalised kinds.
  void LogDevice(TLogKind kind, int32_t /*device*/, const std::string& text) override {
    lines.push_back({NormaliseKind(kind), text});
  }
  std::vector<TLine> lines;
};

// cfNone gives an empty name; both callers only ask for it when CutShortAt is some other field.
std::string_view FieldName(TContainerField field) {
  switch (field) {
    case cfNone:
      return {};
    case cfSizeWord:
      return text::kFieldSizeWord;
    case cfChecksum:
      return text::kFieldChecksum;
    case cfVersionLength:
      return text::kFieldVersionLength;
    case cfVersionText:
      return text::kFieldVersionText;
    case cfDateLength:
      return text::kFieldDateLength;
    case cfDateText:
      return text::kFieldDateText;
    case cfAddressPair:
      return text::kFieldAddressPair;
  }
  return {};
}

// Each text is a format string with one placeholder for the path; reNone gives an empty one, and
// the callers only ask when the read failed.
std::string_view ReadErrorText(TReadError error) {
  switch (error) {
    case reNone:
      return {};
    case reMissing:
      return text::kFileMissing;
    case reFolder:
      return text::kFileIsFolder;
    case reCannotOpen:
      return text::kFileCannotOpen;
    case reShortRead:
      return text::kFileShortRead;
    case reTooLarge:
      return text::kFileTooLarge;
  }
  return {};
}

// What `image info` found out.
struct TInfo {
  std::string Source;
  std::optional<TContainerView> View;  // when the bytes could be read
  std::string Sha256;                  // of the whole file, when it could be read
  std::string Problem;                 // vlfw's own note on a file that could not be read
  bool NotAContainer = false;          // then the header's fields mean nothing
  TCollectLog Log;                     // the loader's messages
  // ParseImage's verdict; Record and Block are read for output only when it is true.
  bool Accepted = false;
  TFirmwareVersion Record;
  // Only the first block the parser returned is recorded.
  std::optional<std::pair<int32_t, uint32_t>> Block;  // address, size
};

// Inspects and hashes the bytes first, so size, digest and header fields are shown even for a
// rejected file, then runs the loader's own parse with TInfo's log collecting its messages.
void Examine(std::span<const uint8_t> bytes, TInfo& info) {
  info.View = InspectContainer(bytes);
  info.Sha256 = Sha256Hex(bytes);
  TBlockList blocks;
  try {
    info.Accepted = ParseImage(bytes.data(), bytes.size(), info.Record, blocks, info.Log);
  } catch (const TBlockTooBig& e) {
    // The loader shows this one in an error box instead of logging message 30.
    info.Log.lines.push_back({lkError, e.what()});
    // Accepted keeps its default false since the assignment never ran, and Problem stays empty, so
    // the header fields are still shown.
    return;
  }
  if (!info.Accepted) {
    // A file whose first word is not its own size is no container at all: its other "fields"
    // would be read out of arbitrary bytes.
    const TContainerView& v = *info.View;
    // No size word at all: only the file size can be named.
    if (!v.SizeWord) {
      info.Problem = fmt::format(fmt::runtime(text::kNotAContainerShort), v.FileSize);
    } else if (v.TotalSize != v.FileSize) {
      info.Problem = fmt::format(fmt::runtime(text::kNotAContainer), v.TotalSize, v.FileSize);
    }
    info.NotAContainer = !info.Problem.empty();
    // After the loader's own messages comes the generic load error, as in every failing path of
    // ImageInfo.
    info.Log.LogFormat(lkError, msImageLoadError);
    return;
  }
  if (!blocks.empty()) info.Block.emplace(blocks.front()->Address, blocks.front()->Size);
}

// Writes the report to stdout and then, on stderr, vlfw's note on the file and every loader
// message, the latter passed through Printable.
void PrintText(const TInfo& info) {
  fmt::print(fmt::runtime(text::kInfoFile), Printable(info.Source));
  if (info.View) {
    const TContainerView& v = *info.View;
    fmt::print(fmt::runtime(text::kInfoFileSize), v.FileSize);
    fmt::print(fmt::runtime(text::kInfoSha256), info.Sha256);
  }
  if (info.View && !info.NotAContainer) {
    const TContainerView& v = *info.View;
    if (v.SizeWord) {
      fmt::print(fmt::runtime(text::kInfoTotalSize), v.TotalSize);
      std::string flags;
      if (v.HasDate) flags += text::kFlagHasDate;
      if (v.HasAddressPair) flags += text::kFlagHasAddressPair;
      // The flag bits are the size word's bits outside kContainerSizeMask, followed by the names
      // of the fields they announce.
      fmt::print(fmt::runtime(text::kInfoFlags), *v.SizeWord & ~kContainerSizeMask, flags);
    }
    if (v.StoredChecksum) {
      fmt::print(fmt::runtime(text::kInfoChecksum), *v.StoredChecksum, v.ComputedChecksum,
                 v.ChecksumRange);
    } else {
      fmt::print(fmt::runtime(text::kInfoChecksumNone), v.ComputedChecksum, v.ChecksumRange);
    }
    if (v.VersionText) fmt::print(fmt::runtime(text::kInfoVersionText), Printable(*v.VersionText));
    if (v.DateText) fmt::print(fmt::runtime(text::kInfoDateText), Printable(*v.DateText));
    // The address pair is shown only when both of its values were read.
    if (v.StartAddress && v.SdId) {
      fmt::print(fmt::runtime(text::kInfoAddressPair), *v.StartAddress, *v.SdId);
    }
    if (v.HeaderSize) {
      fmt::print(fmt::runtime(text::kInfoHeader), *v.HeaderSize);
      fmt::print(fmt::runtime(text::kInfoDataSize), v.DataSize);
    }
    if (v.CutShortAt != cfNone) {
      fmt::print(fmt::runtime(text::kInfoCutShort), FieldName(v.CutShortAt));
    }
  }
  if (info.Accepted) {
    const TFirmwareVersion& r = info.Record;
    fmt::print("{}", text::kInfoRecord);
    fmt::print(fmt::runtime(text::kInfoFamily), Printable(r.Family));
    fmt::print(fmt::runtime(text::kInfoVersion), r.Version, Printable(r.VersionText()));
    fmt::print(fmt::runtime(text::kInfoSuffix), Printable(r.Suffix));
    fmt::print(fmt::runtime(text::kInfoBuildDate), r.DateText(), r.BuildDate);
    fmt::print(fmt::runtime(text::kInfoStartAddress), r.StartAddress);
    fmt::print(fmt::runtime(text::kInfoSdId), r.SdId);
    fmt::print(fmt::runtime(text::kInfoIsVlbt), r.IsVlbt ? text::kYes : text::kNo);
    if (info.Block)
      fmt::print(fmt::runtime(text::kInfoBlock), info.Block->second, info.Block->first);
  }
  fmt::print(fmt::runtime(text::kInfoVerdict), info.Accepted ? text::kAccepted : text::kRejected);
  // Flushing stdout before the stderr lines keeps the verdict above them when both go to one
  // terminal.
  std::fflush(stdout);
  if (!info.Problem.empty()) fmt::print(stderr, "{}", info.Problem);
  for (const TCollectLog::TLine& line : info.Log.lines) {
    fmt::print(stderr, "{}\n", Printable(line.Text));
  }
}

// Null for an empty optional, else the contained value; any type that tests as bool and
// dereferences works.
json OptionalJson(const auto& value) {
  return value ? json(*value) : json(nullptr);
}

// Whenever the bytes were read, every header key is present, null where the field is absent, so a
// reader sees the same shape for each file; "record" is null for a rejected image.
void PrintJson(const TInfo& info) {
  json out;
  out["source"] = info.Source;
  if (info.View) {
    const TContainerView& v = *info.View;
    out["fileSize"] = v.FileSize;
    out["sha256"] = info.Sha256;
    out["sizeWord"] = OptionalJson(v.SizeWord);
    // The total size means something only when a size word was read, like dataSize with headerSize
    // below.
    out["totalSize"] = v.SizeWord ? json(v.TotalSize) : json(nullptr);
    out["hasDate"] = v.HasDate;
    out["hasAddressPair"] = v.HasAddressPair;
    out["checksum"] = {{"stored", OptionalJson(v.StoredChecksum)},
                       {"computed", v.ComputedChecksum},
                       {"range", v.ChecksumRange}};
    out["versionText"] = OptionalJson(v.VersionText);
    out["dateText"] = OptionalJson(v.DateText);
    out["addressPair"] = v.StartAddress && v.SdId
                             ? json{{"startAddress", *v.StartAddress}, {"sdId", *v.SdId}}
                             : json(nullptr);
    out["headerSize"] = OptionalJson(v.HeaderSize);
    out["dataSize"] = v.HeaderSize ? json(v.DataSize) : json(nullptr);
    out["cutShortAt"] =
        v.CutShortAt == cfNone ? json(nullptr) : json(std::string(FieldName(v.CutShortAt)));
  }
  if (info.Accepted) {
    const TFirmwareVersion& r = info.Record;
    out["record"] = {{"family", r.Family},
                     {"version", r.Version},
                     {"versionText", r.VersionText()},
                     {"suffix", r.Suffix},
                     {"buildDate", r.BuildDate},
                     {"buildDateText", r.DateText()},
                     {"startAddress", r.StartAddress},
                     {"sdId", r.SdId},
                     {"isVlbt", r.IsVlbt}};
    if (info.Block) {
      out["record"]["blockAddress"] = info.Block->first;
      out["record"]["blockSize"] = info.Block->second;
    }
  } else {
    out["record"] = nullptr;
  }
  out["accepted"] = info.Accepted;
  // Problem texts may end in a newline for stderr; that one is cut off in JSON.
  std::string_view problem = info.Problem;
  if (problem.ends_with('\n')) problem.remove_suffix(1);
  out["problem"] = problem.empty() ? json(nullptr) : json(problem);
  json messages = json::array();
  for (const TCollectLog::TLine& line : info.Log.lines) {
    messages.push_back({{"kind", line.Kind == lkError     ? "error"
                                 : line.Kind == lkSuccess ? "success"
                                                          : "normal"},
                        {"text", line.Text}});
  }
  out["messages"] = std::move(messages);
  // Texts from the file are bytes, not necessarily UTF-8: replace what is not.
  fmt::print("{}\n", JsonOutput(out.dump(2, ' ', false, json::error_handler_t::replace)));
}

// Takes exactly one of FILE or --carried. The exit code is kExitOk for an accepted image and
// kExitRejected otherwise, including a file that could not be read at all.
int ImageInfo(TArgs args) {
  std::optional<std::string> file;
  bool carried = false;
  bool asJson = false;
  for (TOptionReader options(args); !options.Done();) {
    const std::string& arg = options.Next();
    if (arg == "--json") {
      asJson = true;
    } else if (arg == "--carried") {
      carried = true;
    } else if (arg == "--") {
      // "--" lets a file name start with a dash, but needs a name after it and none given before.
      if (options.Done() || file) return TOptionReader::Missing("FILE");
      file = options.Next();
    } else if (arg.starts_with("-") || file) {
      return TOptionReader::Unknown(arg);
    } else {
      file = arg;
    }
  }
  // Both given, or neither, are refused alike.
  if (carried == file.has_value()) return TOptionReader::Missing("FILE or --carried");

  TInfo info;
  if (carried) {
    info.Source = text::kCarriedSource;
    const std::span<const uint8_t> image = CarriedImage();
    // No image is carried: nothing to examine, only the note and the load error.
    if (image.empty()) {
      info.Problem = text::kNoCarriedImage;
      info.Log.LogFormat(lkError, msImageLoadError);
    } else {
      Examine(image, info);
    }
  } else {
    info.Source = *file;
    const TImageFile read = ReadImageFile(PathFromUtf8(*file));
    if (read.Error == reNone) {
      Examine(read.Bytes, info);
    } else {
      // A missing file gets the loader's own message; other read failures get vlfw's note with the
      // path.
      if (read.Error == reMissing) {
        info.Log.LogFormat(lkError, msImageFileNotFound, *file);
      } else {
        info.Problem = fmt::format(fmt::runtime(ReadErrorText(read.Error)), Printable(*file));
      }
      info.Log.LogFormat(lkError, msImageLoadError);
    }
  }
  if (asJson) {
    PrintJson(info);
  } else {
    PrintText(info);
  }
  return info.Accepted ? kExitOk : kExitRejected;
}

// Reads an input file for pack; prints the reason and gives nothing when it cannot.
std::optional<std::vector<uint8_t>> ReadInput(const std::string& path) {
  TImageFile read = ReadImageFile(PathFromUtf8(path));
  if (read.Error != reNone) {
    fmt::print(stderr, fmt::runtime(ReadErrorText(read.Error)), Printable(path));
    return std::nullopt;
  }
  // The bytes are moved out of the read result rather than copied.
  return std::move(read.Bytes);
}

// On failure prints the path and the writer's reason and gives kExitFile; on success prints the
// path and the byte count and gives kExitOk.
int WriteOutput(const std::string& path, std::span<const uint8_t> bytes) {
  std::string error;
  if (!WriteFileReplacing(PathFromUtf8(path), bytes, error)) {
    fmt::print(stderr, fmt::runtime(text::kCannotWrite), Printable(path), error);
    return kExitFile;
  }
  fmt::print(fmt::runtime(text::kWrote), Printable(path), bytes.size());
  return kExitOk;
}

// Builds a container from --data, --version and an optional --date and --address pair, writes it
// to -o and, with --sha256, a checksum file beside it; any read, pack or write failure gives
// kExitFile.
int ImagePack(TArgs args) {
  std::optional<std::string> data, version, date, output;
  std::optional<TPackInput::TAddressPair> addressPair;
  bool sha256File = false;
  for (TOptionReader options(args); !options.Done();) {
    const std::string& arg = options.Next();
    if (arg == "--sha256") {
      sha256File = true;
      continue;
    }
    // Points at the optional the option fills; emplace resets it, so the last occurrence of a
    // repeated option wins.
    std::optional<std::string>* target = arg == "--data"                    ? &data
                                         : arg == "--version"               ? &version
                                         : arg == "--date"                  ? &date
                                         : arg == "-o" || arg == "--output" ? &output
                                                                            : nullptr;
    if (target != nullptr) {
      if (!options.Value(arg, target->emplace())) return kExitUsage;
    } else if (arg == "--address") {
      // --address takes two numbers in a row, the start address and then the SD id, each at most
      // UINT32_MAX; if either fails to parse, the run stops with a usage error.
      uint64_t startAddress = 0;
      uint64_t sdIdValue = 0;
      if (!options.Number(arg, UINT32_MAX, startAddress) ||
          !options.Number(arg, UINT32_MAX, sdIdValue)) {
        return kExitUsage;
      }
      addressPair = TPackInput::TAddressPair{static_cast<uint32_t>(startAddress),
                                             static_cast<uint32_t>(sdIdValue)};
    } else {
      return TOptionReader::Unknown(arg);
    }
  }
  if (!data) return TOptionReader::Missing("--data");
  if (!version) return TOptionReader::Missing("--version");
  if (!output) return TOptionReader::Missing("-o");

  const std::optional<std::vector<uint8_t>> bytes = ReadInput(*data);
  if (!bytes) return kExitFile;
  TPackInput input{.Data = *bytes, .Version = *version, .Date = {}, .AddressPair = addressPair};
  if (date) input.Date = *date;
  std::vector<uint8_t> container;
  // Every packing failure is reported as a file error, the container not being buildable.
  switch (PackImage(input, container)) {
    case peNone:
      break;
    case peTooLarge:
      fmt::print(stderr, "{}", text::kPackTooLarge);
      return kExitFile;
    case peVersionTooLong:
      fmt::print(stderr, "{}", text::kPackVersionTooLong);
      return kExitFile;
    case peDateTooLong:
      fmt::print(stderr, "{}", text::kPackDateTooLong);
      return kExitFile;
  }
  const int written = WriteOutput(*output, container);
  // The checksum file is written only after the container itself was written successfully.
  if (written != kExitOk || !sha256File) return written;
  // The sha256sum format: digest, two blanks, the image's name beside it.
  const std::string line = fmt::format("{}  {}\n", Sha256Hex(container),
                                       std::filesystem::path(*output).filename().string());
  // e.g. -o out/fw.bin writes out/fw.bin.sha256 holding the digest, two blanks and fw.bin.
  return WriteOutput(*output + ".sha256",
                     std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

// Writes SampleData of the given size to -o; --size and -o are required, and --seed defaults to 1.
int ImageSampleData(TArgs args) {
  std::optional<std::string> output;
  std::optional<uint64_t> size;
  uint64_t seed = 1;
  for (TOptionReader options(args); !options.Done();) {
    const std::string& arg = options.Next();
    if (arg == "-o" || arg == "--output") {
      if (!options.Value(arg, output.emplace())) return kExitUsage;
    } else if (arg == "--size" || arg == "--seed") {
      uint64_t number = 0;
      // --size is capped at kMaxContainerSize, while --seed may take any 64-bit value.
      if (!options.Number(arg, arg == "--size" ? kMaxContainerSize : UINT64_MAX, number)) {
        return kExitUsage;
      }
      if (arg == "--size") {
        size = number;
      } else {
        seed = number;
      }
    } else {
      return TOptionReader::Unknown(arg);
    }
  }
  if (!size) return TOptionReader::Missing("--size");
  if (!output) return TOptionReader::Missing("-o");
  return WriteOutput(*output, SampleData(static_cast<size_t>(*size), seed));
}

}  // namespace

// The first argument names the subcommand, which gets the remaining arguments; an unknown name is
// reported as "image" followed by that name.
int RunImage(TArgs args) {
  static constexpr std::pair<std::string_view, int (*)(TArgs)> kSubcommands[] = {
      {"info", ImageInfo},
      {"pack", ImagePack},
      {"sample-data", ImageSampleData},
  };
  if (args.empty()) return TOptionReader::Missing("image info|pack|sample-data");
  for (const auto& [name, run] : kSubcommands) {
    if (args[0] == name) return run(args.subspan(1));
  }
  return UsageError(text::kUnknownCommand, "image " + args[0]);
}

}  // namespace vlfw
