#pragma once
// The environment a benchmark hands to a child program: this process's, with some variables set.
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace vlfw::bench {

inline std::vector<std::string> Environment(
    const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> env;
  for (char** p = environ; p != nullptr && *p != nullptr; ++p) {
    const std::string entry = *p;
    const std::string key = entry.substr(0, entry.find('='));
    const bool replaced =
        std::any_of(set.begin(), set.end(), [&](const auto& kv) { return kv.first == key; });
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [key, value] : set) env.push_back(key + "=" + value);
  return env;
}

}  // namespace vlfw::bench
