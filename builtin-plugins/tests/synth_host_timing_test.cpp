// The synthesiser through JUCE's VST3 hosting follows the host at the next block: host values,
// restored states and pitch bends reach all of its voices before the block is computed, with no
// time on the plug-in's message thread in between, and renders repeat exactly.
#include "hosted_bundle_test.h"
#include "hosted_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>

namespace movena::builtin::testing {
namespace {

constexpr double synth_rate = 48000;
constexpr int long_block = 16384;
const std::string waveform_path = "/Polyphonic/Voices/Synth/Waveform";
const std::string detune_path = "/Polyphonic/Voices/Synth/Detune";
const std::string cutoff_path = "/Polyphonic/Voices/Synth/Filter/Cutoff";

// The magnitude of `frequency` in the samples [from, to) of one channel, Hann-windowed.
double magnitude_at(
    const juce::AudioBuffer<float> &buffer, int channel, int from, int to, double frequency) {
  const double w = 2 * std::numbers::pi * frequency / synth_rate;
  double real = 0;
  double imaginary = 0;
  for (int i = from; i < to; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (i - from) / (to - from));
    const double x = hann * buffer.getSample(channel, i);
    real += x * std::cos(w * i);
    imaginary -= x * std::sin(w * i);
  }
  return std::hypot(real, imaginary);
}

float largest_channel_difference(const juce::AudioBuffer<float> &buffer, int from, int to) {
  float largest = 0;
  for (int i = from; i < to; ++i) {
    largest = std::max(largest, std::abs(buffer.getSample(0, i) - buffer.getSample(1, i)));
  }
  return largest;
}

bool same_block(const juce::AudioBuffer<float> &a, const juce::AudioBuffer<float> &b) {
  for (int c = 0; c < a.getNumChannels(); ++c) {
    if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * a.getNumSamples()) !=
        0) {
      return false;
    }
  }
  return true;
}

juce::AudioBuffer<float>
render_block(juce::AudioPluginInstance &plugin, int frames, juce::MidiBuffer midi = {}) {
  juce::AudioBuffer<float> buffer(plugin.getTotalNumOutputChannels(), frames);
  buffer.clear();
  plugin.processBlock(buffer, midi);
  return buffer;
}

juce::MidiBuffer note_on_at_start(int note) {
  juce::MidiBuffer midi;
  midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
  return midi;
}

class SynthFollowsHost : public HostedBundleTest {
protected:
  std::unique_ptr<juce::AudioPluginInstance> load() {
    auto plugin = load_plugin(GetParam(), synth_rate, long_block);
    EXPECT_NE(plugin, nullptr);
    return plugin;
  }
};

// A long block of A4 (440 Hz) from a fresh preparation: its second half plays a sine when Sine
// arrived (the crossfade from the default sawtooth takes 0.1 s) and the same samples on both
// channels when Detune 0 did.
struct SineAndDetune {
  double third_harmonic_ratio;
  float channel_difference;
};

SineAndDetune play_a4(juce::AudioPluginInstance &plugin) {
  const auto block = render_block(plugin, long_block, note_on_at_start(69));
  const int from = long_block / 2;
  return {
      magnitude_at(block, 0, from, long_block, 3 * 440.0) /
          magnitude_at(block, 0, from, long_block, 440.0),
      largest_channel_difference(block, from, long_block)};
}

