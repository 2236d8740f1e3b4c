#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "dsp/midi_event.h"
#include "dsp/port.h"
#include "dsp/port_connections_cache_mixin.h"
#include "dsp/ring_buffer.h"
#include "dsp/ring_buffer_owning_port_mixin.h"

#include <cstdint>
#include <memory>

namespace movena::dsp {

/// A port carrying timed MIDI events: those of the current block, and those queued for later
/// blocks, which the port moves into the current events block by block.
class MidiPort : public QObject,
                 public Port,
                 public PortConnectionsCacheMixin<MidiPort>,
                 public RingBufferOwningPortMixin {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")

public:
  MidiPort(utils::Utf8String label, PortFlow flow);

  void prepare_for_processing(
      const graph::IGraphNode *node, std::uint32_t sample_rate,
      std::uint32_t max_block_length) override;
  /// Replaces the current events by the block's queued events and those of every enabled
  /// upstream port.
  void process_block(
      graph::EngineProcessTimeInfo time_info, const ITransport &transport,
      const TempoMap &tempo_map) noexcept override;
  /// Keeps the event vectors, their contents and their storage.
  void release_resources() override;
  void clear_buffer(std::uint64_t offset, std::uint64_t count) override;

  MidiEvents &midi_events() noexcept { return midi_events_; }
  const MidiEvents &midi_events() const noexcept { return midi_events_; }
  /// Null until prepared; read it from other threads only while registered.
  RingBuffer<MidiEvent> *ring_buffer() const noexcept { return ring_buffer_.get(); }

private:
  MidiEvents midi_events_;
  std::unique_ptr<RingBuffer<MidiEvent>> ring_buffer_;
};

} // namespace movena::dsp
