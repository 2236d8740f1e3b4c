#pragma once
// A test run once per built bundle, with JUCE's message system up for the whole suite, as a host
// has it while it loads plug-ins.
#include "built_bundles.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace movena::builtin::testing {

class HostedBundleTest : public ::testing::TestWithParam<PluginSettings> {
protected:
  static void SetUpTestSuite() { juce_ = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
  static void TearDownTestSuite() { juce_.reset(); }

private:
  static inline std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce_;
};

} // namespace movena::builtin::testing
