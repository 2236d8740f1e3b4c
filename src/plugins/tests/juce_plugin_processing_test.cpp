// Blocks through a JucePlugin hosting LADSPA amp_stereo, the Treble Cut bundle and Stack Synth.
#include "juce_processing_rig.h"
#include "support/without_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

namespace movena::plugins {
namespace {

using testing::JuceHostRig;
using testing::JuceProcessingRig;

// Block length every rig in this suite is built with; `last_sample` reads frame `frames - 1`, the
// last frame of such a block.
constexpr std::uint32_t frames = 256;

// One `JuceHostRig` serves every test in the suite: it is created before the first test and
// dropped after the last, so no rig or plug-in made from it may outlive the suite.
class JucePluginProcessing : public ::testing::Test {
protected:
  static void SetUpTestSuite() { rig_ = std::make_unique<JuceHostRig>(); }
  static void TearDownTestSuite() { rig_.reset(); }

  static float last_sample(dsp::AudioPort &port, int channel) {
    return port.buffer()->getSample(channel, frames - 1);
  }

  static inline std::unique_ptr<JuceHostRig> rig_;
};

// Index 1 in `amp.so` picks the stereo amp, as the name check confirms; with equal inputs on both
// channels both outputs must match.
TEST_F(JucePluginProcessing, AmpStereoScalesByItsGainParameter) {
  JuceProcessingRig amp{*rig_, rig_->find("LADSPA", "/usr/lib/ladspa/amp.so", 1), frames};
  ASSERT_EQ(amp.plugin().juce_plugin()->getName(), juce::String{"amp_stereo"});
  auto &gain = *amp.plugin().juce_param_bindings().at(0).param;
  auto &output = amp.audio_port(false, 0);

  amp.fill_inputs(0.5f, true);
  amp.run_block();
  const float at_default = last_sample(output, 1);
  EXPECT_GT(at_default, 0.0f);
  EXPECT_EQ(last_sample(output, 0), at_default);

  // A moved base value reaches the instance with the block's changes, not as a base value from
  // the instance.
  const float base = gain.baseValue();
  // Halving the base value must lower the output, the instance must end up holding the new value,
  // and the host's base value must stay as set, not be overwritten by a read-back from the
  // instance.
  gain.setBaseValue(base / 2.0f);
  amp.fill_inputs(0.5f, true);
  amp.run_block();
  EXPECT_LT(last_sample(output, 1), at_default);
  EXPECT_FLOAT_EQ(amp.plugin().juce_param_bindings()[0].juce_param->getValue(), base / 2.0f);
  EXPECT_FLOAT_EQ(gain.baseValue(), base / 2.0f);
}

#ifdef MOVENA_TREBLE_CUT_MODULE
TEST_F(JucePluginProcessing, TrebleCutPassesASteadyLevel) {
  JuceProcessingRig treble_cut{
      *rig_, rig_->find("VST3", testing::bundle_of(MOVENA_TREBLE_CUT_MODULE)), frames};
  auto &output = treble_cut.audio_port(false, 0);
  // Forty blocks of 256 frames (10240 frames) let the filter settle, so a steady 0.5 input must
  // come out within 0.01 of 0.5 on both channels.
  for (int block = 0; block < 40; ++block) {
    treble_cut.fill_inputs(0.5f, true);
    treble_cut.run_block();
  }
  EXPECT_NEAR(last_sample(output, 0), 0.5f, 0.01f);
  EXPECT_NEAR(last_sample(output, 1), 0.5f, 0.01f);
}
#endif

#ifdef MOVENA_STACK_SYNTH_MODULE
TEST_F(JucePluginProcessing, StackSynthSoundsANoteFromItsMidiInput) {
  JuceProcessingRig synth{
      *rig_, rig_->find("VST3", testing::bundle_of(MOVENA_STACK_SYNTH_MODULE)), frames};
  auto *midi_in = synth.plugin().input_ports().at(0).get_object_as<dsp::MidiPort>();
  auto &output = synth.audio_port(false, 0);

  // With no MIDI in, the synth's first block must be silent, so any later sound comes from the
  // note below.
  synth.run_block();
  EXPECT_EQ(output.buffer()->getMagnitude(0, frames), 0.0f);

  // Note-on at frame 10; the events are cleared after each block so the note is delivered once,
  // and the peak is taken over eight blocks.
  midi_in->midi_events().current_events.push_back({.raw_message = {0x90, 60, 100}, .time = 10});
  float peak = 0.0f;
  for (int block = 0; block < 8; ++block) {
    synth.run_block();
    midi_in->midi_events().current_events.clear();
    peak = std::max(peak, output.buffer()->getMagnitude(0, frames));
  }
  EXPECT_GT(peak, 0.0f);
}

// The same description is also hosted directly through JUCE at the same rate and block length, and
// both receive the same note-on at block 0, frame 10. Every sample of 40 blocks is compared within
// 1e-6, and the peak check keeps two silent outputs from passing.
TEST_F(JucePluginProcessing, StackSynthHoldsANoteAsWhenHostedDirectly) {
  const auto description = rig_->find("VST3", testing::bundle_of(MOVENA_STACK_SYNTH_MODULE));
  juce::String error;
  const auto block_length = static_cast<int>(frames);
  auto direct = rig_->formats().createPluginInstance(description, 48000.0, block_length, error);
  ASSERT_NE(direct, nullptr) << error;
  direct->setRateAndBufferSizeDetails(48000.0, block_length);
  direct->prepareToPlay(48000.0, block_length);
  juce::AudioBuffer<float> direct_output(2, block_length);
  juce::MidiBuffer direct_midi;

  JuceProcessingRig synth{*rig_, description, frames};
  auto *midi_in = synth.plugin().input_ports().at(0).get_object_as<dsp::MidiPort>();
  auto &output = synth.audio_port(false, 0);

  constexpr std::uint8_t note_on[] = {0x90, 60, 100};
  float largest_difference = 0.0f;
  float peak = 0.0f;
  for (int block = 0; block < 40; ++block) {
    // Buffers and events are reset each block so both sides start every block from silence and
    // carry the note only in block 0.
    direct_output.clear();
    direct_midi.clear();
    midi_in->midi_events().current_events.clear();
    if (block == 0) {
      direct_midi.addEvent(note_on, 3, 10);
      midi_in->midi_events().current_events.push_back(
          {.raw_message = {note_on[0], note_on[1], note_on[2]}, .time = 10});
    }
    direct->processBlock(direct_output, direct_midi);
    synth.run_block();
    for (int channel = 0; channel < 2; ++channel) {
      for (int i = 0; i < block_length; ++i) {
        const float ours = output.buffer()->getSample(channel, i);
        largest_difference =
            std::max(largest_difference, std::abs(ours - direct_output.getSample(channel, i)));
        peak = std::max(peak, std::abs(ours));
      }
    }
  }
  EXPECT_GT(peak, 0.01f);
  EXPECT_LE(largest_difference, 1e-6f);
  direct->releaseResources();
}
#endif

// The provider ignores its time argument, so every block sees one automated value; each step moves
// the delay by a single sample, e.g. 150000 / 240000 = 0.625 normalised, and the instance must
// hold exactly that value.
TEST_F(JucePluginProcessing, DelayLineFollowsAutomationByOneSample) {
  JuceProcessingRig delay{*rig_, rig_->find("LADSPA", "/usr/lib/ladspa/delay.so"), frames};
  const auto &binding = delay.plugin().juce_param_bindings().at(0);
  ASSERT_EQ(binding.juce_param->getName(100), juce::String{"Delay (Seconds)"});
  // Up to 5 s at 48 kHz: one sample is 1/240000 of the range.
  constexpr float samples_in_range = 240000.0f;
  float automated = 0.0f;
  binding.param->set_automation_value_provider(
      [&automated](std::uint64_t) { return std::optional{automated}; });
  for (const float delay_samples : {150000.0f, 150001.0f, 150000.0f, 149999.0f}) {
    SCOPED_TRACE(delay_samples);
    automated = delay_samples / samples_in_range;
    delay.process_through_plugin();
    EXPECT_EQ(binding.juce_param->getValue(), automated);
  }
}

// Two rows: a reconfiguration left pending, and one to an unloadable path that is waited on until
// it fails. In both, blocks must be silent while no instance exists, and an amp instance arriving
// afterwards must play without a new preparation.
TEST_F(JucePluginProcessing, BlocksAreSilentWhileNoInstanceRuns) {
  const auto amp = rig_->find("LADSPA", "/usr/lib/ladspa/amp.so", 1);
  auto missing = amp;
  missing.fileOrIdentifier = "/nowhere/amp.so";
  struct Case {
    const char *what;
    /// What the workstation configures while processing runs.
    juce::PluginDescription configured;
    /// Whether the creation is left pending or waited for (it fails).
    bool wait_for_outcome;
  };
  const Case cases[] = {
      {"creation pending", amp, false},
      {"creation failed", missing, true},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    JuceProcessingRig rig{*rig_, amp, frames};
    auto &output = rig.audio_port(false, 0);
    rig.fill_inputs(0.5f, true);
    rig.run_block();
    // Proves the rig sounds before the switch, so the silence that follows comes from the missing
    // instance.
    ASSERT_GT(output.buffer()->getMagnitude(0, frames), 0.0f);

    std::optional<bool> outcome;
    QObject::connect(&rig.plugin(), &Plugin::instantiationFinished, [&outcome](bool successful) {
      outcome = successful;
    });
    rig.plugin().set_configuration(JuceHostRig::configuration_for(row.configured), false);
    // The old instance must be gone right after the call, before any events are pumped.
    ASSERT_EQ(rig.plugin().juce_plugin(), nullptr);
    if (row.wait_for_outcome) {
      ASSERT_TRUE(test::pump_events_until([&] { return outcome == false; }));
    }
    for (int block = 0; block < 2; ++block) {
      rig.fill_inputs(0.0f, true);
      rig.run_block();
      EXPECT_EQ(output.buffer()->getMagnitude(0, frames), 0.0f) << block;
      EXPECT_EQ(output.buffer()->getMagnitude(1, frames), 0.0f) << block;
    }

    // An instance arriving while prepared is prepared and plays.
    if (row.wait_for_outcome)
      rig.plugin().set_configuration(JuceHostRig::configuration_for(amp), false);
    ASSERT_TRUE(test::pump_events_until([&] { return rig.plugin().juce_plugin() != nullptr; }));
    rig.fill_inputs(0.5f, true);
    rig.run_block();
    // A positive last sample shows the arriving instance was prepared to the rig's rate and block
    // length.
    EXPECT_GT(last_sample(output, 0), 0.0f);
  }
}

} // namespace
} // namespace movena::plugins
