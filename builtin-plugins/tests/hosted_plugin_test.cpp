// The built plug-ins loaded through JUCE's VST3 hosting, as a host sees them: buses, parameters,
// state, and for the synthesiser MIDI, its voices and Panic.
#include "captured_output.h"
#include "contract_cases.h"
#include "dsp_harness.h"
#include "hosted_bundle_test.h"
#include "hosted_plugin.h"
#include "recording_ui.h"
#include "support/bounded_wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <thread>

namespace movena::builtin::testing {
namespace {

// The controls the host should see: the DSP's own, inside the voice wrapper for a synthesiser.
std::vector<RecordedControl> host_controls(const PluginSettings &settings) {
  // Finds the contract row for this bundle's folder, builds its DSP and records its controls. When
  // no row matches it returns an empty list, which the tests that need controls catch with an
  // assertion.
  for (const auto &row : contract_cases()) {
    if (row.folder != settings.folder) {
      continue;
    }
    auto dsp = row.make();
    RecordingUI ui;
    dsp->buildUserInterface(&ui);
    auto controls = ui.controls;
    // For a synthesiser, every DSP path is moved under "/Polyphonic/Voices", and a Panic toggle is
    // inserted before them.
    if (settings.voices > 0) {
      for (auto &control : controls) {
        control.path = "/Polyphonic/Voices" + control.path;
      }
      controls.insert(
          controls.begin(), {"/Polyphonic/Voices/Panic", "Panic", true, nullptr, 0, 0, 1});
    }
    return controls;
  }
  return {};
}

// The largest absolute sample over every channel; it is 0 only for an all-zero buffer.
float peak(const juce::AudioBuffer<float> &buffer) {
  float p = 0;
  for (int c = 0; c < buffer.getNumChannels(); ++c) {
    p = std::max(p, buffer.getMagnitude(c, 0, buffer.getNumSamples()));
  }
  return p;
}

class HostedPluginTest : public HostedBundleTest {
protected:
  void SetUp() override {
    plugin_ = load_plugin(GetParam());
    ASSERT_NE(plugin_, nullptr);
  }

  // The buffer has enough channels for both sides and is cleared first. Inputs are therefore
  // silent, and any sound comes from MIDI or the plug-in's own state.
  juce::AudioBuffer<float> process(int frames, juce::MidiBuffer midi = {}) {
    juce::AudioBuffer<float> buffer(
        std::max(plugin_->getTotalNumInputChannels(), plugin_->getTotalNumOutputChannels()),
        frames);
    buffer.clear();
    plugin_->processBlock(buffer, midi);
    return buffer;
  }

