/*
 * Implements TOptionReader's value readers. Each one takes the next argument as an option's value
 * and parses it with ParseNumber or ParseSeconds. On any failure it prints the usage error itself
 * and returns false, so the caller only has to return.
 */
#include "cli/options.h"

#include "cli/output.h"
#include "cli/texts.h"

namespace vlfw {

bool TOptionReader::Value(std::string_view name, std::string& value) {
  if (Done()) {
    UsageError(text::kMissingValue, name);
    return false;
  }
  value = Next();
  return true;
}

bool TOptionReader::Number(std::string_view name, uint64_t max, uint64_t& value, bool hex) {
  std::string raw;
  if (!Value(name, raw)) return false;
  if (ParseNumber(raw, max, value, hex)) return true;
  UsageError(text::kBadValue, raw, name);
  return false;
}

bool TOptionReader::Seconds(std::string_view name, double& seconds) {
  std::string raw;
  if (!Value(name, raw)) return false;
  // Zero parses but is still refused, so "0" or "0.0" is reported as a bad value.
  if (ParseSeconds(raw, seconds) && seconds > 0) return true;
  UsageError(text::kBadValue, raw, name);
  return false;
}

int TOptionReader::Unknown(std::string_view arg) {
  return UsageError(text::kUnknownOption, arg);
}

int TOptionReader::Missing(std::string_view what) {
  return UsageError(text::kMissingArgument, what);
}

}  // namespace vlfw
