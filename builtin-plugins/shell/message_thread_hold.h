#pragma once
// Keeps the plug-in's message thread between two messages (JUCE's MessageManagerLock) while it is
// held. The architecture's UI objects join and leave Faust's process-wide list of UIs
// (GUI::fGuiList) when they are made and destroyed, on the host's thread, while every instance's
// 40 ms timer walks that list, and the controls behind it, on the message thread. As the first base
// of the processor, this holds the message thread from before the architecture's members are made
// until the processor releases it, and again from the start of its destruction to the very end,
// so no timer callback runs while the list changes or while an instance is half made or half gone.
#include <juce_events/juce_events.h>

#include <optional>

namespace movena::builtin {

class MessageThreadHold {
protected:
  MessageThreadHold() { hold(); }
  ~MessageThreadHold() = default;

  void hold() { lock_.emplace(); }
  void release() { lock_.reset(); }

private:
  std::optional<juce::MessageManagerLock> lock_;
};

} // namespace movena::builtin
