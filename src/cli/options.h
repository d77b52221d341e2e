#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "cli/commands.h"

namespace vlfw {

// The one reader of a subcommand's options. Every problem goes through UsageError (output.h):
// a method that returns false has printed it, and the caller returns kExitUsage.
class TOptionReader {
 public:
  explicit TOptionReader(TArgs args) : args_(args) {}
  bool Done() const { return pos_ >= args_.size(); }
  const std::string& Next() { return args_[pos_++]; }

  // The value after option `name`.
  bool Value(std::string_view name, std::string& value);
  // A whole number after `name` (ParseNumber's rules), at most `max`.
  bool Number(std::string_view name, uint64_t max, uint64_t& value, bool hex = true);
  // Seconds above zero after `name`.
  bool Seconds(std::string_view name, double& seconds);
  // Reports `arg` as unknown; returns kExitUsage.
  static int Unknown(std::string_view arg);
  // Reports a missing required argument; returns kExitUsage.
  static int Missing(std::string_view what);

 private:
  TArgs args_;
  size_t pos_ = 0;
};

}  // namespace vlfw
