// Runs the main thread's Qt events and JUCE messages, as the workstation's main loop does.
#pragma once

#include "plugins/main_thread_events.h"

#include <chrono>
#include <functional>
#include <thread>

namespace movena::test {

/// Pumps until `done` holds or the time-out passes; returns `done()`.
inline bool pump_events_until(
    const std::function<bool()> &done,
    std::chrono::milliseconds timeout = std::chrono::seconds{20}) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    plugins::dispatch_pending_main_thread_events();
    std::this_thread::sleep_for(std::chrono::milliseconds{1});
  }
  return true;
}

} // namespace movena::test
