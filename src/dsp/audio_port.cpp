/*
 * An audio port owns a JUCE buffer created in prepare_for_processing and, each block, fills it
 * from its connected source ports by running a cached mix plan. The plan is rebuilt only when
 * something it depends on changes. Those inputs are: whether this buffer or a source buffer is
 * marked clear, whether the block is empty, and each connection's enabled flag, multiplier and
 * channel mapping. plan_mixing queues the contributing sources, then plan_channel groups their
 * channels into passes, each bound to a summing function that run_mix_plan calls over the block's
 * range. After mixing, the block may be clipped, then copied into per-channel ring buffers when
 * those have readers.
 */
#include "dsp/audio_port.h"

#include "dsp/port_buffer_sizes.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace movena::dsp {

namespace {

std::uint8_t checked_channel_count(
    const utils::Utf8String &label, AudioPort::BusLayout layout, std::uint8_t num_channels) {
  // Mono needs at least one channel and stereo at least two. A stereo port with 1 channel throws,
  // while extra channels beyond the minimum are accepted.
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

  const std::size_t connections = port_connections_cache().size();
  // A stereo-to-mono connection adds two terms to one channel, so each connection is bounded by
  // max(channels, 2) terms, and there are never more passes than terms. Reserving everything here
  // lets the noexcept plan_mixing fill existing capacity during processing.
  const std::size_t terms = connections * std::max<std::size_t>(num_channels_, 2);
  mix_plan_valid_ = false;
  // One snapshot per cached connection, indexed like the cache.
  planned_inputs_.assign(connections, MixInputs{});
  queued_.clear();
  queued_.reserve(connections);
  terms_.clear();
  terms_.reserve(terms);
  term_gains_.clear();
  term_gains_.reserve(terms);
  passes_.clear();
  passes_.reserve(terms);

  ring_buffers_.clear();
  for (std::uint8_t channel = 0; channel < num_channels_; ++channel) {
    ring_buffers_.push_back(
        std::make_unique<RingBuffer<float>>(sample_ring_buffer_capacity(max_block_length)));
  }
}

AudioPort::Conversion AudioPort::conversion_from(const AudioPort &source) const noexcept {
  // An equal channel count wins before the layouts are compared, and any other count mismatch is
  // Incompatible. For example, a 3-channel stereo source into a 2-channel stereo port is
  // Incompatible.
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

  // A count of zero or less is planned separately, because nothing may be queued for it.
  const bool block_is_empty = count <= 0;
  if (!mix_plan_matches(block_is_empty))
    plan_mixing(block_is_empty);
  run_mix_plan(start, count);

  // A buffer still marked clear holds no samples to clip.
  if (clip_enabled_ && !buffer_->hasBeenCleared())
    clip_block(start, count);

  if (has_ring_buffer_readers()) {
    for (int channel = 0; channel < num_channels_; ++channel) {
      // Each channel pushes `count` samples starting at the block's offset.
      ring_buffers_[static_cast<std::size_t>(channel)]->force_push(
          std::span(buffer_->getReadPointer(channel, start), static_cast<std::size_t>(count)),
          RingOverwrite::StoreFirst);
    }
  }
}

AudioPort::MixInputs AudioPort::mix_inputs_of(const CacheEntry &entry) noexcept {
  const auto &[source, connection] = entry;
  return {
      .enabled = connection->enabled,
      .multiplier = connection->multiplier,
      .mapping = connection->channel_mapping,
      .source_clear = source->buffer_->hasBeenCleared()};
}

bool AudioPort::mix_plan_matches(bool block_is_empty) const noexcept {
  if (!mix_plan_valid_ || planned_on_clear_buffer_ != buffer_->hasBeenCleared() ||
      planned_empty_block_ != block_is_empty)
    return false;
  const auto &cache = port_connections_cache();
  // Field by field, without building the inputs first: this runs for every block.
  for (std::size_t i = 0; i < cache.size(); ++i) {
    const MixInputs &planned = planned_inputs_[i];
    const auto &[source, connection] = cache[i];
    // Every planned field must equal the live value. A change in any of them, including a source
    // turning clear, forces a new plan.
    if (planned.enabled != connection->enabled || planned.multiplier != connection->multiplier ||
        planned.mapping != connection->channel_mapping ||
        planned.source_clear != source->buffer_->hasBeenCleared())
      return false;
  }
  return true;
}

void AudioPort::plan_mixing(bool block_is_empty) noexcept {
  planned_on_clear_buffer_ = buffer_->hasBeenCleared();
  planned_empty_block_ = block_is_empty;
  // Reset here because queue_from may set it again for this plan.
  plan_clears_buffer_ = false;
  queued_.clear();
  const auto &cache = port_connections_cache();
  for (std::size_t i = 0; i < cache.size(); ++i) {
    planned_inputs_[i] = mix_inputs_of(cache[i]);
    const auto &[source, connection] = cache[i];
    // Disabled connections still have their inputs recorded, so enabling one later makes the plan
    // mismatch and be rebuilt.
    if (connection->enabled)
      queue_from(*source, *connection, block_is_empty);
  }
  terms_.clear();
  term_gains_.clear();
  passes_.clear();
  // With nothing queued no passes exist, and run_mix_plan leaves the buffer as it is unless the
  // plan clears it.
  if (!queued_.empty()) {
    for (std::uint8_t channel = 0; channel < num_channels_; ++channel)
      plan_channel(channel);
  }
  mix_plan_valid_ = true;
}

void AudioPort::queue_from(
    const AudioPort &source, const PortConnection &connection, bool block_is_empty) noexcept {
  const auto conversion = conversion_from(source);
  const auto &mapping = connection.channel_mapping;
  // An unmapped incompatible source discards the sources queued so far and makes the run clear the
  // buffer. Connections later in the cache can still queue.
  if (!mapping && conversion == Conversion::Incompatible) {
    // Drops what earlier connections added in this block.
    queued_.clear();
    plan_clears_buffer_ = true;
    return;
  }
  // A mapping may name a channel one of the ports does not have.
  if (mapping && (mapping->first >= source.num_channels_ || mapping->second >= num_channels_))
    return;
  // The stereo-to-mono gain applies only to unmapped sources. A mapped source contributes one
  // channel at its plain multiplier.
  const float gain = !mapping && conversion == Conversion::StereoToMono
                         ? connection.multiplier * stereo_to_mono_gain
                         : connection.multiplier;
  // A source marked clear or a gain of 0 adds nothing, and nothing is added to an empty block.
  if (block_is_empty || source.buffer_->hasBeenCleared() || gain == 0.0f)
    return;
  queued_.push_back(
      {.source = &source, .gain = gain, .conversion = conversion, .mapping = mapping});
}

void AudioPort::plan_channel(std::uint8_t channel) noexcept {
  // The first source into a buffer marked clear overwrites its first channel; the other
  // channels hold zeros until their first pass.
  const bool on_zeros = planned_on_clear_buffer_ || plan_clears_buffer_;
  const auto &first = queued_.front().mapping;
  // If the first queued source is mapped from 0 to 1, channel 1's first pass overwrites and
  // channel 0's first pass sums onto zeros. If it is unmapped, channel 0 overwrites.
  const bool overwrites = on_zeros && channel == (first ? first->second : 0);
  const SumStart start = overwrites ? SumStart::Overwrite
                         : on_zeros ? SumStart::Zeros
                                    : SumStart::Samples;
  const std::size_t first_pass = passes_.size();
  const auto add = [&](const QueuedSource &queued, std::uint8_t source_channel) {
    const bool unity = is_unity_gain(queued.gain);
    // A term joins the channel's last pass only while that pass has room and the same unity flag.
    // For example, gains 1, 1 and 0.5 give one unity pass of two terms and then one scaled pass.
    const bool joins = passes_.size() > first_pass &&
                       passes_.back().term_count < max_summed_sources &&
                       passes_.back().unity == unity;
    if (!joins) {
      passes_.push_back(
          {.sum = nullptr,
           .first_term = static_cast<std::uint32_t>(terms_.size()),
           .term_count = 0,
           .channel = channel,
           .unity = unity,
           .start = passes_.size() == first_pass ? start : SumStart::Samples});
    }
    terms_.push_back({.source = queued.source, .source_channel = source_channel});
    term_gains_.push_back(queued.gain);
    ++passes_.back().term_count;
  };
  for (const QueuedSource &queued : queued_) {
    if (queued.mapping) {
      if (queued.mapping->second == channel)
        add(queued, queued.mapping->first);
      continue;
    }
    switch (queued.conversion) {
    case Conversion::SameChannels:
      add(queued, channel);
      break;
    case Conversion::MonoToStereo:
      // Every output channel of a mono-to-stereo mix reads source channel 0.
      add(queued, 0);
      break;
    case Conversion::StereoToMono:
      // Both source channels sum into channel 0, each carrying the stereo-to-mono gain already
      // folded into `gain`.
      if (channel == 0) {
        add(queued, 0);
        add(queued, 1);
      }
      break;
    case Conversion::Incompatible:
      break;
    }
  }
  for (std::size_t i = first_pass; i < passes_.size(); ++i) {
    MixPass &pass = passes_[i];
    // Functions are bound only after the loop, because a pass's term_count is final only then.
    pass.sum = sum_pass_for(pass.term_count, pass.unity, pass.start);
  }
}

void AudioPort::run_mix_plan(int start, int count) noexcept {
  // Clearing comes first, because the passes were planned on the assumption that the buffer holds
  // zeros.
  if (plan_clears_buffer_)
    buffer_->clear();
  if (passes_.empty())
    return;
  buffer_->setNotClear();
  // The array is sized to max_summed_sources, the same cap that limits each pass's term_count.
  std::array<const float *, max_summed_sources> sources;
  for (const MixPass &pass : passes_) {
    for (std::uint8_t i = 0; i < pass.term_count; ++i) {
      const MixTerm &term = terms_[pass.first_term + i];
      // The pointers are taken each run at this block's offset, because `start` changes from block
      // to block while the plan stays.
      sources[i] = term.source->buffer_->getReadPointer(term.source_channel, start);
    }
    pass.sum(
        buffer_->getWritePointer(pass.channel, start), sources.data(),
        term_gains_.data() + pass.first_term, count);
  }
}

void AudioPort::clip_block(int start, int count) noexcept {
  // The magnitude covers all channels, so clipping runs only when some sample in the range exceeds
  // clip_limit.
  if (buffer_->getMagnitude(start, count) <= clip_limit)
    return;
  for (int channel = 0; channel < num_channels_; ++channel) {
    float *samples = buffer_->getWritePointer(channel, start);
    juce::FloatVectorOperations::clip(samples, samples, -clip_limit, clip_limit, count);
  }
}

void AudioPort::release_resources() {
  buffer_.reset();
  mix_plan_valid_ = false;
  planned_inputs_.clear();
  queued_.clear();
  terms_.clear();
  term_gains_.clear();
  passes_.clear();
  ring_buffers_.clear();
}

void AudioPort::clear_buffer(std::uint64_t offset, std::uint64_t count) {
  // Marks the buffer clear when the whole of it is cleared.
  buffer_->clear(static_cast<int>(offset), static_cast<int>(count));
}

// Bypasses the mix plan and copies a single source directly. A count of zero or less copies
// nothing, while an incompatible source clears the whole buffer whatever the range.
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
      // The mono sample is half of each side scaled by stereo_to_mono_gain: the first channel is
      // copied, then the second added on top.
      buffer_->copyFrom(
          0, start, source.buffer_->getReadPointer(0, start), count, stereo_to_mono_gain);
      buffer_->addFrom(
          0, start, source.buffer_->getReadPointer(1, start), count, stereo_to_mono_gain);
    }
    break;
  case Conversion::Incompatible:
    buffer_->clear();
    break;
  }
}

} // namespace movena::dsp
