// The tests' safety net on child processes: a child that outlives it is killed, and the wait
// fails saying what it waited for.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/process.h"

namespace vlfw::test {
namespace {

TEST(ChildSafetyNet, KillsAChildThatNeverEndsAndNamesTheWait) {
  struct TWait {
    std::function<void(TChild&)> Wait;
    std::string Named;
  };
  const TWait waits[] = {
      {[](TChild& c) { c.Wait(); }, "the end of `sleep 600`"},
      {[](TChild& c) { c.ReadAll(); }, "the end of the output of `sleep 600`"},
      {[](TChild& c) { c.ReadLine(); }, "a line of output from `sleep 600`"},
  };
  for (const TWait& w : waits) {
    SCOPED_TRACE(w.Named);
    TSpawnOptions options;
    options.SafetyNetMs = 100;  // `sleep 600` outlives it however loaded the machine is
    TChild child({"/bin/sleep", "600"}, {}, options);
    ASSERT_TRUE(child.Started());
    try {
      w.Wait(child);
      ADD_FAILURE() << "the wait returned";
    } catch (const TSafetyNetExpired& e) {
      EXPECT_NE(std::string(e.what()).find(w.Named), std::string::npos) << e.what();
    }
    // Killed and reaped: nothing is left to wait for.
    EXPECT_EQ(child.Wait(), -1);
  }
}

}  // namespace
}  // namespace vlfw::test
