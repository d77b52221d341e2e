#pragma once
// What the benchmarks share: starting the programs they measure, the trackers and the image they
// update, and the table of figures against their goals that each ends with.
#include <fmt/format.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "firmware/pack.h"
#include "sim/rig.h"
#include "support/image_file.h"
#include "support/process.h"

namespace vlfw::bench {

// ---- child processes ----

// This process's environment with the variables of `set` set.
inline std::vector<std::string> Environment(
    const std::vector<std::pair<std::string, std::string>>& set) {
  return test::EnvironmentWith(set);
}

// A child with standard input from /dev/null, standard error to `errPath` and standard output to
// the pipe it gives (`Out`); nothing when it could not be started.
inline std::optional<test::TSpawned> SpawnPiped(const std::vector<std::string>& args,
                                                const std::vector<std::string>& env,
                                                const std::string& errPath) {
  test::TSpawnOptions options;
  options.StderrPath = errPath;
  options.StdinFromNull = true;
  return test::SpawnPiped(args, env, options);
}

// ---- trackers and images ----

// A tracker in its bootloader on `channel`: the index-th of that channel's serial numbers.
inline sim::TSimDevice BootloaderTracker(sim::TSimChannel channel, int index,
                                         uint32_t processorId) {
  sim::TSimDevice d;
  d.Channel = channel;
  d.Serial = std::to_string(channel == sim::scCom   ? 42 + index
                            : channel == sim::scUsb ? 5000001 + index
                                                    : 1200001 + index);
  d.Mode = sim::smBootloader;
  d.ProcessorId = processorId;
  return d;
}

// ---- the figures ----

// One figure: what it is, its measured value, its goal ("print" for one only printed) and
// whether the goal is met (nothing when it has none or was not measured).
struct TFigure {
  std::string What;
  std::string Value;
  std::string Goal;
  std::optional<bool> Met;
};

struct TFigureColumns {
  int What = 0;
  int Value = 0;
  int Goal = 0;
  bool Heading = false;  // a line naming the columns above the rows
};

inline void PrintFigures(const std::vector<TFigure>& figures, const TFigureColumns& columns) {
  fmt::print("\nfigures against their goals\n");
  auto line = [&](std::string_view what, std::string_view value, std::string_view goal,
                  std::string_view met) {
    fmt::print("{:<{}} {:>{}} {:>{}} {}\n", what, columns.What, value, columns.Value, goal,
               columns.Goal, met);
  };
  if (columns.Heading) line("figure", "measured", "goal", "");
  for (const TFigure& f : figures)
    line(f.What, f.Value, f.Goal, f.Met ? (*f.Met ? "met" : "NOT met") : "");
}

// ---- the work folder ----

// A fresh folder under the system's temporary folder, "<name>-XXXXXX"; nothing when it cannot be
// made.
// The calling thread's CPU time so far, in seconds.
// The middle value (the upper of the two middle ones); 0 for none.
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

inline double ThreadCpuS() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

inline std::optional<std::filesystem::path> MakeWorkFolder(std::string_view name) {
  std::string pattern = (std::filesystem::temp_directory_path() / name).string() + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return std::filesystem::path(pattern);
}

// Removes the work folder, or with --keep says where it is.
inline void EndWorkFolder(const std::filesystem::path& work, bool keep) {
  if (keep) {
    fmt::print("\nwork folder kept: {}\n", work.string());
  } else {
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
  }
}

// ---- a busy machine ----

// CPU-bound threads at normal priority beside whatever the benchmark measures, as a browser or a
// virus scan would be on a technician's PC; they stop when this ends.
class TBusyThreads {
 public:
  explicit TBusyThreads(int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this] {
        uint64_t x = 1;
        while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005u + 1;
        sink_.fetch_add(x, std::memory_order_relaxed);
      });
    }
  }
  ~TBusyThreads() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }
  TBusyThreads(const TBusyThreads&) = delete;
  TBusyThreads& operator=(const TBusyThreads&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sink_{0};  // keeps the loops' work from being optimised away
  std::vector<std::thread> threads_;
};

// How many busy threads --busy runs: twice this machine's cores, at least four.
inline int BusyThreadCount() {
  return std::max(4, 2 * static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace vlfw::bench
