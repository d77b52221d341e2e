#include "sim/call_time.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"

#ifndef _WIN32
#include <time.h>
#endif

namespace vlfw::sim {
namespace {

const std::string& CountFolder() {
  static const std::string folder = EnvironmentOr("VLFW_SIM_CPU", "");
  return folder;
}

uint64_t NowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

#ifndef _WIN32
uint64_t ThreadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}
// Only benchmarks on Linux ask for it.
bool CountingOn() {
  return !CountFolder().empty();
}
#else
uint64_t ThreadCpuNs() {
  return 0;
}
bool CountingOn() {
  return false;
}
#endif

struct TThreadRecord {
  uint64_t CpuNs = 0;     // the thread's whole CPU when it ended
  uint64_t InsideNs = 0;  // of its time, inside the library's calls
  uint64_t Calls = 0;
};

std::mutex gMu;
std::vector<TThreadRecord> gThreads;  // of the threads that have ended

// Each calling thread's share, recorded with its whole CPU as the thread ends.
struct TThreadCount {
  TThreadRecord Record;
  ~TThreadCount() {
    Record.CpuNs = ThreadCpuNs();
    std::lock_guard lock(gMu);
    gThreads.push_back(Record);
  }
};
thread_local TThreadCount tCount;

}  // namespace

TCallTime::TCallTime() {
  if (CountingOn()) startNs_ = NowNs();
}

TCallTime::~TCallTime() {
  // Nothing shared here: a lock would be counted as the caller's time.
  if (!CountingOn()) return;
  tCount.Record.InsideNs += NowNs() - startNs_;
  ++tCount.Record.Calls;
}

void WriteCallTimes(const char* library) {
  if (!CountingOn()) return;
  std::lock_guard lock(gMu);
  std::ofstream out(PathFromUtf8(CountFolder()) / (std::string(library) + ".json"),
                    std::ios::binary | std::ios::trunc);
  uint64_t insideNs = 0;
  uint64_t calls = 0;
  for (const TThreadRecord& t : gThreads) {
    insideNs += t.InsideNs;
    calls += t.Calls;
  }
  out << "{\"insideNs\":" << insideNs << ",\"calls\":" << calls << ",\"threads\":[";
  for (size_t i = 0; i < gThreads.size(); ++i) {
    const TThreadRecord& t = gThreads[i];
    out << (i ? "," : "") << "{\"cpuNs\":" << t.CpuNs << ",\"insideNs\":" << t.InsideNs
        << ",\"calls\":" << t.Calls << "}";
  }
  out << "]}\n";
}

}  // namespace vlfw::sim
