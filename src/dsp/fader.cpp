/*
 * Runs a channel's gain stage once per block on stereo audio or on MIDI. Preparation must come
 * first: it builds a fresh Cache of parameter pointers and of the first input and output, and it
 * throws when anything that processing reads is absent. Each block then decides whether the fader
 * is muted and steers the shared gain smoother towards the mute gain or the gain parameter. It
 * then hands over to the audio path, which works on the first output's buffer, or to the MIDI
 * path, which forwards the input's events and rescales note-ons.
 */
#include "dsp/fader.h"

#include "dsp/audio_port.h"
#include "dsp/midi_output.h"
#include "dsp/midi_port.h"
#include "dsp/parameter_on_state.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace movena::dsp {

namespace {

/// The parameters in the order of the fader's ids.
enum Slot : std::size_t { Gain, Balance, Mute, Solo, Reserved, Mono, InvertPhase, SlotCount };

// Converts the parameter's 0-to-1 current value into its range's real units.
float real_value(const ProcessorParameter &parameter) noexcept {
  return parameter.range().convertFrom0To1(parameter.currentValue());
}

/// Scaled by the gain's current value, limited to [0, 127] before truncation, so no gain wraps
/// the byte or overflows the conversion. While the gain is above 0 or ramping towards a gain
/// above 0 (just after an unmute) it stays at least 1: velocity 0 would turn the note-on into a
/// note-off.
std::uint8_t scaled_velocity(std::uint8_t velocity, const LinearGainSmoother &gain) noexcept {
  // Examples: gain 0.5 turns velocity 100 into 50, and gain 2 turns it into 200, which is limited
  // to 127. Just after an unmute, with current 0 and target 1, it scales to 0 and is raised to 1.
  // A steady gain of 0 gives velocity 0.
  const float lowest = std::max(gain.current, gain.target) > 0.0f ? 1.0f : 0.0f;
  return static_cast<std::uint8_t>(std::min(127.0f, std::max(lowest, velocity * gain.current)));
}

/// Only the block's events: those queued for later blocks are scaled when their block comes.
void scale_note_on_velocities(
    MidiEventVector &events, const LinearGainSmoother &gain, units::sample_u32_t start,
    units::sample_u32_t count) noexcept {
  for (MidiEvent &event : events) {
    std::uint8_t &velocity = event.raw_message[2];
    // A status byte whose high nibble is 0x9 is a note-on on any channel; one with velocity 0
    // already acts as a note-off and stays unchanged.
    if ((event.raw_message[0] & 0xF0) == 0x90 && velocity > 0 &&
        in_window(event.time, start, count))
      velocity = scaled_velocity(velocity, gain);
  }
}

void apply_balance(juce::AudioBuffer<float> &buffer, int start, int count, float balance) noexcept {
  // Clamping keeps b inside (0, 1), so the far side never gets exactly 0. Examples: b 0.25 gives
  // left 1 and right 0.5; b 0.5 gives 1 and 1; b 0.75 gives 0.5 and 1. Neither side is raised
  // above 1.
  const float b = std::clamp(balance, 1e-7f, 0.9999999f);
  const float left = b < 0.5f ? 1.0f : (1.0f - b) * 2.0f;
  const float right = b < 0.5f ? 2.0f * b : 1.0f;
  // applyGain leaves a buffer marked clear alone.
  buffer.applyGain(0, start, count, left);
  buffer.applyGain(1, start, count, right);
}

void sum_to_mono(juce::AudioBuffer<float> &buffer, int start, int count) noexcept {
  float *left = buffer.getWritePointer(0) + start;
  float *right = buffer.getWritePointer(1) + start;
  juce::FloatVectorOperations::add(left, right, count);
  juce::FloatVectorOperations::multiply(left, 0.5f, count);
  juce::FloatVectorOperations::copy(right, left, count);
}

void invert_polarity(juce::AudioBuffer<float> &buffer, int start, int count) noexcept {
  for (int channel = 0; channel < 2; ++channel)
    juce::FloatVectorOperations::multiply(buffer.getWritePointer(channel) + start, -1.0f, count);
}

void clip(juce::AudioBuffer<float> &buffer, int start, int count) noexcept {
  for (int channel = 0; channel < buffer.getNumChannels(); ++channel) {
    float *samples = buffer.getWritePointer(channel) + start;
    juce::FloatVectorOperations::clip(
        samples, samples, -AudioPort::clip_limit, AudioPort::clip_limit, count);
  }
}

std::span<float> whole_channel(juce::AudioBuffer<float> &buffer, int channel) noexcept {
  return {buffer.getWritePointer(channel), static_cast<std::size_t>(buffer.getNumSamples())};
}

} // namespace

