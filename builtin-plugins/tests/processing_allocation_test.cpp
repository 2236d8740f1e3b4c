// The built bundles, hosted through JUCE's VST3 hosting, allocate nothing on the processing thread
// once warmed up: no operator new or delete and no call of the malloc family, whatever the block
// length, and for the synthesiser whatever MIDI the host sends.
#include "hosted_bundle_test.h"
#include "hosted_plugin.h"
#include "support/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace movena::builtin::testing {
namespace {

constexpr int max_block = 4096;
constexpr int counted_blocks = 300;

// The MIDI of one block: notes come and go (never more than the voices), the pitch wheel and two
// controllers move, and now and then a SysEx message (master volume). JUCE 7's VST3 hosting, the
// host side of this test, copies every message into a MidiMessage on the processing thread, which
// allocates for messages over 8 bytes: the SysEx message keeps within them, so only the plug-in's
// side is counted.
class MidiScript {
public:
  MidiScript() {
    const juce::uint8 sysex[] = {0x7F, 0x7F, 0x04, 0x01, 0x00, 0x60};
    sysex_ = juce::MidiMessage::createSysExMessage(sysex, int(sizeof(sysex)));
    buffer_.ensureSize(4096);
  }

  juce::MidiBuffer &block(int index, int frames) {
    buffer_.clear();
    const int note = 48 + index % 24;
    const int last = frames - 1;
    if (index % 4 == 0) {
      buffer_.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
      buffer_.addEvent(juce::MidiMessage::noteOn(1, note + 4, juce::uint8(90)), 0);
    }
    if (index % 4 == 2) {
      buffer_.addEvent(juce::MidiMessage::noteOff(1, note - 2), last);
      buffer_.addEvent(juce::MidiMessage::noteOff(1, note + 2), last);
    }
    buffer_.addEvent(juce::MidiMessage::pitchWheel(1, (index * 997) % 16384), 0);
    buffer_.addEvent(juce::MidiMessage::controllerEvent(1, 1, index % 128), last);
    buffer_.addEvent(juce::MidiMessage::controllerEvent(1, 74, (index * 3) % 128), last);
    if (index % 16 == 5) {
      buffer_.addEvent(sysex_, last);
    }
    return buffer_;
  }

private:
  juce::MidiMessage sysex_;
  juce::MidiBuffer buffer_;
};

class BundleProcessing : public HostedBundleTest {};

TEST_P(BundleProcessing, AllocatesNothingOnTheProcessingThread) {
  const auto &settings = GetParam();
  auto plugin = load_plugin(settings, 48000, max_block);
  ASSERT_NE(plugin, nullptr);
  const int channels =
      std::max(plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
  MidiScript midi;
  int index = 0;
  // The allocations of `counted_blocks` blocks of `frames` after 32 blocks of warming up.
  auto allocations_processing = [&](int frames) {
    juce::AudioBuffer<float> buffer(channels, frames);
    auto process = [&] {
      for (int c = 0; c < channels; ++c) {
        juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.25f, frames);
      }
      auto &events = midi.block(index++, frames);
      if (!settings.midi_input) {
        events.clear();
      }
      plugin->processBlock(buffer, events);
    };
    for (int i = 0; i < 32; ++i) {
      process();
    }
    const long before = movena::test::allocations_on_this_thread();
    for (int i = 0; i < counted_blocks; ++i) {
      process();
    }
    return movena::test::allocations_on_this_thread() - before;
  };
  for (const int frames : {1, 64, 256, max_block}) {
    EXPECT_EQ(allocations_processing(frames), 0) << frames << "-frame blocks";
  }
  // Bypassed, a synthesiser's voices still play the MIDI.
  if (settings.midi_input) {
    auto *bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    bypass->setValue(1.0f);
    EXPECT_EQ(allocations_processing(256), 0) << "bypassed";
  }
}

INSTANTIATE_TEST_SUITE_P(
    BuiltBundles, BundleProcessing, ::testing::ValuesIn(built_bundles()),
    [](const auto &info) { return test_name(info.param); });

} // namespace
} // namespace movena::builtin::testing
