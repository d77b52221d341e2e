#pragma once
// The bench file: JSON, checked strictly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/bench.h"

namespace vlfw::sim {

// Strict: unknown keys, wrong types and values out of range are errors (`error` says which).
std::optional<TSimBench> ParseBench(std::string_view json, std::string& error);
// A regular file of at most kMaxBenchFileSize bytes.
inline constexpr uint64_t kMaxBenchFileSize = 1 << 20;
std::optional<TSimBench> LoadBench(const std::string& path, std::string& error);
std::string BenchToJson(const TSimBench& bench);
bool WriteBench(const std::string& path, const TSimBench& bench);

}  // namespace vlfw::sim
