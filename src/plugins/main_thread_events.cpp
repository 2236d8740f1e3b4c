#include "plugins/main_thread_events.h"

#include <QCoreApplication>

#include <juce_events/juce_events.h>

namespace juce {
// JUCE's own dispatch step (juce_events), which no JUCE header declares.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace movena::plugins {

namespace {
constexpr int max_juce_messages = 256;
} // namespace

void dispatch_pending_main_thread_events() {
  QCoreApplication::processEvents();
  const auto *message_manager = juce::MessageManager::getInstanceWithoutCreating();
  if (message_manager != nullptr && message_manager->isThisTheMessageThread()) {
    // Bounded, so messages that keep arriving cannot hold the caller here.
    for (int i = 0; i < max_juce_messages && juce::dispatchNextMessageOnSystemQueue(true); ++i) {
    }
  }
}

} // namespace movena::plugins
