#pragma once
// MIDI events as tests write and read them.
#include "dsp/midi_event.h"

#include <cstdint>
#include <vector>

namespace movena::test {

/// A note-on of velocity 100 on the first channel at `time`.
inline dsp::MidiEvent note_on(std::uint32_t time, std::uint8_t key = 60) {
  return dsp::MidiEvent{.raw_message = {0x90, key, 100}, .time = time};
}

/// The events of a vector, in its order.
inline std::vector<dsp::MidiEvent> events_of(const dsp::MidiEventVector &events) {
  return {events.begin(), events.end()};
}

} // namespace movena::test
