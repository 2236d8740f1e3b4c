// Handling the main thread's pending events while it waits for another thread.
#pragma once

namespace movena::plugins {

/// Runs the Qt events and the JUCE messages waiting on the calling thread (JUCE's only when it is
/// JUCE's message thread), without blocking.
void dispatch_pending_main_thread_events();

} // namespace movena::plugins
