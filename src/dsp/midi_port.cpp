/*
 * Each block the port rebuilds its current events. It clears them, moves in the events queued for
 * the block, such as those a processor sent, and appends the block's events from each enabled
 * upstream connection. It then feeds a ring buffer when readers are registered.
 */
#include "dsp/midi_port.h"

#include "dsp/port_buffer_sizes.h"

namespace movena::dsp {

MidiPort::MidiPort(utils::Utf8String label, PortFlow flow)
    : Port(PortType::Midi, flow, std::move(label)) {
  midi_events_.current_events.reserve(max_midi_events);
  midi_events_.queued_events.reserve(max_midi_events);
}

void MidiPort::prepare_for_processing(
    const graph::IGraphNode *node, [[maybe_unused]] std::uint32_t sample_rate,
    [[maybe_unused]] std::uint32_t max_block_length) {
  rebuild_port_connections_cache(node, *this);
  // A new ring for each preparation, dropped again by release_resources.
  ring_buffer_ = std::make_unique<RingBuffer<MidiEvent>>(midi_ring_buffer_capacity);
}

void MidiPort::process_block(
    graph::EngineProcessTimeInfo time_info, [[maybe_unused]] const ITransport &transport,
    [[maybe_unused]] const TempoMap &tempo_map) noexcept {
  const auto start = units::samples(time_info.local_offset);
  const auto count = units::samples(time_info.frame_count);
  auto &current = midi_events_.current_events;

  current.clear();
  midi_events_.dequeue(start, count);
  for (const auto &[source, connection] : port_connections_cache()) {
    if (connection->enabled)
      current.append_w_filter(source->midi_events_.current_events, std::nullopt, start, count);
  }

  if (has_ring_buffer_readers()) {
    // The ring receives the block's events last to first.
    const auto first = current.begin();
    // The loop starts at end and pre-decrements, so it stops after pushing the first event.
    for (auto event = current.end(); event != first;)
      ring_buffer_->force_push(*--event, RingOverwrite::DropOldestFirst);
  }
}

void MidiPort::release_resources() {
  ring_buffer_.reset();
}

void MidiPort::clear_buffer(std::uint64_t offset, std::uint64_t count) {
  // Only current events are removed; queued ones for later blocks are kept.
  midi_events_.current_events.remove_if([offset, count](const MidiEvent &event) {
    return offset <= event.time && event.time < offset + count;
  });
}

} // namespace movena::dsp
