// Values a host gives the built plug-ins' parameters through JUCE's VST3 hosting, read back from
// the plug-in's own state and output: what a non-finite or out-of-range value does, and the
// defaults the parameters report.
#include "dsp_harness.h"
#include "hosted_bundle_test.h"
#include "hosted_plugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace movena::builtin::testing {
namespace {

constexpr double host_rate = 48000;
constexpr int host_block = 4096;

class HostValues : public HostedBundleTest {
protected:
  void SetUp() override {
    plugin_ = load_plugin(GetParam(), host_rate, host_block);
    ASSERT_NE(plugin_, nullptr);
  }

  // One block of test_signal on the plug-in's inputs; true when every output sample is finite.
  bool process_block_is_finite() {
    const int inputs = plugin_->getTotalNumInputChannels();
    juce::AudioBuffer<float> buffer(
        std::max(inputs, plugin_->getTotalNumOutputChannels()), host_block);
    for (int c = 0; c < buffer.getNumChannels(); ++c) {
      for (int i = 0; i < host_block; ++i) {
        buffer.setSample(c, i, c < inputs ? test_signal(c, position_ + i) : 0.0f);
      }
    }
    position_ += host_block;
    juce::MidiBuffer midi;
    plugin_->processBlock(buffer, midi);
    for (int c = 0; c < buffer.getNumChannels(); ++c) {
      const float *samples = buffer.getReadPointer(c);
      if (!std::all_of(samples, samples + host_block, [](float s) { return std::isfinite(s); })) {
        return false;
      }
    }
    return true;
  }

  // The plug-in's own value of the control at `path` once the host set `value` and a block ran.
  float after_host_value(const std::string &path, float value) {
    parameter(*plugin_, path)->setValue(value);
    process_block_is_finite();
    return value_of(control_values(*plugin_), path);
  }

  std::vector<std::string> control_paths() {
    std::vector<std::string> paths;
    for (const auto &control : control_values(*plugin_)) {
      paths.push_back(control.first);
    }
    return paths;
  }

  std::unique_ptr<juce::AudioPluginInstance> plugin_;
  std::int64_t position_ = 0;
};

class HostValuesOfEffects : public HostValues {};

TEST_P(HostValuesOfEffects, ANonFiniteValueLeavesTheControlAndTheOutputAsTheyWere) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float infinity = std::numeric_limits<float>::infinity();
  const int blocks_per_second = int(std::ceil(host_rate / host_block));
  for (const auto &path : control_paths()) {
    ASSERT_NE(parameter(*plugin_, path), nullptr) << path;
    const float good = after_host_value(path, 0.3f);
    // JUCE's edit controller clamps an infinity onto an end of the range before the plug-in sees
    // it; NaN passes its clamp.
    const std::pair<float, bool> cases[] = {{nan, true}, {infinity, false}, {-infinity, false}};
    for (const auto &[bad, reaches_the_plugin] : cases) {
      SCOPED_TRACE(path + " given " + std::to_string(bad));
      const float value = after_host_value(path, bad);
      if (reaches_the_plugin) {
        EXPECT_EQ(value, good);
      }
      // A good value again, then the output is finite within a second.
      after_host_value(path, 0.3f);
      bool finite = false;
      for (int b = 0; b < blocks_per_second; ++b) {
        finite = process_block_is_finite();
      }
      EXPECT_TRUE(finite);
    }
  }
}

TEST_P(HostValuesOfEffects, AValueOutsideZeroToOneIsClamped) {
  struct Case {
    float given;
    float clamped;
  };
  const Case cases[] = {{1.5f, 1.0f}, {1.0f + 1e-6f, 1.0f}, {-0.5f, 0.0f}, {-1e-6f, 0.0f}};
  for (const auto &path : control_paths()) {
    for (const auto &c : cases) {
      SCOPED_TRACE(path + " given " + std::to_string(c.given));
      const float expected = after_host_value(path, c.clamped);
      after_host_value(path, 0.5f);
      EXPECT_EQ(after_host_value(path, c.given), expected);
      EXPECT_TRUE(process_block_is_finite());
    }
  }
}

class HostDefaults : public HostValues {};

// A host shows a parameter as changed when its value differs from its default, and resets it by
// setting the default.
TEST_P(HostDefaults, EveryParameterStartsAtItsDefaultAndResetsToTheControlsDefault) {
  const auto initial = control_values(*plugin_);
  auto expect_values_at_defaults = [&](juce::AudioPluginInstance &plugin) {
    for (const auto &control : initial) {
      const auto *p = parameter(plugin, control.first);
      ASSERT_NE(p, nullptr) << control.first;
      EXPECT_EQ(p->getValue(), p->getDefaultValue()) << control.first;
    }
  };
  expect_values_at_defaults(*plugin_);

  for (const auto &path : control_paths()) {
    SCOPED_TRACE(path);
    const float default_value = parameter(*plugin_, path)->getDefaultValue();
    after_host_value(path, default_value < 0.5f ? 1.0f : 0.0f);
    after_host_value(path, default_value);
  }
  expect_same_controls(control_values(*plugin_), initial);

  // A second instance, prepared again at another rate.
  auto other = load_plugin(GetParam(), host_rate, host_block);
  ASSERT_NE(other, nullptr);
  other->releaseResources();
  other->prepareToPlay(44100, host_block);
  expect_values_at_defaults(*other);
}

INSTANTIATE_TEST_SUITE_P(
    BuiltBundles, HostDefaults, ::testing::ValuesIn(built_bundles()),
    [](const auto &info) { return test_name(info.param); });

INSTANTIATE_TEST_SUITE_P(
    BuiltBundles, HostValuesOfEffects,
    ::testing::ValuesIn(built_bundles_where([](const auto &s) { return s.voices == 0; })),
    [](const auto &info) { return test_name(info.param); });

} // namespace
} // namespace movena::builtin::testing
