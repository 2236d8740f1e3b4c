/*
 * Writes a processor's outgoing MIDI into the port's queued events, limited to the current block.
 */
#include "dsp/midi_output.h"

#include <algorithm>

namespace movena::dsp {

MidiEventVector &sent_midi_events(MidiPort &port) noexcept {
  return port.midi_events().queued_events;
}

void send_midi_events(
    MidiPort &port, const MidiEventVector &source, graph::EngineProcessTimeInfo time_info) {
  sent_midi_events(port).append_w_filter(
      source, std::nullopt, units::samples(time_info.local_offset),
      units::samples(time_info.frame_count));
}

bool send_midi_message(
    MidiPort &port, const std::array<std::uint8_t, 3> &message, std::uint32_t frame,
    graph::EngineProcessTimeInfo time_info) noexcept {
  // Checked first because frame_count - 1 would wrap for an empty block. Example: offset 64, count
  // 128 and frame 500 land at time 191.
  if (time_info.frame_count == 0) {
    return false;
  }
  return sent_midi_events(port).push_back(
      {.raw_message = message,
       .time = time_info.local_offset + std::min(frame, time_info.frame_count - 1)});
}

} // namespace movena::dsp
