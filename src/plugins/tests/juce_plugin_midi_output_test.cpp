// The MIDI a JUCE instance hands back, read where the next stage reads it: in the MIDI output
// port's current events after the port's own block.
#include "fake_juce_instance.h"
#include "juce_host_rig.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace movena::plugins {
namespace {

using testing::FakeJuceInstance;
using testing::JuceHostRig;

TEST(JucePluginMidiOutput, TheInstancesMidiReachesTheOutputPortsOwnBlock) {
  JuceHostRig rig;
  // The fake leaves its MIDI buffer as it was given: every input event comes back out.
  FakeJuceInstance::Setup setup;
  setup.buses =
      FakeJuceInstance::BusesProperties().withOutput("Out", juce::AudioChannelSet::stereo());
  setup.accepts_midi = true;
  setup.produces_midi = true;
  auto plugin = rig.make_plugin(testing::immediate_fake_creation(setup));
  ASSERT_EQ(JuceHostRig::load(*plugin, testing::fake_description()), true);
  plugin->prepare_for_processing(nullptr, 48000, 64);
  auto &input = *plugin->input_ports().at(0).get_object_as<dsp::MidiPort>();
  auto &output = *plugin->output_ports().at(1).get_object_as<dsp::MidiPort>();
  test::ProcessingContext context;
  const auto run = [&](std::uint32_t offset, std::uint32_t count) {
    const auto block = test::ProcessingContext::block(offset, count);
    plugin->process_block(block, context.transport, context.tempo_map);
    output.process_block(block, context.transport, context.tempo_map);
  };
  const dsp::MidiEvent early{.raw_message = {0x90, 60, 100}, .time = 10};
  const dsp::MidiEvent late{.raw_message = {0x80, 60, 0}, .time = 45};
  input.midi_events().current_events.push_back(early);
  input.midi_events().current_events.push_back(late);

  run(8, 32);
  EXPECT_EQ(
      (std::vector<dsp::MidiEvent>{
          output.midi_events().current_events.begin(), output.midi_events().current_events.end()}),
      std::vector{early});
  run(40, 16);
  EXPECT_EQ(
      (std::vector<dsp::MidiEvent>{
          output.midi_events().current_events.begin(), output.midi_events().current_events.end()}),
      std::vector{late});
  EXPECT_EQ(output.midi_events().queued_events.size(), 0u);
  plugin->release_resources();
}

} // namespace
} // namespace movena::plugins
