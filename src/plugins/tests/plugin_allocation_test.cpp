// Prepared plug-ins process blocks without allocating, bypassed or not.
#include "test_plugin.h"

#include "support/allocation_counter.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

namespace movena::plugins {
namespace {

// Passed to prepare_for_processing and used as the length of every block.
constexpr std::uint32_t block_length = 256;

TEST(PluginAllocation, PreparedBlocksAllocateNothing) {
  int argc = 0;
  // QCoreApplication keeps a reference to argc, so argc must outlive app; the zero count goes with
  // a null argv.
  QCoreApplication app(argc, nullptr); // the plug-in's timer needs one
  dsp::PortRegistry ports;
  dsp::ParameterRegistry params;
  // A fresh plug-in is built and prepared for each bypass state, so both paths are measured from a
  // just-prepared plug-in.
  for (const bool bypassed : {false, true}) {
    SCOPED_TRACE(bypassed);
    testing::TestPlugin plugin(ports, params, "test");
    auto &input = plugin.add_stereo_input();
    plugin.add_stereo_output();
    auto &midi_in = plugin.add_input<dsp::MidiPort>("midi in");
    plugin.add_output<dsp::MidiPort>("midi out");
    plugin.add_input<dsp::CVPort>("cv in");
    plugin.add_output<dsp::CVPort>("cv out");
    plugin.add_parameter("p");
    plugin.bypass_parameter().setBaseValue(bypassed ? 1.0f : 0.0f);
    plugin.prepare_for_processing(nullptr, 48000, block_length);
    test::ProcessingContext context;

    // Counted after preparation, so only the 16 blocks count. Each block writes a sample, pushes a
    // note event, stores a pending value for parameter index 2, and processes. Any allocation
    // fails the test.
    const long before = test::allocations_on_this_thread();
    for (std::uint32_t block = 0; block < 16; ++block) {
      input.buffer()->setSample(0, 0, 0.5f);
      midi_in.midi_events().current_events.push_back(
          dsp::MidiEvent{.raw_message = {0x90, 60, 100}, .time = block});
      plugin.store_pending_parameter_value(2, 0.5f, true);
      plugin.process_block(
          test::ProcessingContext::block(0, block_length), context.transport, context.tempo_map);
    }

    EXPECT_EQ(test::allocations_on_this_thread() - before, 0);
    // Bypassed blocks never reach TestPlugin's processing: 0 calls against 16.
    EXPECT_EQ(plugin.process_calls, bypassed ? 0 : 16);
    plugin.release_resources();
  }
}

} // namespace
} // namespace movena::plugins
