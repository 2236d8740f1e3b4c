// Waits in tests: until a condition holds or a deadline passes, doing the caller's work between
// checks.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace movena::test {

/// What a wait does between two checks when the caller has nothing to pump.
inline void pause_briefly() {
  std::this_thread::sleep_for(std::chrono::milliseconds{1});
}

/// Checks `condition`, then calls `pump` and checks again, until the condition holds or `timeout`
/// has passed; the condition is checked once more after the deadline. Fails with how long it
/// waited, so `ASSERT_TRUE(wait_until(...)) << "what"` reads as the test's own message.
template <typename Condition, typename Pump = void (*)()>
::testing::AssertionResult
wait_until(Condition condition, std::chrono::milliseconds timeout, Pump pump = pause_briefly) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return ::testing::AssertionFailure()
             << "the condition did not hold within " << timeout.count() << " ms";
    pump();
  }
  return ::testing::AssertionSuccess();
}

} // namespace movena::test
