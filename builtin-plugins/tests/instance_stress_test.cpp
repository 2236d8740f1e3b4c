// Instances of a built bundle made and destroyed on one thread while other instances process on
// their own threads (notes, chords and parameter changes; released and prepared again at another
// rate and block length, as a host does around an export) and the plug-in's message thread runs
// every instance's 40 ms timer.
#include "hosted_bundle_test.h"
#include "hosted_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

namespace juce {
// JUCE's Linux message loop step, defined in juce_events but declared in no header.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace movena::builtin::testing {
namespace {

constexpr auto stress_time = std::chrono::milliseconds(1200);
constexpr int processing_threads = 2;

// What one processing thread saw, and the value it last gave each parameter (by index).
struct ProcessingOutcome {
  int blocks = 0;
  int non_finite_samples = 0;
  std::vector<std::optional<float>> last_values;
};

juce::AudioBuffer<float> buffer_for(const juce::AudioPluginInstance &plugin, int frames) {
  return juce::AudioBuffer<float>(
      std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()), frames);
}

// The indexes of the host parameters of the plug-in's own controls (the ones its state holds).
std::vector<int> control_parameter_indexes(juce::AudioPluginInstance &plugin) {
  std::vector<int> indexes;
  for (const auto &[path, value] : control_values(plugin)) {
    if (auto *control = parameter(plugin, path)) {
      indexes.push_back(control->getParameterIndex());
    }
  }
  return indexes;
}

// Processes until told to stop; every few blocks a chord or its release, a change of one of the
// `moved` parameters, and now and then a release and a new preparation.
ProcessingOutcome keep_processing(
    juce::AudioPluginInstance &plugin, const std::vector<int> &moved,
    const std::atomic<bool> &stop) {
  const double rates[] = {48000, 44100};
  const int blocks[] = {512, 1024, 64};
  auto buffer = buffer_for(plugin, 1024);
  juce::MidiBuffer midi;
  auto &parameters = plugin.getParameters();
  ProcessingOutcome outcome;
  outcome.last_values.resize(std::size_t(parameters.size()));
  int block = 512;
  for (int i = 0; !stop.load(); ++i) {
    if (i % 40 == 39) {
      plugin.releaseResources();
      block = blocks[(i / 40) % 3];
      plugin.prepareToPlay(rates[(i / 40) % 2], block);
    }
    midi.clear();
    const int root = 48 + i % 24;
    if (i % 6 == 0) {
      for (int note : {root, root + 4, root + 7}) {
        midi.addEvent(juce::MidiMessage::noteOn(1, note, juce::uint8(100)), 0);
      }
    } else if (i % 6 == 3) {
      for (int note : {root - 3, root + 1, root + 4}) {
        midi.addEvent(juce::MidiMessage::noteOff(1, note), block - 1);
      }
    }
    if (!moved.empty()) {
      const int index = moved[std::size_t(i) % moved.size()];
      const float value = float(i % 11) / 10.0f;
      parameters[index]->setValue(value);
      outcome.last_values[std::size_t(index)] = value;
    }
    buffer.setSize(buffer.getNumChannels(), block, false, false, true);
    buffer.clear();
    plugin.processBlock(buffer, midi);
    for (int c = 0; c < buffer.getNumChannels(); ++c) {
      const float *samples = buffer.getReadPointer(c);
      outcome.non_finite_samples += int(std::count_if(
          samples, samples + block, [](float sample) { return !std::isfinite(sample); }));
    }
    ++outcome.blocks;
  }
  return outcome;
}

// Every control whose parameter a processing thread moved holds the value the thread gave it last,
// as an instance given the same values on the host's thread holds it.
void expect_last_values_arrived(
    const PluginSettings &settings, juce::AudioPluginInstance &plugin,
    const std::vector<std::optional<float>> &last_values) {
  auto reference = load_plugin(settings, 48000, 1024);
  ASSERT_NE(reference, nullptr);
  auto &parameters = reference->getParameters();
  for (std::size_t index = 0; index < last_values.size(); ++index) {
    if (last_values[index]) {
      parameters[int(index)]->setValue(*last_values[index]);
    }
  }
  auto buffer = buffer_for(*reference, 1024);
  buffer.clear();
  juce::MidiBuffer midi;
  reference->processBlock(buffer, midi);
  const auto expected = control_values(*reference);
  int compared = 0;
  for (const auto &[path, value] : control_values(plugin)) {
    auto *moved_parameter = parameter(plugin, path);
    ASSERT_NE(moved_parameter, nullptr) << path;
    const auto index = std::size_t(moved_parameter->getParameterIndex());
    if (index >= last_values.size() || !last_values[index]) {
      continue;
    }
    ++compared;
    EXPECT_NEAR(
        value, value_of(expected, path), restored_tolerance * std::max(1.0f, std::abs(value)))
        << path;
  }
  EXPECT_GT(compared, 0) << "controls moved by the processing thread";
}

class InstanceStress : public HostedBundleTest {};

TEST_P(InstanceStress, InstancesComeAndGoWhileOthersProcess) {
  const auto &settings = GetParam();
  std::vector<std::unique_ptr<juce::AudioPluginInstance>> running;
  for (int t = 0; t < processing_threads; ++t) {
    running.push_back(load_plugin(settings, 48000, 1024));
    ASSERT_NE(running.back(), nullptr);
  }
  const auto state = control_values(*running.front());
  const auto moved = control_parameter_indexes(*running.front());
  ASSERT_FALSE(moved.empty());

  std::atomic<bool> stop{false};
  std::atomic<int> finished{0};
  std::vector<ProcessingOutcome> outcomes(running.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < running.size(); ++t) {
    threads.emplace_back([&, t] {
      outcomes[t] = keep_processing(*running[t], moved, stop);
      ++finished;
    });
  }
  // The host's own preparation waits for this thread, the host's message thread.
  auto dispatch_messages = [] {
    while (juce::dispatchNextMessageOnSystemQueue(true)) {
    }
  };
  std::vector<std::unique_ptr<juce::AudioPluginInstance>> coming_and_going;
  int made = 0;
  bool load_failed = false;
  for (const auto end = std::chrono::steady_clock::now() + stress_time;
       std::chrono::steady_clock::now() < end; ++made) {
    coming_and_going.push_back(load_plugin(settings));
    // Failing here would leave the processing threads running.
    if (coming_and_going.back() == nullptr) {
      load_failed = true;
      break;
    }
    restore(*coming_and_going.back(), state);
    expect_same_controls(control_values(*coming_and_going.back()), state);
    if (coming_and_going.size() > 4) {
      coming_and_going.erase(coming_and_going.begin());
    }
    dispatch_messages();
  }
  stop = true;
  while (finished < processing_threads) {
    dispatch_messages();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (auto &thread : threads) {
    thread.join();
  }
  coming_and_going.clear();
  for (std::size_t t = 0; t < running.size(); ++t) {
    SCOPED_TRACE(t);
    expect_last_values_arrived(settings, *running[t], outcomes[t].last_values);
  }
  running.clear();
  EXPECT_FALSE(load_failed);
  EXPECT_GT(made, 4);
  for (std::size_t t = 0; t < outcomes.size(); ++t) {
    SCOPED_TRACE(t);
    EXPECT_GT(outcomes[t].blocks, 40) << "blocks processed, a new preparation among them";
    EXPECT_EQ(outcomes[t].non_finite_samples, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    BuiltBundles, InstanceStress, ::testing::ValuesIn(built_bundles()),
    [](const auto &info) { return test_name(info.param); });

} // namespace
} // namespace movena::builtin::testing
