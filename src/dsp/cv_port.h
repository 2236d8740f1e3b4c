#pragma once

#include "dsp/port.h"
#include "dsp/port_connections_cache_mixin.h"
#include "dsp/ring_buffer.h"
#include "dsp/ring_buffer_owning_port_mixin.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace movena::dsp {

/// A port carrying one control-signal buffer.
class CVPort : public QObject,
               public Port,
               public RingBufferOwningPortMixin,
               public PortConnectionsCacheMixin<CVPort> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")

public:
  CVPort(utils::Utf8String label, PortFlow flow);

  void prepare_for_processing(
      const graph::IGraphNode *node, std::uint32_t sample_rate,
      std::uint32_t max_block_length) override;
  /// Adds the block of every enabled upstream port, times its multiplier.
  void process_block(
      graph::EngineProcessTimeInfo time_info, const ITransport &transport,
      const TempoMap &tempo_map) noexcept override;
  void release_resources() override;
  /// A count of SIZE_MAX (the largest unsigned 64-bit value) clears to the end of the buffer.
  void clear_buffer(std::uint64_t offset, std::uint64_t count) override;

  std::vector<float> &buffer() noexcept { return buffer_; }
  const std::vector<float> &buffer() const noexcept { return buffer_; }
  /// Null until prepared; read it from other threads only while registered.
  RingBuffer<float> *ring_buffer() const noexcept { return ring_buffer_.get(); }

private:
  std::vector<float> buffer_;
  std::unique_ptr<RingBuffer<float>> ring_buffer_;
};

} // namespace movena::dsp
