// Runs the main thread's Qt events and JUCE messages, as the workstation's main loop does.
#pragma once

#include "plugins/main_thread_events.h"
#include "support/bounded_wait.h"

#include <chrono>
#include <utility>

namespace movena::test {

/// Pumps until `done` holds or the time-out passes.
template <typename Condition>
::testing::AssertionResult
pump_events_until(Condition done, std::chrono::milliseconds timeout = std::chrono::seconds{20}) {
  return wait_until(std::move(done), timeout, [] {
    plugins::dispatch_pending_main_thread_events();
    pause_briefly();
  });
}

} // namespace movena::test
