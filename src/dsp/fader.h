#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "dsp/linear_gain_smoother.h"
#include "dsp/processor_base.h"
#include "dsp/processor_parameter.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace movena::dsp {

/// The gain stage of a channel. An audio fader applies a smoothed gain, balance, mono summing,
/// polarity inversion and an optional clip to its first output, which must be stereo; a MIDI
/// fader passes its input's events through and scales note-on velocities by the same gain.
/// The workstation creates its ports and parameters, sets their ids and supplies the functions.
class Fader : public QObject, public ProcessorBase {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")

public:
  enum class Type : std::uint8_t {
    Audio = 0,
    Midi = 1,
  };

  using ParameterId = std::optional<ProcessorParameter::Uuid>;
  /// Given the solo parameter's on-state, answers whether the fader must behave as muted.
  using ShouldBeMutedQuery = std::function<bool(bool solo_on)>;
  /// Receives the first output's two channels, whole, before the gain is applied.
  using PreprocessCallback =
      std::function<void(std::span<float>, std::span<float>, graph::EngineProcessTimeInfo)>;
  /// The gain applied while muted.
  using MuteGainProvider = std::function<float()>;

  Fader(
      PortRegistry &port_registry, ParameterRegistry &param_registry, utils::Utf8String name,
      Type type);
  ~Fader() override;

  Type type() const noexcept { return type_; }

  /// Main thread, while unprepared. Processing uses the first input and the first output.
  void add_input_port(PortRegistry::ReferenceType port) { input_ports_.push_back(std::move(port)); }
  void add_output_port(PortRegistry::ReferenceType port) {
    output_ports_.push_back(std::move(port));
  }
  void add_parameter(ParameterRegistry::ReferenceType parameter) {
    params_.push_back(std::move(parameter));
  }

  void set_gain_id(ParameterId id) { gain_id_ = id; }
  /// Real value in [0, 1]; 0.5 is the centre.
  void set_balance_id(ParameterId id) { balance_id_ = id; }
  void set_mute_id(ParameterId id) { mute_id_ = id; }
  void set_solo_id(ParameterId id) { solo_id_ = id; }
  /// Resolved at preparation like the others; processing never reads it.
  void set_reserved_id(ParameterId id) { reserved_id_ = id; }
  void set_mono_id(ParameterId id) { mono_id_ = id; }
  void set_invert_phase_id(ParameterId id) { invert_phase_id_ = id; }

  /// Clips the audio output to [-2, 2].
  void set_clip_output(bool clip) { clip_output_ = clip; }
  /// Leaves the velocities of a MIDI fader unchanged.
  void set_skip_velocity_scaling(bool skip) { skip_velocity_scaling_ = skip; }

  /// Both must be set before preparation; they are called on the audio thread.
  void set_should_be_muted_query(ShouldBeMutedQuery query) {
    should_be_muted_query_ = std::move(query);
  }
  void set_mute_gain_provider(MuteGainProvider provider) {
    mute_gain_provider_ = std::move(provider);
  }
  /// Optional; called on the audio thread.
  void set_preprocess_callback(PreprocessCallback callback) {
    preprocess_callback_ = std::move(callback);
  }

protected:
  /// Resolves the parameters and the first input and output. Throws when a port is missing or of
  /// the wrong kind, when an audio fader's first output is mono, when a parameter that
  /// processing reads has no id, or when the query or the mute gain provider is empty. Snaps the
  /// gain to its target.
  void prepare_for_processing_impl(
      const graph::IGraphNode *node, std::uint32_t sample_rate,
      std::uint32_t max_block_length) override;
  void process_block_impl(
      graph::EngineProcessTimeInfo time_info, const ITransport &transport,
      const TempoMap &tempo_map) noexcept override;

private:
  struct Cache;

  void cache_audio_ports();
  void cache_midi_ports();
  void check_first_output_is_stereo() const;
  void check_processed_parameters_present() const;
  void check_functions_present() const;

  void process_audio(graph::EngineProcessTimeInfo time_info) noexcept;
  void process_midi(graph::EngineProcessTimeInfo time_info, bool muted) noexcept;
  void apply_smoothed_gain(juce::AudioBuffer<float> &buffer, int start, int count) noexcept;

  Type type_;
  bool clip_output_{false};
  ParameterId gain_id_;
  ParameterId balance_id_;
  ParameterId mute_id_;
  ParameterId solo_id_;
  ParameterId reserved_id_;
  ParameterId mono_id_;
  ParameterId invert_phase_id_;
  bool skip_velocity_scaling_{false};
  LinearGainSmoother gain_smoother_;
  /// Set by the first block, which starts the gain at its target instead of ramping from 0.
  bool gain_smoother_started_{false};
  ShouldBeMutedQuery should_be_muted_query_;
  PreprocessCallback preprocess_callback_;
  MuteGainProvider mute_gain_provider_;
  std::unique_ptr<Cache> fader_cache_;
};

} // namespace movena::dsp
