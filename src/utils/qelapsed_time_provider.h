#pragma once

#include "utils/monotonic_time_provider.h"

#include <QElapsedTimer>

namespace movena::utils {

/// Time since the timer was started. The class that holds this one starts it.
class QElapsedTimeProvider : public MonotonicTimeProvider {
public:
  std::int64_t monotonic_time_ns() const override { return timer_.nsecsElapsed(); }

protected:
  void start_timer() { timer_.start(); }

private:
  QElapsedTimer timer_;
};

} // namespace movena::utils