  std::unique_ptr<juce::AudioPluginInstance> plugin_;
};

class HostedPlugin : public HostedPluginTest {};

TEST_P(HostedPlugin, HasTheDspsBusesAndNoEditorLatencyOrTail) {
  const auto &settings = GetParam();
  // A bundle without inputs must have no input bus at all.
  EXPECT_EQ(plugin_->getBusCount(true), settings.inputs > 0 ? 1 : 0);
  if (settings.inputs > 0) {
    EXPECT_EQ(plugin_->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(plugin_->getBus(true, 0)->getDefaultLayout().size(), settings.inputs);
  }
  ASSERT_EQ(plugin_->getBusCount(false), 1);
  EXPECT_EQ(plugin_->getBus(false, 0)->getName(), "Output");
  EXPECT_EQ(plugin_->getBus(false, 0)->getDefaultLayout().size(), settings.outputs);
  EXPECT_EQ(plugin_->acceptsMidi(), settings.midi_input);
  EXPECT_FALSE(plugin_->producesMidi());
  EXPECT_FALSE(plugin_->hasEditor());
  EXPECT_EQ(plugin_->getLatencySamples(), 0);
  EXPECT_EQ(plugin_->getTailLengthSeconds(), 0.0);
}

// A disabled set becomes "none", so a missing bus matches the table's none entry. Otherwise the
// text adds the speaker arrangement, so sets with the same channel count but different speakers
// differ.
std::string describe(const juce::AudioChannelSet &set) {
  return set.isDisabled()
             ? "none"
             : (set.getDescription() + " (" + set.getSpeakerArrangementAsString() + ")")
                   .toStdString();
}

// The arrangement a host reads from each bus before it asks for one; "none" where there is no bus.
struct DefaultBuses {
  std::string_view folder;
  juce::AudioChannelSet input;
  juce::AudioChannelSet output;
};

// Holds one row per built bundle folder. The lookup asserts that a row exists, so every built
// bundle needs a row here.
const std::vector<DefaultBuses> &default_buses() {
  const auto none = juce::AudioChannelSet::disabled();
  const auto mono = juce::AudioChannelSet::mono();
  const auto stereo = juce::AudioChannelSet::stereo();
  static const std::vector<DefaultBuses> table = {
      {"stack_synth", none, stereo},
      {"hall_reverb", stereo, stereo},
      {"brickwall_limiter", stereo, stereo},
      {"treble_cut", stereo, stereo},
      {"bass_cut", stereo, stereo},
      {"noise_gate", stereo, stereo},
      {"overdrive", mono, mono},
      {"glide_delay", stereo, stereo},
      {"noise_source", none, stereo},
      {"band_equalizer", stereo, stereo},
  };
  return table;
}

TEST_P(HostedPlugin, BusesStartAsMonoOrStereo) {
  const auto &table = default_buses();
  const auto row = std::find_if(
      table.begin(), table.end(), [&](const auto &r) { return r.folder == GetParam().folder; });
  ASSERT_NE(row, table.end());
  // A disabled expectation means getBus must return null for that side.
  for (const auto &[is_input, expected] : {std::pair{true, row->input}, {false, row->output}}) {
    auto *bus = plugin_->getBus(is_input, 0);
    const auto name = is_input ? "input" : "output";
    if (expected.isDisabled()) {
      EXPECT_EQ(bus, nullptr) << name;
      continue;
    }
    ASSERT_NE(bus, nullptr) << name;
    // Both the default and the current layout must match, since a host reads the bus before it
    // asks for any layout.
    EXPECT_EQ(describe(bus->getDefaultLayout()), describe(expected)) << name;
    EXPECT_EQ(describe(bus->getCurrentLayout()), describe(expected)) << name;
  }
}

TEST_P(HostedPlugin, PublishesEveryControlUnderItsPath) {
  const auto expected = host_controls(GetParam());
  ASSERT_FALSE(expected.empty());
  for (const auto &control : expected) {
    auto *p = parameter(*plugin_, control.path);
    ASSERT_NE(p, nullptr) << control.path;
    EXPECT_EQ(p->getName(100), juce::String(control.label)) << control.path;
    // The host's default value is normalised to [0, 1] and, mapped back linearly, must give the
    // control's init. For example, min 0, max 100 and init 25 need a default of 0.25.
    EXPECT_NEAR(
        control.min + p->getDefaultValue() * (control.max - control.min), control.init,
        restored_tolerance * std::max(1.0f, std::abs(control.init)))
        << control.path;
    // Only ranged controls are checked here: the text shown for normalised 0 and 1 must parse to
    // min and max within 0.01.
    if (!control.toggle) {
      EXPECT_NEAR(p->getText(0.0f, 100).getFloatValue(), control.min, 0.01) << control.path;
      EXPECT_NEAR(p->getText(1.0f, 100).getFloatValue(), control.max, 0.01) << control.path;
    }
  }
  std::vector<std::string> paths;
  for (const auto &control : expected) {
    paths.push_back(control.path);
  }
  // The saved state lists paths in sorted order, so the expected paths are sorted before the
  // comparison.
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> saved;
  for (const auto &[path, value] : control_values(*plugin_)) {
    saved.push_back(path);
  }
  EXPECT_EQ(saved, paths);
}

TEST_P(HostedPlugin, StateRoundTripsIntoAnotherInstance) {
  // Each ranged control gets a different normalised value (0.15, 0.2, 0.25, and so on), so a
  // swapped or lost value shows up; toggles stay at 0.
  float value = 0.1f;
  for (const auto &control : host_controls(GetParam())) {
    parameter(*plugin_, control.path)->setValue(control.toggle ? 0.0f : (value += 0.05f));
  }
  // One block lets the plug-in take up the host values before its state is read.
  process(64);
  const auto saved = control_values(*plugin_);
  juce::MemoryBlock state;
  plugin_->getStateInformation(state);

  auto other = load_plugin(GetParam());
  ASSERT_NE(other, nullptr);
  // A fresh instance must differ from the saved values, or the round trip would prove nothing.
  ASSERT_NE(control_values(*other), saved);
  other->setStateInformation(state.getData(), int(state.getSize()));
  expect_same_controls(control_values(*other), saved);
}

TEST_P(HostedPlugin, RestoringReportsUnknownPathsAndAppliesTheRest) {
  const auto controls = host_controls(GetParam());
  const auto found =
      std::find_if(controls.begin(), controls.end(), [](const auto &c) { return !c.toggle; });
  ASSERT_NE(found, controls.end());
  const auto &ranged = *found;
  // The midpoint of the first ranged control's range.
  const float value = ranged.min + 0.5f * (ranged.max - ranged.min);

  // Captures output while restoring. The unknown path must be reported as an error, and the known
  // one must still be applied.
  CapturedOutput errors(2);
  restore(*plugin_, {{"/No Such/Control", 1.0f}, {ranged.path, value}});
  EXPECT_NE(
      errors.text().find("ERROR : setParamValue '/No Such/Control' not found\n"),
      std::string::npos);
  EXPECT_NEAR(
      value_of(control_values(*plugin_), ranged.path), value,
      restored_tolerance * std::max(1.0f, std::abs(value)));
}

TEST_P(HostedPlugin, RestoredValuesStayInsideTheirRanges) {
  const auto controls = host_controls(GetParam());
  ASSERT_FALSE(controls.empty());
  ControlValues state;
  ControlValues expected;
  for (size_t i = 0; i < controls.size(); ++i) {
    const auto &c = controls[i];
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Controls take turns by index. NaN must fall back to init, 100 above max must clamp to max,
    // and 100 below min must clamp to min.
    const float restored[] = {nan, c.max + 100.0f, c.min - 100.0f};
    const float accepted[] = {c.init, c.max, c.min};
    state.emplace_back(c.path, restored[i % 3]);
    expected.emplace_back(c.path, accepted[i % 3]);
  }
  // Sorted, because the plug-in's state comes back sorted by path.
  std::sort(expected.begin(), expected.end());
  restore(*plugin_, state);
  expect_same_controls(control_values(*plugin_), expected);
}

// Every ranged control at the end of its range away from its initial value, the toggles (Panic
// among them) as they start; sorted.
ControlValues moved_controls(const PluginSettings &settings) {
  // A ranged control goes to max unless init already is max, in which case it goes to min, so
  // every ranged value moves away from its start.
  ControlValues moved;
  for (const auto &c : host_controls(settings)) {
    moved.emplace_back(c.path, c.toggle ? c.init : (c.init == c.max ? c.min : c.max));
  }
  std::sort(moved.begin(), moved.end());
  return moved;
}

TEST_P(HostedPlugin, ControlsMovedAwayAndBackGetTheirInitialValuesAgain) {
  // One block with each control at the other end of its range, one back at its initial value.
  const auto initial = control_values(*plugin_);
  for (const auto &control : host_controls(GetParam())) {
    auto *p = parameter(*plugin_, control.path);
    ASSERT_NE(p, nullptr) << control.path;
    // Starting from the normalised value, the control goes to the far end (1 when below 0.5, else
    // 0) for one block, then returns for another block.
    const float start = p->getValue();
    p->setValue(start < 0.5f ? 1.0f : 0.0f);
    process(64);
    p->setValue(start);
    process(64);
  }
  // Once every control is back, the state must match the one read before, within
  // restored_tolerance.
  expect_same_controls(control_values(*plugin_), initial);
}

TEST_P(HostedPlugin, InstancesComeAndGoWhileOthersRun) {
  // Every instance's 40 ms timer walks the controls of all instances in the process, on the
  // plug-in's message thread, while the host creates and deletes instances on its own thread.
  // Each instance keeps its own state through that, whichever others come and go.
  const auto initial = control_values(*plugin_);
  const auto moved = moved_controls(GetParam());
  // The two states must differ, so a value that leaks from one instance into another shows up.
  ASSERT_NE(moved, initial);
  struct Live {
    std::unique_ptr<juce::AudioPluginInstance> instance;
    // Points at moved or initial, both of which outlive every instance.
    const ControlValues *state;
  };
  std::vector<Live> instances;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    // Even rounds restore the moved state and odd rounds the initial one, so neighbouring
    // instances hold different values.
    instances.push_back({load_plugin(GetParam()), round % 2 == 0 ? &moved : &initial});
    ASSERT_NE(instances.back().instance, nullptr);
    restore(*instances.back().instance, *instances.back().state);
    // Sleeps of 0, 7, 14 and 21 ms in turn vary how far the timers have run when each check
    // happens.
    std::this_thread::sleep_for(std::chrono::milliseconds(7 * (round % 4)));
    for (const auto &live : instances) {
      expect_same_controls(control_values(*live.instance), *live.state);
    }
    // Drops the oldest instance, so at most three are alive after each round, and creation and
    // deletion interleave.
    if (instances.size() > 3) {
      instances.erase(instances.begin());
    }
  }
  // Two more timer periods over the instances that are left.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const auto &live : instances) {
    expect_same_controls(control_values(*live.instance), *live.state);
  }
  // plugin_ was never changed in this test, so it must still hold its initial values.
  expect_same_controls(control_values(*plugin_), initial);
}

INSTANTIATE_TEST_SUITE_P(
    BuiltBundles, HostedPlugin, ::testing::ValuesIn(built_bundles()),
    [](const auto &info) { return test_name(info.param); });

// A stereo effect under the layouts a host may ask for instead of its default stereo pair.
class HostedLayouts : public HostedPluginTest {
protected:
  // Processes `frames` of test_signal on channels 0 and 1 (channel 1 silent when `right` is
  // false) through the plug-in's current layout.
  juce::AudioBuffer<float> process_signal(int frames, bool right = true) {
    // There are always two channels, and each call restarts test_signal at position 0, so calls
    // with the same flag feed identical input.
    juce::AudioBuffer<float> buffer(2, frames);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < frames; ++i) {
        buffer.setSample(c, i, c == 0 || right ? test_signal(c, i) : 0.0f);
      }
    }
    juce::MidiBuffer midi;
    plugin_->processBlock(buffer, midi);
    return buffer;
  }
};

