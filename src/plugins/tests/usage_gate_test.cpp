// The gate between listeners on other threads and the main thread that resizes what they use.
#include "plugins/usage_gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace movena::plugins {
namespace {

TEST(UsageGate, TurnsUsersAwayOnlyWhileClosed) {
  UsageGate gate;
  {
    const UsageGate::Entry entry{gate};
    EXPECT_TRUE(entry);
  }
  {
    const UsageGate::Closed closed{gate};
    const UsageGate::Entry entry{gate};
    EXPECT_FALSE(entry);
  }
  const UsageGate::Entry entry{gate};
  EXPECT_TRUE(entry);
}

TEST(UsageGate, ClosingWaitsForTheUserInside) {
  UsageGate gate;
  std::atomic<bool> entered{false};
  std::atomic<bool> left{false};
  std::thread user([&] {
    const UsageGate::Entry entry{gate};
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds{50});
    left = true;
  });
  while (!entered)
    std::this_thread::yield();
  gate.close();
  EXPECT_TRUE(left);
  gate.open();
  user.join();
}

} // namespace
} // namespace movena::plugins
