// A loaded and prepared JucePlugin, whose blocks run either through the plug-in's processing or
// straight into its instance's processBlock, with the same input.
#pragma once

#include "juce_host_rig.h"
#include "support/processing_context.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace movena::plugins::testing {

class JuceProcessingRig {
public:
  static constexpr std::uint32_t sample_rate = 48000;

  /// Throws std::runtime_error when the plug-in does not load.
  JuceProcessingRig(
      JuceHostRig &host, const juce::PluginDescription &description, std::uint32_t frames)
      : frames_{frames},
        plugin_{host.make_plugin(host.real_creation())} {
    if (JuceHostRig::load(*plugin_, description) != true)
      throw std::runtime_error{"cannot load " + description.name.toStdString()};
    plugin_->prepare_for_processing(nullptr, sample_rate, frames_);
    const auto &instance = *plugin_->juce_plugin();
    direct_buffer_.setSize(
        std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()),
        static_cast<int>(frames_));
    direct_midi_.ensureSize(4096);
  }
  ~JuceProcessingRig() { plugin_->release_resources(); }
  JuceProcessingRig(const JuceProcessingRig &) = delete;
  JuceProcessingRig &operator=(const JuceProcessingRig &) = delete;

  JucePlugin &plugin() noexcept { return *plugin_; }

  /// The audio port at `index` of the inputs or outputs.
  dsp::AudioPort &audio_port(bool input, std::size_t index) {
    const auto &ports = input ? plugin_->input_ports() : plugin_->output_ports();
    return *ports.at(index).get_object_as<dsp::AudioPort>();
  }

  /// Every audio input holds `level` times a slow sine (or `level` itself with `constant`).
  void fill_inputs(float level, bool constant = false) {
    for (const auto &reference : plugin_->input_ports()) {
      const auto port = reference.get_object();
      if (auto *const *audio = std::get_if<dsp::AudioPort *>(&port))
        fill((*audio)->buffer(), level, constant);
    }
  }

  /// One block through the plug-in's processing, with the inputs as they are.
  void run_block() {
    plugin_->process_block(
        test::ProcessingContext::block(0, frames_), context_.transport, context_.tempo_map);
  }

  /// One block through the plug-in's processing, inputs filled first.
  void process_through_plugin() {
    fill_inputs(0.5f);
    run_block();
  }

  /// One block straight into the instance, with the same input.
  void process_directly() {
    fill(&direct_buffer_, 0.5f, false);
    direct_midi_.clear();
    plugin_->juce_plugin()->processBlock(direct_buffer_, direct_midi_);
  }

private:
  void fill(juce::AudioBuffer<float> *buffer, float level, bool constant) const {
    if (buffer == nullptr)
      return;
    for (int channel = 0; channel < buffer->getNumChannels(); ++channel) {
      auto *samples = buffer->getWritePointer(channel);
      for (std::uint32_t i = 0; i < frames_; ++i)
        samples[i] = constant ? level : level * std::sin(0.01f * static_cast<float>(i + channel));
    }
  }

  std::uint32_t frames_;
  std::unique_ptr<JucePlugin> plugin_;
  test::ProcessingContext context_;
  juce::AudioBuffer<float> direct_buffer_;
  juce::MidiBuffer direct_midi_;
};

} // namespace movena::plugins::testing
