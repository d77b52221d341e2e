#include "platform/com_port_list.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vlfw {
namespace {

// The machine's ports vary (none in a container); what holds everywhere is the shape.
#ifdef _WIN32
// Port names from the registry, in the order of their value names (not sorted by port name).
TEST(ComPortList, GivesPortNames) {
  for (const auto& port : ListComPorts()) EXPECT_EQ(port.rfind("COM", 0), 0u) << port;
}
#else
TEST(ComPortList, GivesSortedDistinctDevicePaths) {
  auto ports = ListComPorts();
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
  EXPECT_EQ(std::adjacent_find(ports.begin(), ports.end()), ports.end());
  for (const auto& port : ports) EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;
}
#endif

}  // namespace
}  // namespace vlfw
