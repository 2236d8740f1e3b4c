#pragma once

#include "dsp/fader.h"

#include "dsp/audio_port.h"
#include "dsp/midi_port.h"
#include "dsp/parameter_registry.h"
#include "dsp/port_registry.h"
#include "dsp/processor_parameter.h"
#include "support/fake_graph_node.h"
#include "support/processing_context.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace movena::test {

/// How the ports of a FaderRig differ from a matching input and output.
enum class FaderPorts : std::uint8_t {
  /// One input and one output of the fader's kind, stereo for audio.
  Matching,
  NoInputs,
  NoOutputs,
  /// Audio ports for a MIDI fader, MIDI ports for an audio fader.
  OtherKind,
  /// An audio fader whose output is mono.
  MonoOutput,
};

/// A fader in its own registries with the ports `ports` names and every parameter processing
/// reads: gain Linear over `gain_range` (default 0 to 2, at 1), balance Linear 0 to 1 (at 0.5),
/// mute, solo, mono and polarity as toggles (off). Its query and mute gain answer from the
/// rig's fields and count their calls; nothing here allocates while processing.
class FaderRig {
public:
  explicit FaderRig(
      dsp::Fader::Type type, FaderPorts ports = FaderPorts::Matching,
      dsp::ParameterRange gain_range = {dsp::ParameterRange::Type::Linear, 0.0f, 2.0f})
      : fader(port_registry, param_registry, "fader", type),
        node(fader) {
    add_ports(type, ports);
    gain = add_parameter("gain", gain_range, &dsp::Fader::set_gain_id);
    balance = add_parameter("balance", {}, &dsp::Fader::set_balance_id);
    mute = add_parameter("mute", toggle(), &dsp::Fader::set_mute_id);
    solo = add_parameter("solo", toggle(), &dsp::Fader::set_solo_id);
    reserved = add_parameter("reserved", toggle(), &dsp::Fader::set_reserved_id);
    mono = add_parameter("mono", toggle(), &dsp::Fader::set_mono_id);
    polarity = add_parameter("polarity", toggle(), &dsp::Fader::set_invert_phase_id);
    set_real(*gain, 1.0f);
    set_real(*balance, 0.5f);

    fader.set_should_be_muted_query([this](bool solo_on) {
      ++query_calls;
      last_solo_state = solo_on;
      return query_answer;
    });
    fader.set_mute_gain_provider([this] { return mute_gain; });
  }

  /// Installs a callback that counts its calls, keeps its spans and fills them when
  /// `preprocess_fill` is set.
  void install_preprocess_callback() {
    fader.set_preprocess_callback(
        [this](std::span<float> left, std::span<float> right, dsp::graph::EngineProcessTimeInfo) {
          ++preprocess_calls;
          preprocess_left = left;
          preprocess_right = right;
          if (preprocess_fill) {
            std::fill(left.begin(), left.end(), *preprocess_fill);
            std::fill(right.begin(), right.end(), *preprocess_fill);
          }
        });
  }

  /// Balance off centre, mono, polarity, clip and a callback that writes nothing.
  void turn_every_audio_step_on() {
    set_real(*balance, 0.25f);
    set_on(*mono, true);
    set_on(*polarity, true);
    fader.set_clip_output(true);
    install_preprocess_callback();
  }

  static void set_real(dsp::ProcessorParameter &parameter, float real) {
    parameter.setBaseValue(parameter.range().convertTo0To1(real));
  }
  static void set_on(dsp::ProcessorParameter &parameter, bool on) {
    set_real(parameter, on ? 1.0f : 0.0f);
  }

  void prepare(std::uint32_t sample_rate, std::uint32_t max_block_length) {
    fader.prepare_for_processing(&node, sample_rate, max_block_length);
  }
  void process(std::uint32_t offset, std::uint32_t count) {
    fader.process_block(
        ProcessingContext::block(offset, count), context.transport, context.tempo_map);
  }

  dsp::AudioPort &audio_input() const { return *port<dsp::AudioPort>(fader.input_ports()); }
  dsp::AudioPort &audio_output() const { return *port<dsp::AudioPort>(fader.output_ports()); }
  dsp::MidiPort &midi_input() const { return *port<dsp::MidiPort>(fader.input_ports()); }
  dsp::MidiPort &midi_output() const { return *port<dsp::MidiPort>(fader.output_ports()); }

  // Ports first: parameters hold their modulation ports, so their registry goes first.
  dsp::PortRegistry port_registry;
  dsp::ParameterRegistry param_registry;
  dsp::Fader fader;
  FakeGraphNode node;
  ProcessingContext context;

  dsp::ProcessorParameter *gain{};
  dsp::ProcessorParameter *balance{};
  dsp::ProcessorParameter *mute{};
  dsp::ProcessorParameter *solo{};
  dsp::ProcessorParameter *reserved{};
  dsp::ProcessorParameter *mono{};
  dsp::ProcessorParameter *polarity{};

  bool query_answer{false};
  float mute_gain{0.0f};
  int query_calls{0};
  std::optional<bool> last_solo_state;
  int preprocess_calls{0};
  std::optional<float> preprocess_fill;
  std::span<float> preprocess_left;
  std::span<float> preprocess_right;

private:
  static dsp::ParameterRange toggle() { return {dsp::ParameterRange::Type::Toggle, 0.0f, 1.0f}; }

  template <typename PortT>
  static PortT *port(const std::vector<dsp::PortRegistry::ReferenceType> &ports) {
    return ports.at(0).get_object_as<PortT>();
  }

  dsp::ProcessorParameter *add_parameter(
      const char *label, dsp::ParameterRange range,
      void (dsp::Fader::*set_id)(dsp::Fader::ParameterId)) {
    auto reference = param_registry.create_object<dsp::ProcessorParameter>(
        port_registry, dsp::ProcessorParameter::UniqueId(label), range, utils::Utf8String(label));
    (fader.*set_id)(reference.id());
    auto *parameter = reference.get_object_as<dsp::ProcessorParameter>();
    fader.add_parameter(std::move(reference));
    return parameter;
  }

  void add_ports(dsp::Fader::Type type, FaderPorts ports) {
    const bool audio = (type == dsp::Fader::Type::Audio) != (ports == FaderPorts::OtherKind);
    auto make = [&](dsp::PortFlow flow, bool mono_port) {
      if (!audio)
        return port_registry.create_object<dsp::MidiPort>(utils::Utf8String("midi"), flow);
      return port_registry.create_object<dsp::AudioPort>(
          utils::Utf8String("audio"), flow,
          mono_port ? dsp::AudioPort::BusLayout::Mono : dsp::AudioPort::BusLayout::Stereo,
          static_cast<std::uint8_t>(mono_port ? 1 : 2), dsp::AudioPort::Purpose::Main);
    };
    if (ports != FaderPorts::NoInputs)
      fader.add_input_port(make(dsp::PortFlow::Input, false));
    if (ports != FaderPorts::NoOutputs)
      fader.add_output_port(make(dsp::PortFlow::Output, ports == FaderPorts::MonoOutput));
  }
};

} // namespace movena::test
