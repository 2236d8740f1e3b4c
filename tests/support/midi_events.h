#pragma once
// MIDI events as tests write and read them.
#include "dsp/midi_event.h"

#include <cstdint>
#include <vector>

namespace movena::test {

/// A note-on at `time`; channel 0 is the first.
inline dsp::MidiEvent note_on(
    std::uint32_t time, std::uint8_t key = 60, std::uint8_t channel = 0,
    std::uint8_t velocity = 100) {
  return dsp::MidiEvent{
      .raw_message = {static_cast<std::uint8_t>(0x90 | channel), key, velocity}, .time = time};
}

/// The events of a vector, in its order.
inline std::vector<dsp::MidiEvent> events_of(const dsp::MidiEventVector &events) {
  return {events.begin(), events.end()};
}

} // namespace movena::test
