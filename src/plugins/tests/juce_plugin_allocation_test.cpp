// A block through a JucePlugin allocates no more than the same block given to its instance
// directly.
#include "juce_processing_rig.h"
#include "support/allocation_counter.h"
#include "support/without_display.h"

#include <gtest/gtest.h>

#include <functional>

namespace movena::plugins {
namespace {

using testing::JuceHostRig;
using testing::JuceProcessingRig;

constexpr std::uint32_t frames = 256;
constexpr int counted_blocks = 16;

long allocations_in_blocks(const std::function<void()> &block) {
  block(); // the first block may set things up
  const long before = test::allocations_on_this_thread();
  for (int i = 0; i < counted_blocks; ++i)
    block();
  return test::allocations_on_this_thread() - before;
}

TEST(JucePluginAllocation, BlockAllocatesNoMoreThanTheDirectCall) {
  JuceHostRig host;
  struct Case {
    const char *name;
    juce::PluginDescription description;
  };
  const Case cases[] = {
      {"amp_stereo", host.find("LADSPA", "/usr/lib/ladspa/amp.so", 1)},
#ifdef MOVENA_TREBLE_CUT_MODULE
      {"Treble Cut", host.find("VST3", testing::bundle_of(MOVENA_TREBLE_CUT_MODULE))},
#endif
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.name);
    JuceProcessingRig rig{host, row.description, frames};
    // Every block moves a parameter, so changes are pushed into the instance too.
    auto &param = *rig.plugin().juce_param_bindings().at(0).param;
    int block = 0;
    const long ours = allocations_in_blocks([&] {
      param.setBaseValue((++block % 2) == 0 ? 0.25f : 0.75f);
      rig.process_through_plugin();
    });
    const long direct = allocations_in_blocks([&] { rig.process_directly(); });
    EXPECT_LE(ours, direct);
  }
}

} // namespace
} // namespace movena::plugins
