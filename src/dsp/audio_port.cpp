#include "dsp/audio_port.h"

#include "dsp/port_buffer_sizes.h"

#include <fmt/format.h>

#include <stdexcept>

namespace movena::dsp {

namespace {

std::uint8_t checked_channel_count(
    const utils::Utf8String &label, AudioPort::BusLayout layout, std::uint8_t num_channels) {
  const bool agrees = num_channels >= (layout == AudioPort::BusLayout::Mono ? 1 : 2);
  if (!agrees) {
    throw std::invalid_argument(fmt::format(
        "Audio port \"{}\": a {} port cannot have {} channel(s)", label.view(),
        layout == AudioPort::BusLayout::Mono ? "mono" : "stereo", num_channels));
  }
  return num_channels;
}

} // namespace

AudioPort::AudioPort(
    utils::Utf8String label, PortFlow flow, BusLayout layout, std::uint8_t num_channels,
    Purpose purpose)
    : Port(PortType::Audio, flow, std::move(label)),
      bus_layout_(layout),
      purpose_(purpose),
      num_channels_(checked_channel_count(this->label(), layout, num_channels)) {
  start_timer();
}

void AudioPort::prepare_for_processing(
    const graph::IGraphNode *node, [[maybe_unused]] std::uint32_t sample_rate,
    std::uint32_t max_block_length) {
  rebuild_port_connections_cache(node, *this);

  const auto length = static_cast<int>(port_buffer_length(max_block_length));
  buffer_ = std::make_unique<juce::AudioBuffer<float>>(num_channels_, length);
  buffer_->clear();

  ring_buffers_.clear();
  for (std::uint8_t channel = 0; channel < num_channels_; ++channel) {
    ring_buffers_.push_back(
        std::make_unique<RingBuffer<float>>(sample_ring_buffer_capacity(max_block_length)));
  }
}

AudioPort::Conversion AudioPort::conversion_from(const AudioPort &source) const noexcept {
  if (source.num_channels_ == num_channels_)
    return Conversion::SameChannels;
  if (source.bus_layout_ == BusLayout::Mono && bus_layout_ == BusLayout::Stereo)
    return Conversion::MonoToStereo;
  if (source.bus_layout_ == BusLayout::Stereo && bus_layout_ == BusLayout::Mono)
    return Conversion::StereoToMono;
  return Conversion::Incompatible;
}

void AudioPort::process_block(
    graph::EngineProcessTimeInfo time_info, [[maybe_unused]] const ITransport &transport,
    [[maybe_unused]] const TempoMap &tempo_map) noexcept {
  const auto start = static_cast<int>(time_info.local_offset);
  const auto count = static_cast<int>(time_info.frame_count);

  for (const auto &[source, connection] : port_connections_cache()) {
    if (connection->enabled)
      mix_from(*source, *connection, start, count);
  }

  if (clip_enabled_ && !buffer_->hasBeenCleared())
    clip_block(start, count);

  if (has_ring_buffer_readers()) {
    for (int channel = 0; channel < num_channels_; ++channel) {
      ring_buffers_[static_cast<std::size_t>(channel)]->force_push(
          std::span(buffer_->getReadPointer(channel, start), static_cast<std::size_t>(count)),
          RingOverwrite::StoreFirst);
    }
  }
}

void AudioPort::mix_from(
    const AudioPort &source, const PortConnection &connection, int start, int count) noexcept {
  const float gain = connection.multiplier;
  if (connection.channel_mapping) {
    const auto [source_channel, channel] = *connection.channel_mapping;
    add_channel(source, source_channel, channel, start, count, gain);
    return;
  }

  switch (conversion_from(source)) {
  case Conversion::SameChannels:
    for (int channel = 0; channel < num_channels_; ++channel)
      add_channel(source, channel, channel, start, count, gain);
    break;
  case Conversion::MonoToStereo:
    for (int channel = 0; channel < num_channels_; ++channel)
      add_channel(source, 0, channel, start, count, gain);
    break;
  case Conversion::StereoToMono:
    add_channel(source, 0, 0, start, count, gain * STEREO_TO_MONO_GAIN);
    add_channel(source, 1, 0, start, count, gain * STEREO_TO_MONO_GAIN);
    break;
  case Conversion::Incompatible:
    // Discards what earlier connections added in this block.
    buffer_->clear();
    break;
  }
}

void AudioPort::add_channel(
    const AudioPort &source, int source_channel, int channel, int start, int count,
    float gain) noexcept {
  // A channel mapping may name a channel one of the ports does not have.
  if (source_channel >= source.num_channels_ || channel >= num_channels_)
    return;
  // Adds nothing from a source marked clear; writes instead of adding into a buffer marked clear.
  buffer_->addFrom(channel, start, *source.buffer_, source_channel, start, count, gain);
}

void AudioPort::clip_block(int start, int count) noexcept {
  if (buffer_->getMagnitude(start, count) <= CLIP_LIMIT)
    return;
  for (int channel = 0; channel < num_channels_; ++channel) {
    float *samples = buffer_->getWritePointer(channel, start);
    juce::FloatVectorOperations::clip(samples, samples, -CLIP_LIMIT, CLIP_LIMIT, count);
  }
}

void AudioPort::release_resources() {
  buffer_.reset();
  ring_buffers_.clear();
}

void AudioPort::clear_buffer(std::uint64_t offset, std::uint64_t count) {
  // Marks the buffer clear when the whole of it is cleared.
  buffer_->clear(static_cast<int>(offset), static_cast<int>(count));
}

void AudioPort::copy_audio_from(
    const AudioPort &source, graph::EngineProcessTimeInfo time_info) noexcept {
  const auto start = static_cast<int>(time_info.local_offset);
  const auto count = static_cast<int>(time_info.frame_count);

  switch (conversion_from(source)) {
  case Conversion::SameChannels:
    for (int channel = 0; count > 0 && channel < num_channels_; ++channel)
      buffer_->copyFrom(channel, start, *source.buffer_, channel, start, count);
    break;
  case Conversion::MonoToStereo:
    for (int channel = 0; count > 0 && channel < num_channels_; ++channel)
      buffer_->copyFrom(channel, start, *source.buffer_, 0, start, count);
    break;
  case Conversion::StereoToMono:
    if (count > 0) {
      buffer_->copyFrom(
          0, start, source.buffer_->getReadPointer(0, start), count, STEREO_TO_MONO_GAIN);
      buffer_->addFrom(
          0, start, source.buffer_->getReadPointer(1, start), count, STEREO_TO_MONO_GAIN);
    }
    break;
  case Conversion::Incompatible:
    buffer_->clear();
    break;
  }
}

} // namespace movena::dsp
