/*
 * Checks that ClassifyNativeEvent turns a message number and its wParam into a TNativeEvent,
 * including messages that must give neNone.
 */
#include "platform/native_events.h"

#include <gtest/gtest.h>

namespace vlfw {
namespace {

TEST(NativeEvents, ClassifiesTheWindowsMessages) {
  struct TCase {
    uint32_t message;
    uintptr_t wParam;
    TNativeEvent expected;
  };
  for (const TCase& c : {
           // One message number splits by wParam: 7 gives neDevNodesChanged, while 0x8000 and 0
           // both give neDeviceChange; 0x0401, one above WM_USER, gives neRestoreWindow.
           TCase{0x0219, 7, neDevNodesChanged},
           TCase{0x0219, 0x8000, neDeviceChange},  // DBT_DEVICEARRIVAL
           TCase{0x0219, 0, neDeviceChange}, TCase{0x0401, 0, neRestoreWindow},
           TCase{0x0400, 0, neNone},  // WM_USER itself
           TCase{0x0010, 7, neNone},  // WM_CLOSE
       }) {
    EXPECT_EQ(ClassifyNativeEvent(c.message, c.wParam), c.expected) << c.message << " " << c.wParam;
  }
}

}  // namespace
}  // namespace vlfw
