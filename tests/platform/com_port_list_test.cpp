#include "platform/com_port_list.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vlfw {
namespace {

// The machine's ports vary (none in a container); what holds everywhere is the shape.
TEST(ComPortList, GivesSortedDistinctDevicePaths) {
  auto ports = ListComPorts();
  EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
  EXPECT_EQ(std::adjacent_find(ports.begin(), ports.end()), ports.end());
  for (const auto& port : ports) EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;
}

}  // namespace
}  // namespace vlfw