// Rebuilt by each preparation. Processing reads it without checking, so it needs a prepared fader.
struct Fader::Cache {
  /// Null where the fader has no id.
  std::array<ProcessorParameter *, SlotCount> parameters{};
  std::vector<AudioPort *> audio_inputs;
  std::vector<AudioPort *> audio_outputs;
  MidiPort *midi_input{};
  MidiPort *midi_output{};
};

Fader::Fader(
    PortRegistry &port_registry, ParameterRegistry &param_registry, utils::Utf8String name,
    Type type)
    : ProcessorBase(port_registry, param_registry, std::move(name)),
      type_(type) {}

Fader::~Fader() = default;

void Fader::prepare_for_processing_impl(
    [[maybe_unused]] const graph::IGraphNode *node, std::uint32_t sample_rate,
    [[maybe_unused]] std::uint32_t max_block_length) {
  fader_cache_ = std::make_unique<Cache>();
  gain_smoother_.reset(sample_rate);

  const std::array<const ParameterId *, SlotCount> ids{
      &gain_id_, &balance_id_, &mute_id_, &solo_id_, &reserved_id_, &mono_id_, &invert_phase_id_};
  for (std::size_t slot = 0; slot < SlotCount; ++slot) {
    // An unset id leaves its slot null; find_by_id_or_throw throws for an id the registry lacks.
    if (*ids[slot]) {
      fader_cache_->parameters[slot] =
          std::get<ProcessorParameter *>(param_registry_.find_by_id_or_throw(**ids[slot]));
    }
  }

  switch (type_) {
  case Type::Audio:
    cache_audio_ports();
    check_first_output_is_stereo();
    break;
  case Type::Midi:
    cache_midi_ports();
    break;
  }
  check_processed_parameters_present();
  check_functions_present();
}

void Fader::cache_audio_ports() {
  fader_cache_->audio_inputs.push_back(input_ports_.at(0).get_object_as<AudioPort>());
  if (type_ != Type::Audio)
    throw std::runtime_error("Not an audio fader");
  fader_cache_->audio_outputs.push_back(output_ports_.at(0).get_object_as<AudioPort>());
}

void Fader::cache_midi_ports() {
  fader_cache_->midi_input = input_ports_.at(0).get_object_as<MidiPort>();
  fader_cache_->midi_output = output_ports_.at(0).get_object_as<MidiPort>();
}

void Fader::check_first_output_is_stereo() const {
  // Balance and mono write channel 1, which a mono buffer lacks.
  const AudioPort &output = *fader_cache_->audio_outputs.front();
  if (output.bus_layout() == AudioPort::BusLayout::Mono) {
    throw std::invalid_argument(fmt::format(
        "Fader \"{}\": its first output \"{}\" is mono; it needs two channels", name_.view(),
        output.label().view()));
  }
}

void Fader::check_processed_parameters_present() const {
  struct Needed {
    Slot slot;
    const char *name;
    bool audio_only;
  };
  // Reserved is never required. Example: an audio fader lacking mute and balance throws "has no
  // mute, balance parameter", while a MIDI fader lacking only balance passes.
  static constexpr std::array needed{
      Needed{Mute, "mute", false}, Needed{Solo, "solo", false},
      Needed{Gain, "gain", false}, Needed{Balance, "balance", true},
      Needed{Mono, "mono", true},  Needed{InvertPhase, "polarity", true},
  };
  std::vector<std::string> missing;
  for (const auto &[slot, name, audio_only] : needed) {
    if (fader_cache_->parameters[slot] == nullptr && (!audio_only || type_ == Type::Audio))
      missing.emplace_back(name);
  }
  if (!missing.empty()) {
    throw std::runtime_error(
        fmt::format("Fader \"{}\" has no {} parameter", name_.view(), fmt::join(missing, ", ")));
  }
}

void Fader::check_functions_present() const {
  std::vector<std::string_view> missing;
  // Processing calls both without testing them. An empty std::function throws
  // std::bad_function_call, which inside a noexcept function ends in std::terminate.
  if (!should_be_muted_query_)
    missing.emplace_back("should-be-muted query");
  if (!mute_gain_provider_)
    missing.emplace_back("mute gain provider");
  if (!missing.empty()) {
    throw std::runtime_error(
        fmt::format("Fader \"{}\" has no {}", name_.view(), fmt::join(missing, ", ")));
  }
}

