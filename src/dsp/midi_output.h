// MIDI that a processor sends out of one of its output ports in a block.
#pragma once

#include "dsp/graph/engine_process_time_info.h"
#include "dsp/midi_port.h"

#include <array>
#include <cstdint>

namespace movena::dsp {

// What a processor sends goes into the output port's queued events: the port's own process_block
// then moves the block's events into its current events, where the ports connected to it read
// them. Audio thread; nothing here allocates.

/// The events sent out of `port` that its process_block has not moved yet.
MidiEventVector &sent_midi_events(MidiPort &port) noexcept;

/// Sends out of `port` the events of `source` that lie in the block.
void send_midi_events(
    MidiPort &port, const MidiEventVector &source, graph::EngineProcessTimeInfo time_info);

/// Sends one message out of `port` at `frame` of the block; a frame past the block's end is moved
/// onto its last frame. False when the block is empty or the port's queue is full.
bool send_midi_message(
    MidiPort &port, const std::array<std::uint8_t, 3> &message, std::uint32_t frame,
    graph::EngineProcessTimeInfo time_info) noexcept;

} // namespace movena::dsp
