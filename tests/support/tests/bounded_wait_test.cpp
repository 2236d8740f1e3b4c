/*
 * Checks wait_until, which takes a condition, a time limit and a pump run between checks: that it
 * stops once the condition holds, that it checks again after a pump overruns the deadline, and
 * that failure reports the waited time.
 */
#include "support/bounded_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace movena::test {
namespace {

using namespace std::chrono_literals;

TEST(BoundedWait, PumpsBetweenChecksUntilTheConditionHolds) {
  int pumps = 0;
  // A final count of 3 shows the condition is checked after each pump and waiting stops at the
  // first true check.
  EXPECT_TRUE(wait_until([&] { return pumps == 3; }, 20s, [&] { ++pumps; }));
  EXPECT_EQ(pumps, 3);
}

TEST(BoundedWait, ChecksOnceMoreWhenThePumpOutlastsTheDeadline) {
  bool done = false;
  EXPECT_TRUE(wait_until(
      [&] { return done; }, 1ms,
      [&] {
        // Sleeping 5 ms overruns the 1 ms limit, so only a check after the pump can see done.
        std::this_thread::sleep_for(5ms);
        done = true;
      }));
}

TEST(BoundedWait, FailsAfterTheDeadlineWithTheTimeItWaited) {
  int pumps = 0;
  const auto result = wait_until(
      [] { return false; }, 30ms,
      [&] {
        ++pumps;
        pause_briefly();
      });
  EXPECT_FALSE(result);
  EXPECT_GT(pumps, 0);
  EXPECT_EQ(std::string{result.message()}, "the condition did not hold within 30 ms");
}

} // namespace
} // namespace movena::test
