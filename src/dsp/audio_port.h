#pragma once

#include "dsp/channel_sum.h"
#include "dsp/port.h"
#include "dsp/port_connections_cache_mixin.h"
#include "dsp/ring_buffer.h"
#include "dsp/ring_buffer_owning_port_mixin.h"
#include "utils/qelapsed_time_provider.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace movena::dsp {

/// A port carrying a multichannel sample buffer. The buffer's clear mark is part of the port's
/// state: a buffer marked clear holds only zeros.
class AudioPort : public QObject,
                  public Port,
                  public RingBufferOwningPortMixin,
                  public PortConnectionsCacheMixin<AudioPort>,
                  public utils::QElapsedTimeProvider {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")

public:
  enum class BusLayout : std::uint8_t {
    Mono = 0,
    Stereo = 1,
  };

  enum class Purpose : std::uint8_t {
    Main = 0,
    Sidechain = 1,
  };

  /// Gain of each channel when a stereo signal is summed into a mono one.
  static constexpr float stereo_to_mono_gain = 0.35439286f;
  /// Limit of the mixed signal when clipping is on.
  static constexpr float clip_limit = 2.0f;

  /// A mono port has at least one channel and a stereo port at least two; anything else throws
  /// std::invalid_argument. Ports of equal channel counts mix channel by channel.
  AudioPort(
      utils::Utf8String label, PortFlow flow, BusLayout layout, std::uint8_t num_channels,
      Purpose purpose);

  void prepare_for_processing(
      const graph::IGraphNode *node, std::uint32_t sample_rate,
      std::uint32_t max_block_length) override;
  /// Mixes the block of every enabled upstream port into this port's buffer.
  void process_block(
      graph::EngineProcessTimeInfo time_info, const ITransport &transport,
      const TempoMap &tempo_map) noexcept override;
  void release_resources() override;
  void clear_buffer(std::uint64_t offset, std::uint64_t count) override;

  /// Overwrites this port's block with the source's, converting between channel layouts.
  void copy_audio_from(const AudioPort &source, graph::EngineProcessTimeInfo time_info) noexcept;

  BusLayout bus_layout() const noexcept { return bus_layout_; }
  Purpose purpose() const noexcept { return purpose_; }
  std::uint8_t num_channels() const noexcept { return num_channels_; }
  bool clip_enabled() const noexcept { return clip_enabled_; }
  void set_clip_enabled(bool enabled) noexcept { clip_enabled_ = enabled; }

  /// Null until prepared.
  juce::AudioBuffer<float> *buffer() noexcept { return buffer_.get(); }
  const juce::AudioBuffer<float> *buffer() const noexcept { return buffer_.get(); }
  /// One per channel while prepared; read them from other threads only while registered.
  const std::vector<std::unique_ptr<RingBuffer<float>>> &ring_buffers() const noexcept {
    return ring_buffers_;
  }

private:
  /// How the channels of one port map onto another's.
  enum class Conversion : std::uint8_t { SameChannels, MonoToStereo, StereoToMono, Incompatible };
  Conversion conversion_from(const AudioPort &source) const noexcept;

  /// What the mixing of a block is worked out from, for one cached connection.
  struct MixInputs {
    bool enabled;
    float multiplier;
    std::optional<PortConnection::ChannelMapping> mapping;
    bool source_clear;
  };

  /// One connection's source channels, waiting to be laid out into passes.
  struct QueuedSource {
    const AudioPort *source;
    float gain;
    /// SameChannels, MonoToStereo or StereoToMono; ignored with a mapping.
    Conversion conversion;
    std::optional<PortConnection::ChannelMapping> mapping;
  };

  /// One source channel of a pass.
  struct MixTerm {
    const AudioPort *source;
    std::uint8_t source_channel;
  };

  /// One summing pass over the terms [first_term, first_term + term_count).
  struct MixPass {
    SumPass sum;
    std::uint32_t first_term;
    std::uint8_t term_count;
    std::uint8_t channel;
    bool unity;
    SumStart start;
  };

  static MixInputs mix_inputs_of(const CacheEntry &entry) noexcept;
  /// Whether the passes were worked out from the same inputs as this block's.
  bool mix_plan_matches(bool block_is_empty) const noexcept;
  /// Works out the passes that mix the block, by the layout rules, mappings, gains and clear
  /// marks of the connections.
  void plan_mixing(bool block_is_empty) noexcept;
  void queue_from(
      const AudioPort &source, const PortConnection &connection, bool block_is_empty) noexcept;
  /// Lays out the queued sources of one channel into passes, in connection order.
  void plan_channel(std::uint8_t channel) noexcept;
  void run_mix_plan(int start, int count) noexcept;
  void clip_block(int start, int count) noexcept;

  BusLayout bus_layout_;
  Purpose purpose_;
  std::uint8_t num_channels_;
  bool clip_enabled_{false};
  std::unique_ptr<juce::AudioBuffer<float>> buffer_;
  // The mixing plan, kept while its inputs stay the same; room for every cached connection is
  // reserved when prepared.
  bool mix_plan_valid_{false};
  bool planned_on_clear_buffer_{false};
  bool planned_empty_block_{false};
  /// A mismatched layout clears the buffer, dropping what earlier connections added.
  bool plan_clears_buffer_{false};
  std::vector<MixInputs> planned_inputs_;
  std::vector<QueuedSource> queued_;
  std::vector<MixTerm> terms_;
  std::vector<float> term_gains_;
  std::vector<MixPass> passes_;
  std::vector<std::unique_ptr<RingBuffer<float>>> ring_buffers_;
};

} // namespace movena::dsp
