#pragma once
// The rig file: JSON, checked strictly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sim/rig.h"

namespace vlfw::sim {

// Strict: unknown keys, wrong types and values out of range are errors (`error` says which).
std::optional<TSimRig> ParseRig(std::string_view json, std::string& error);
// A regular file of at most kMaxRigFileSize bytes.
inline constexpr uint64_t kMaxRigFileSize = 1 << 20;
std::optional<TSimRig> LoadRig(const std::string& path, std::string& error);
std::string RigToJson(const TSimRig& rig);
bool WriteRig(const std::string& path, const TSimRig& rig);

}  // namespace vlfw::sim
