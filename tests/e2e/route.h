// How vlfw reaches a virtual tracker in the end-to-end tables: the rig's channel, and for FTDI
// either the D2XX library or the kernel's own driver (vtracker-serial in a sysfs-like tree).
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "sim/rig.h"
#include "support/process.h"

namespace vlfw::test {

struct TRoute {
  sim::TSimChannel Channel;
  bool Kernel = false;
};

inline std::string RouteName(const TRoute& route) {
  return std::string(sim::ChannelName(route.Channel)) + (route.Kernel ? "_kernel" : "");
}

inline std::string VlusbPath() {
  return EnvironmentOr("VLFW_TEST_VLUSB", VLFW_SIM_VLUSB_PATH);
}

// vlfw's environment for the kernel route: FTDI devices are the ttys listed in `tree`.
inline std::vector<std::string> KernelEnvironment(const std::string& rig, const std::string& tree) {
  return {"VLFW_SIM=" + rig, "VLFW_FTD2XX=kernel", "VLFW_SYSFS_ROOT=" + tree,
          "VLFW_DEV_ROOT=" + tree + "/dev", "VLFW_VLUSB=" + VlusbPath()};
}

// The rig's FTDI device `serial` behind the kernel's driver, listed in `tree` while it is on the
// bus. It writes its flash on the way out.
inline std::unique_ptr<TChild> TreeTracker(const std::string& tree, const std::string& rig,
                                           const std::string& serial) {
  auto tracker =
      std::make_unique<TChild>(std::vector<std::string>{VLFW_SIM_SERIAL_PATH, "--ftdi-tree", tree,
                                                        "--rig", rig, "--serial", serial},
                               std::vector<std::string>{}, false);
  tracker->Favour();
  return tracker;
}

}  // namespace vlfw::test
