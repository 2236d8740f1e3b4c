#pragma once

#include <cstdint>

namespace movena::utils {

/// A monotonic clock.
class MonotonicTimeProvider {
public:
  virtual ~MonotonicTimeProvider() = default;

  virtual std::int64_t monotonic_time_ns() const = 0;
  /// The nanoseconds divided by 1000, truncated toward zero.
  virtual std::int64_t monotonic_time_us() const { return monotonic_time_ns() / 1000; }
};

} // namespace movena::utils