// Compares bit patterns with memcmp, so -0 differs from 0, and any difference in channel count or
// length fails.
bool same_samples(const juce::AudioBuffer<float> &a, const juce::AudioBuffer<float> &b) {
  if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples()) {
    return false;
  }
  for (int c = 0; c < a.getNumChannels(); ++c) {
    if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c), sizeof(float) * a.getNumSamples()) !=
        0) {
      return false;
    }
  }
  return true;
}

TEST_P(HostedLayouts, AcceptsAndProcessesOtherTwoChannelLayouts) {
  constexpr int frames = 4096;
  // The default stereo output of a freshly loaded instance.
  const auto both = process_signal(frames);
  // A new instance, so the left-only run starts from a clear state rather than the tail of the
  // first run.
  plugin_ = load_plugin(GetParam());
  const auto left_only = process_signal(frames, false);
  // The right output must carry sound from the left input alone, or the mono-to-stereo case could
  // not be told apart from silence.
  ASSERT_GT(left_only.getMagnitude(1, 0, frames), 0.0f);

  struct Case {
    const char *name;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    // Refers to the buffers above, which live until the loop ends.
    const juce::AudioBuffer<float> &expected;
  };
  const auto stereo = juce::AudioChannelSet::stereo();
  // Two channels without a stereo meaning, as a VST3 host sees JUCE's discrete pair (what the
  // bundles reported before they started as stereo).
  juce::AudioChannelSet discrete;
  // Two channels whose speakers do not form a stereo pair.
  discrete.addChannel(juce::AudioChannelSet::centre);
  discrete.addChannel(juce::AudioChannelSet::bottomFrontLeft);
  // The discrete pair and stereo must both reproduce the default stereo output. Mono in and stereo
  // out reads only channel 0, so it must match the left-only run.
  const Case cases[] = {
      {"discrete", discrete, discrete, both},
      {"mono to stereo", juce::AudioChannelSet::mono(), stereo, left_only},
      {"stereo", stereo, stereo, both},
  };
  for (const auto &c : cases) {
    plugin_ = load_plugin(GetParam());
    // Resources are released before the layout changes, and the plug-in is prepared again
    // afterwards.
    plugin_->releaseResources();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(c.input);
    layout.outputBuses.add(c.output);
    // The layout must be accepted, or that case stops here.
    ASSERT_TRUE(plugin_->setBusesLayout(layout)) << c.name;
    plugin_->prepareToPlay(48000, 8192);
    EXPECT_EQ(describe(plugin_->getChannelLayoutOfBus(true, 0)), describe(c.input)) << c.name;
    EXPECT_EQ(describe(plugin_->getChannelLayoutOfBus(false, 0)), describe(c.output)) << c.name;
    EXPECT_TRUE(same_samples(process_signal(frames), c.expected)) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    BuiltBundles, HostedLayouts, ::testing::ValuesIn(built_bundles_where([](const auto &s) {
      // Only the reverb runs these layout cases.
      return s.folder == "hall_reverb";
    })),
    [](const auto &info) { return test_name(info.param); });

// The synthesiser: 16 voices played from the host's MIDI.
class HostedSynth : public HostedPluginTest {
protected:
  static juce::MidiBuffer note_on(int note) {
    juce::MidiBuffer midi;
    // A note-on on MIDI channel 1 at velocity 100, placed at the block's first sample.
    midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
    return midi;
  }

  // Processes blocks until one is silent, for at most two seconds (the plug-in's 40 ms timer
  // carries grouped controls to the voices).
  ::testing::AssertionResult becomes_silent() {
    // Each try processes 512 samples and checks for exact silence; a 5 ms sleep is passed as the
    // pause between tries.
    return test::wait_until(
        [&] { return peak(process(512)) == 0.0f; }, std::chrono::seconds(2),
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  }
};

TEST_P(HostedSynth, StartsWithSixteenVoices) {
  // Capturing starts before the new instance loads, so its startup message is in the captured
  // text.
  CapturedOutput output(1);
  auto another = load_plugin(GetParam());
  ASSERT_NE(another, nullptr);
  EXPECT_NE(output.text().find("Started with 16 voices"), std::string::npos);
}

TEST_P(HostedSynth, PlaysMidiNotesAndPanicSilencesEveryVoice) {
  // Before any note the output must be exactly silent.
  EXPECT_EQ(peak(process(512)), 0.0f);
  juce::MidiBuffer chord;
  for (int note : {48, 52, 55, 60, 64, 67, 72, 76}) {
    chord.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
  }
  // The whole chord goes in one block; the following 4096-sample block must peak above 0.05.
  process(512, chord);
  EXPECT_GT(peak(process(4096)), 0.05f);

  auto *panic = parameter(*plugin_, "/Polyphonic/Voices/Panic");
  ASSERT_NE(panic, nullptr);
  // Normalised 1 presses Panic. The voices take it up through the timer, so the test waits up to
  // two seconds for silence.
  panic->setValue(1.0f);
  EXPECT_TRUE(becomes_silent());
}

TEST_P(HostedSynth, ComputesBlocksLongerThanTheVoiceBuffers) {
  // A new instance prepared for 20000-sample blocks, so one block of that size is allowed.
  plugin_ = load_plugin(GetParam(), 48000, 20000);
  const auto block = process(20000, note_on(60));
  for (int c = 0; c < block.getNumChannels(); ++c) {
    // The last 3616 samples, from sample 16384 on, must sound on every channel, so the note still
    // plays at the end of the long block.
    EXPECT_GT(block.getMagnitude(c, 16384, 20000 - 16384), 0.05f) << "channel " << c;
  }
}

TEST_P(HostedSynth, AnEmptyBlockKeepsReleasingVoices) {
  auto *release = parameter(*plugin_, "/Polyphonic/Voices/Synth/Envelope/Release");
  ASSERT_NE(release, nullptr);
  // Normalised 1 sets Release to the top of its range.
  release->setValue(1.0f);
  juce::MidiBuffer off;
  off.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
  // The 4 s release reaches the voices at the next block: 0.6 s after the note-off the note still
  // rings (the default release of 0.4 s would have ended it).
  process(512, note_on(60));
  // The note is held for a further 0.1 s.
  process(4800);
  process(512, off);
  // Six 4800-sample blocks take the note 0.6 s past its note-off.
  for (int i = 0; i < 6; ++i) {
    process(4800);
  }
  ASSERT_GT(peak(process(512)), 1e-3f);
  for (int i = 0; i < 10; ++i) {
    process(4800); // a second: longer than the wrapper's release estimate, shorter than the release
    // The sleeps give the message thread's timer time to run between blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A zero-length block must not end the releasing voices; the next block must still sound.
  process(0);
  EXPECT_GT(peak(process(512)), 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(
    BuiltBundles, HostedSynth,
    ::testing::ValuesIn(built_bundles_where([](const auto &s) { return s.voices > 0; })),
    [](const auto &info) { return test_name(info.param); });

} // namespace
} // namespace movena::builtin::testing
