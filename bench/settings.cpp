// bench_settings: how long the window's start takes to read a settings file whose [FILES]
// section holds many entries, against the goal of one second for 100,000.
//
//   cmake --build build/rel -j2 --target bench_settings
//   build/rel/bench/bench_settings [--entries N] [--repeat N]
//
// The file is written once into a fresh temporary folder: a [COMMON] section as the window saves
// it, then N entries "i=/srv/firmware/<i>/image-<i>.eraw". Each run is one LoadSettings, as
// FormShow calls it; the median of the runs is printed with its ratio to the goal. The save that
// writes the list back at exit (SaveSettings) is timed beside it, without a goal.

#include "control/settings.h"

#include <fmt/format.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr double kGoalSeconds = 1.0;

bool ReadCount(std::string_view text, long& value) {
  char* end = nullptr;
  const std::string copy(text);
  value = std::strtol(copy.c_str(), &end, 10);
  return end != copy.c_str() && *end == '\0' && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  long entries = 100000;
  long repeat = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    long* target = arg == "--entries" ? &entries : arg == "--repeat" ? &repeat : nullptr;
    if (target == nullptr || i + 1 >= argc || !ReadCount(argv[++i], *target)) {
      fmt::print(stderr, "usage: bench_settings [--entries N] [--repeat N]\n");
      return 2;
    }
  }

  std::string pattern = (std::filesystem::temp_directory_path() / "vlfw-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    fmt::print(stderr, "bench_settings: no temporary folder\n");
    return 1;
  }
  const std::filesystem::path dir = pattern;
  const std::filesystem::path file = dir / vlfw::kSettingsFileName;
  {
    std::ofstream out(file, std::ios::binary);
    out << "[COMMON]\nLanguage=English\nMainForm=10,10,800,600,0,150,0,0,0,0,0,0\n"
        << "LastFile=/srv/firmware/0/image-0.eraw\n[FILES]\n";
    for (long i = 0; i < entries; ++i) {
      out << i << "=/srv/firmware/" << i << "/image-" << i << ".eraw\n";
    }
  }
  const auto bytes = std::filesystem::file_size(file);

  std::vector<double> seconds;
  size_t listed = 0;
  for (long run = 0; run < repeat; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const vlfw::TLoadedSettings loaded =
        vlfw::LoadSettings(vlfw::TIniFile(file), "", {}, {}, {1920, 1080}, false);
    seconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    listed = loaded.Files.size();
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];

  // The save at exit writes the same list back.
  vlfw::TSavedSettings saved;
  saved.LastFile = "/srv/firmware/0/image-0.eraw";
  for (long i = 0; i < entries; ++i) {
    saved.Files.push_back(fmt::format("/srv/firmware/{}/image-{}.eraw", i, i));
  }
  std::vector<double> saveSeconds;
  bool savedOk = true;
  for (long run = 0; run < repeat; ++run) {
    vlfw::TIniFile ini(file);
    const auto start = std::chrono::steady_clock::now();
    savedOk = vlfw::SaveSettings(ini, saved) && savedOk;
    saveSeconds.push_back(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(saveSeconds.begin(), saveSeconds.end());
  const double saveMedian = saveSeconds[saveSeconds.size() / 2];

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);

  fmt::print("settings file   {} [FILES] entries, {} bytes; {} listed\n", entries, bytes, listed);
  fmt::print("load            {:.3f} s (median of {})\n", median, repeat);
  fmt::print("goal            {:.1f} s for 100,000 entries: {:.2f} of it{}\n", kGoalSeconds,
             median / kGoalSeconds, median <= kGoalSeconds ? "" : "  ** over the goal **");
  fmt::print("save            {:.3f} s (median of {}; no goal set, shown beside the load)\n",
             saveMedian, repeat);
  return listed == static_cast<size_t>(entries) && savedOk ? 0 : 1;
}
