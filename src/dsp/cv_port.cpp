/*
 * Sums enabled upstream CV ports into this port's buffer block by block, scaling each by its
 * connection's multiplier, and pushes the result into a ring buffer when it has readers.
 * prepare_for_processing must run first: it builds the connection cache, sizes the buffer and
 * creates the ring buffer used by process_block; release_resources drops them again.
 */
#include "dsp/cv_port.h"

#include "dsp/port_buffer_sizes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <limits>

namespace movena::dsp {

CVPort::CVPort(utils::Utf8String label, PortFlow flow)
    : Port(PortType::CV, flow, std::move(label)) {}

void CVPort::prepare_for_processing(
    const graph::IGraphNode *node, [[maybe_unused]] std::uint32_t sample_rate,
    std::uint32_t max_block_length) {
  rebuild_port_connections_cache(node, *this);
  // After release_resources has cleared the buffer, this resize zero-fills every sample.
  buffer_.resize(port_buffer_length(max_block_length), 0.0f);
  ring_buffer_ = std::make_unique<RingBuffer<float>>(sample_ring_buffer_capacity(max_block_length));
}

void CVPort::process_block(
    graph::EngineProcessTimeInfo time_info, [[maybe_unused]] const ITransport &transport,
    [[maybe_unused]] const TempoMap &tempo_map) noexcept {
  const auto start = time_info.local_offset;
  const auto count = static_cast<int>(time_info.frame_count);
  float *block = buffer_.data() + start;

  for (const auto &[source, connection] : port_connections_cache()) {
    if (!connection->enabled)
      continue;
    const float *source_block = source->buffer_.data() + start;
    const float gain = connection->multiplier;
    // Gains within 1e-5 of 1, such as 0.999995, are added without multiplying.
    if (std::abs(gain - 1.0f) < 1e-5f)
      juce::FloatVectorOperations::add(block, source_block, count);
    else
      juce::FloatVectorOperations::addWithMultiply(block, source_block, gain, count);
  }

  if (has_ring_buffer_readers()) {
    ring_buffer_->force_push(
        std::span<const float>(block, time_info.frame_count), RingOverwrite::StoreFirst);
  }
}

void CVPort::release_resources() {
  // Keeps the buffer's storage for the next preparation.
  buffer_.clear();
  ring_buffer_.reset();
}

void CVPort::clear_buffer(std::uint64_t offset, std::uint64_t count) {
  // The maximum value means "to the end": offset 10 in a 300-sample buffer clears 290 samples.
  if (count == std::numeric_limits<std::uint64_t>::max())
    count = buffer_.size() - offset;
  std::fill_n(buffer_.begin() + static_cast<std::ptrdiff_t>(offset), count, 0.0f);
}

} // namespace movena::dsp
