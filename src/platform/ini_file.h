#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vlfw {

// The lines of an INI file as one reading found them, and the reads TIniFile offers, answered
// from them. A missing or unreadable file reads as empty.
class TIniSnapshot {
 public:
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  std::vector<std::string> ReadKeys(std::string_view section) const;
  // The value of each key of a section as Read gives it (the first line with that key), one
  // per key line in file order.
  std::vector<std::string> ReadSectionValues(std::string_view section) const;

 private:
  friend class TIniFile;
  std::vector<std::string> lines_;
};

// An INI file edited the way the platform's profile functions edit one: section and key names
// compare without regard to ASCII case, values are read trimmed, a write rewrites the first
// matching key in place or appends the key to its section (or a new section to the file), and
// nothing is ever deleted. Every call reads the file anew; Snapshot reads it once for many reads.
// UTF-8; a byte-order mark is kept.
class TIniFile {
 public:
  explicit TIniFile(std::filesystem::path path) : path_(std::move(path)) {}
  const std::filesystem::path& Path() const { return path_; }
  TIniSnapshot Snapshot() const;

  // The value of the first matching key of the first matching section; nullopt when missing.
  std::optional<std::string> Read(std::string_view section, std::string_view key) const;
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // The key names of a section in file order (duplicates included).
  std::vector<std::string> ReadKeys(std::string_view section) const;
  // False when the file cannot be written. A line break in the value ends it, so that a value
  // can never add lines of its own.
  bool Write(std::string_view section, std::string_view key, std::string_view value);
  // The same as a Write of each entry in turn, with one reading and one writing of the file.
  bool Write(std::string_view section,
             const std::vector<std::pair<std::string, std::string>>& entries);

 private:
  std::filesystem::path path_;
};

// Section and key names compare without regard to ASCII case.
bool SameIniName(std::string_view a, std::string_view b);

}  // namespace vlfw
