#pragma once
// Shared by the two simulated driver libraries: each has one bus, created on first use and kept
// until the process ends.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/environment.h"
#include "sim/call_time.h"
#include "sim/sim_bus.h"

#ifdef _WIN32
#define VLSIM_EXPORT extern "C" __declspec(dllexport)
#else
#define VLSIM_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The two exports both libraries add to their driver functions, over the library's bus:
// the plug/unplug hook, the rig loader for tests, and why VLFW_SIM's rig did not load
// (copied into `buffer`, cut to `capacity` - 1 bytes and terminated; returns its full length).
#define VLSIM_BENCH_EXPORTS(bus)                                                                  \
  VLSIM_EXPORT void VlSimSetChangeCallback(void (*callback)(void*), void* context) {              \
    vlfw::sim::Guarded(0, [&] {                                                                   \
      (bus).EnsureLoaded();                                                                       \
      (bus).SetChangeCallback(callback, context);                                                 \
      return 0;                                                                                   \
    });                                                                                           \
  }                                                                                               \
  VLSIM_EXPORT int VlSimLoadRig(const char* path) {                                               \
    return vlfw::sim::Guarded<int>(1,                                                             \
                                   [&]() -> int { return vlfw::sim::LoadRigInto((bus), path); }); \
  }                                                                                               \
  VLSIM_EXPORT int VlSimRigError(char* buffer, int capacity) {                                    \
    return vlfw::sim::Guarded<int>(0, [&]() -> int {                                              \
      const std::string error = (bus).LoadError();                                                \
      if (buffer != nullptr && capacity > 0) {                                                    \
        const size_t n = std::min(error.size(), static_cast<size_t>(capacity) - 1);               \
        error.copy(buffer, n);                                                                    \
        buffer[n] = '\0';                                                                         \
      }                                                                                           \
      return static_cast<int>(std::min<size_t>(error.size(), INT32_MAX));                         \
    });                                                                                           \
  }

namespace vlfw::sim {

// Never destroyed: driver calls may still arrive from other threads while the process exits.
// At exit the bus stops its timer and saves every flash image. On Windows this runs as the
// pinned DLL detaches, after the process's other threads were ended wherever they stood.
template <TSimChannel kChannel>
TSimBus& LibraryBus() {
  static TSimBus* bus = new TSimBus(kChannel);
  struct TAtExit {
#if defined(_WIN32)
    ~TAtExit() {
      bus->SaveAfterThreadsEnded();
    }
#else
    ~TAtExit() {
      bus->Shutdown();
      WriteCallTimes(ChannelName(kChannel));
    }
#endif
  };
  static TAtExit atExit;
  return *bus;
}

// Driver calls never let an exception out (an allocation or thread failure becomes `failure`).
template <typename R, typename F>
R Guarded(R failure, F&& body) noexcept {
  TCallTime counted;
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// VlSimLoadRig: a rig file (null or empty: the file named by VLFW_SIM) replaces the
// library's devices. 0 on success; on failure the devices stay and the reason goes to stderr.
inline int LoadRigInto(TSimBus& bus, const char* path) {
  std::string file = path != nullptr ? path : "";
  if (file.empty()) file = EnvironmentOr("VLFW_SIM", "");
  if (file.empty()) {
    bus.Load(TSimRig{});
    return 0;
  }
  std::string error;
  auto rig = LoadRig(file, error);
  if (!rig) {
    std::fprintf(stderr, "virtual rig: %s\n", error.c_str());
    return 1;
  }
  bus.Load(*rig);
  return 0;
}

}  // namespace vlfw::sim