void Fader::process_block_impl(
    graph::EngineProcessTimeInfo time_info, [[maybe_unused]] const ITransport &transport,
    [[maybe_unused]] const TempoMap &tempo_map) noexcept {
  const auto &parameters = fader_cache_->parameters;
  // Muted when the mute parameter is on, or when the query, given this fader's solo state, says
  // so.
  const bool muted = is_on(*parameters[Mute]) || should_be_muted_query_(is_on(*parameters[Solo]));
  const float target = muted ? mute_gain_provider_() : real_value(*parameters[Gain]);
  if (gain_smoother_started_) {
    gain_smoother_.set_target(target);
  } else {
    // A first ramp from 0 would scale the first notes down to nothing.
    gain_smoother_.snap_to(target);
    gain_smoother_started_ = true;
  }

  switch (type_) {
  case Type::Audio:
    process_audio(time_info);
    break;
  case Type::Midi:
    process_midi(time_info, muted);
    break;
  }
}

void Fader::process_audio(graph::EngineProcessTimeInfo time_info) noexcept {
  const Cache &cache = *fader_cache_;
  // Preparation caches one input and one output, so at most one pair is copied; the later stages
  // touch only the first output.
  const std::size_t pairs = std::min(cache.audio_inputs.size(), cache.audio_outputs.size());
  for (std::size_t i = 0; i < pairs; ++i)
    cache.audio_outputs[i]->copy_audio_from(*cache.audio_inputs[i], time_info);

  juce::AudioBuffer<float> &buffer = *cache.audio_outputs.front()->buffer();
  const auto start = static_cast<int>(time_info.local_offset);
  const auto count = static_cast<int>(time_info.frame_count);

  if (preprocess_callback_) {
    // Marking the buffer not clear lets the later stages act on what the callback writes, since
    // applyGain and apply_smoothed_gain both skip a buffer marked clear.
    buffer.setNotClear();
    preprocess_callback_(whole_channel(buffer, 0), whole_channel(buffer, 1), time_info);
  }
  // Clip comes last so it limits the final samples; mono averages the channels after balance has
  // scaled them.
  apply_smoothed_gain(buffer, start, count);
  apply_balance(buffer, start, count, real_value(*cache.parameters[Balance]));
  if (is_on(*cache.parameters[Mono]))
    sum_to_mono(buffer, start, count);
  if (is_on(*cache.parameters[InvertPhase]))
    invert_polarity(buffer, start, count);
  if (clip_output_)
    clip(buffer, start, count);
}

void Fader::apply_smoothed_gain(juce::AudioBuffer<float> &buffer, int start, int count) noexcept {
  // Touching a buffer marked clear would remove the mark, so only the smoother advances then.
  float *const *channels = buffer.hasBeenCleared() ? nullptr : buffer.getArrayOfWritePointers();
  const int channel_count = channels == nullptr ? 0 : buffer.getNumChannels();
  // A local copy, since the samples could otherwise alias the smoother's floats.
  LinearGainSmoother smoother = gain_smoother_;
  const int end = start + count;
  int frame = start;
  // Each ramp frame gets the gain before the step. Example: at 48 kHz a ramp has 480 steps. A
  // 256-frame block ramps all 256 frames and leaves 224 steps; the next block ramps 224 frames and
  // multiplies the rest by the target.
  for (; frame < end && smoother.is_ramping(); ++frame) {
    for (int channel = 0; channel < channel_count; ++channel)
      channels[channel][frame] *= smoother.current;
    smoother.step();
  }
  gain_smoother_ = smoother;
  // Past the ramp every frame gets the same gain.
  for (int channel = 0; frame < end && channel < channel_count; ++channel)
    juce::FloatVectorOperations::multiply(channels[channel] + frame, smoother.current, end - frame);
}

void Fader::process_midi(graph::EngineProcessTimeInfo time_info, bool muted) noexcept {
  // While muted, the input's events are not forwarded at all. The smoother still advances by the
  // block's length, so the ramp follows the frames that have passed.
  if (!muted) {
    MidiPort &output = *fader_cache_->midi_output;
    send_midi_events(output, fader_cache_->midi_input->midi_events().current_events, time_info);
    if (!skip_velocity_scaling_) {
      // Every note-on of the block is scaled by one value: the smoother's current gain before the
      // skip below.
      scale_note_on_velocities(
          sent_midi_events(output), gain_smoother_, units::samples(time_info.local_offset),
          units::samples(time_info.frame_count));
    }
  }
  gain_smoother_.skip(time_info.frame_count);
}

} // namespace movena::dsp
