/*
 * Checks that a MonotonicTimeProvider's microsecond reading truncates its nanoseconds toward zero.
 * Also checks that a QElapsedTimeProvider counts up once its timer is started.
 */
#include "utils/qelapsed_time_provider.h"

#include <gtest/gtest.h>

#include <thread>

namespace movena::utils {
namespace {

// Returns a fixed nanosecond value so the conversion can be checked without a real clock.
class FixedTimeProvider : public MonotonicTimeProvider {
public:
  explicit FixedTimeProvider(std::int64_t ns) : ns_(ns) {}
  std::int64_t monotonic_time_ns() const override { return ns_; }

private:
  std::int64_t ns_;
};

TEST(MonotonicTimeProviderTest, MicrosecondsTruncateTheNanoseconds) {
  const std::pair<std::int64_t, std::int64_t> cases[] = {
      {0, 0}, {999, 0}, {1000, 1}, {1999, 1}, {-1999, -1}, {5'000'000'123, 5'000'000},
  };
  for (const auto &[ns, us] : cases)
    EXPECT_EQ(FixedTimeProvider(ns).monotonic_time_us(), us) << ns;
}

class StartedTimeProvider : public QElapsedTimeProvider {
public:
  // The timer is started at construction because readings count from that start.
  StartedTimeProvider() { start_timer(); }
};

TEST(QElapsedTimeProviderTest, CountsUpFromItsStart) {
  const StartedTimeProvider provider;
  const auto first = provider.monotonic_time_ns();
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const auto second = provider.monotonic_time_ns();
  EXPECT_GE(first, 0);
  // The sleep lasts at least 2 ms, so the gap is at least 2,000,000 ns.
  EXPECT_GE(second - first, 2'000'000);
  // Read after second, so the microseconds cannot fall below second / 1000.
  EXPECT_GE(provider.monotonic_time_us(), second / 1000);
}

} // namespace
} // namespace movena::utils