TEST_P(SynthFollowsHost, HostValuesAndRestoredStatesReachTheVoicesAtTheNextBlock) {
  struct Case {
    const char *name;
    std::function<void(juce::AudioPluginInstance &)> give_sine_and_no_detune;
  };
  const Case cases[] = {
      {"host values",
       [](auto &plugin) {
         parameter(plugin, waveform_path)->setValue(0.0f);
         parameter(plugin, detune_path)->setValue(0.0f);
       }},
      {"restored state",
       [](auto &plugin) {
         restore(plugin, {{waveform_path, 0.0f}, {detune_path, 0.0f}});
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = load();
    auto untouched = load();
    ASSERT_TRUE(plugin && untouched);
    c.give_sine_and_no_detune(*plugin);
    const auto given = play_a4(*plugin);
    EXPECT_LT(given.third_harmonic_ratio, 0.01);
    EXPECT_EQ(given.channel_difference, 0.0f);

    // The other instance keeps its sawtooth and detune.
    const auto other = play_a4(*untouched);
    EXPECT_GT(other.third_harmonic_ratio, 0.1);
    EXPECT_GT(other.channel_difference, 0.01f);

    // The voices keep the values through a new preparation.
    plugin->releaseResources();
    plugin->prepareToPlay(synth_rate, long_block);
    const auto prepared_again = play_a4(*plugin);
    EXPECT_LT(prepared_again.third_harmonic_ratio, 0.01);
    EXPECT_EQ(prepared_again.channel_difference, 0.0f);
  }
}

TEST_P(SynthFollowsHost, APitchBendSentWithANoteBendsItInThatBlock) {
  auto plugin = load();
  ASSERT_NE(plugin, nullptr);
  auto midi = note_on_at_start(69);
  midi.addEvent(juce::MidiMessage::pitchWheel(1, 16383), 0);
  const auto bent = render_block(*plugin, long_block, midi);
  const double two_semitones_up = 440.0 * std::exp2(2.0 / 12.0);
  EXPECT_GT(
      magnitude_at(bent, 0, 0, long_block, two_semitones_up),
      10 * magnitude_at(bent, 0, 0, long_block, 440.0));

  // Back to the centre in the next block.
  juce::MidiBuffer centre;
  centre.addEvent(juce::MidiMessage::pitchWheel(1, 8192), 0);
  const auto unbent = render_block(*plugin, long_block, centre);
  EXPECT_GT(
      magnitude_at(unbent, 0, 0, long_block, 440.0),
      10 * magnitude_at(unbent, 0, 0, long_block, two_semitones_up));
}

TEST_P(SynthFollowsHost, AnAutomationStepIsHeardFromTheNextBlockAndRendersRepeat) {
  constexpr int block = 512;
  constexpr int blocks = 16;
  constexpr int step = 8;
  // Blocks of a held A3, the cutoff moved to its minimum before block `step` when `automated`.
  auto render_blocks = [&](bool automated) {
    auto plugin = load();
    std::vector<juce::AudioBuffer<float>> rendered;
    if (plugin == nullptr) {
      return rendered;
    }
    for (int b = 0; b < blocks; ++b) {
      if (automated && b == step) {
        parameter(*plugin, cutoff_path)->setValue(0.0f);
      }
      rendered.push_back(
          render_block(*plugin, block, b == 0 ? note_on_at_start(57) : juce::MidiBuffer{}));
    }
    return rendered;
  };
  const auto steady = render_blocks(false);
  const auto first = render_blocks(true);
  const auto second = render_blocks(true);
  ASSERT_EQ(first.size(), std::size_t(blocks));
  ASSERT_EQ(second.size(), std::size_t(blocks));
  for (int b = 0; b < blocks; ++b) {
    SCOPED_TRACE(b);
    EXPECT_EQ(same_block(first[b], steady[b]), b < step);
    EXPECT_TRUE(same_block(first[b], second[b]));
  }
}

// Bypassed, the synthesiser is silent and its voices still follow the host's MIDI, so a note
// released meanwhile is not heard again when the bypass ends.
TEST_P(SynthFollowsHost, NotesReleasedWhileBypassedStayReleased) {
  constexpr int block = 512;
  const int blocks_of_release = int(0.7 * synth_rate / block); // the 0.4 s release and its tail
  struct Case {
    const char *name;
    bool note_on_while_bypassed;
    int bypassed_blocks_after_note_off;
  };
  const Case cases[] = {
      {"bypass ends at once", false, 0},
      {"bypass outlasts the release", false, blocks_of_release},
      {"note played and released while bypassed", true, 0},
  };
  juce::MidiBuffer note_off;
  note_off.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);
    auto *bypass = plugin->getBypassParameter();
    ASSERT_NE(bypass, nullptr);
    if (!c.note_on_while_bypassed) {
      render_block(*plugin, block, note_on_at_start(60));
      EXPECT_GT(render_block(*plugin, 4800).getMagnitude(0, 4800), 0.05f);
    }
    bypass->setValue(1.0f);
    if (c.note_on_while_bypassed) {
      EXPECT_EQ(render_block(*plugin, block, note_on_at_start(60)).getMagnitude(0, block), 0.0f);
      EXPECT_EQ(render_block(*plugin, 4800).getMagnitude(0, 4800), 0.0f);
    }
    EXPECT_EQ(render_block(*plugin, block, note_off).getMagnitude(0, block), 0.0f);
    for (int b = 0; b < c.bypassed_blocks_after_note_off; ++b) {
      render_block(*plugin, block);
    }
    bypass->setValue(0.0f);
    for (int b = 0; b < blocks_of_release; ++b) {
      render_block(*plugin, block);
    }
    const auto after = render_block(*plugin, block);
    EXPECT_EQ(std::max(after.getMagnitude(0, 0, block), after.getMagnitude(1, 0, block)), 0.0f);
  }
}

TEST_P(SynthFollowsHost, ANoteHeldThroughABypassSoundsAfterIt) {
  auto plugin = load();
  ASSERT_NE(plugin, nullptr);
  auto *bypass = plugin->getBypassParameter();
  ASSERT_NE(bypass, nullptr);
  render_block(*plugin, 512, note_on_at_start(60));
  bypass->setValue(1.0f);
  EXPECT_EQ(render_block(*plugin, 4800).getMagnitude(0, 4800), 0.0f);
  bypass->setValue(0.0f);
  EXPECT_GT(render_block(*plugin, 4800).getMagnitude(0, 4800), 0.05f);
}

INSTANTIATE_TEST_SUITE_P(
    BuiltBundles, SynthFollowsHost,
    ::testing::ValuesIn(built_bundles_where([](const auto &s) { return s.voices > 0; })),
    [](const auto &info) { return test_name(info.param); });

} // namespace
} // namespace movena::builtin::testing
