// Steady-state blocks of a hosted CLAP plug-in, with parameter changes, allocate nothing.
#include <QCoreApplication>

#include "plugins/clap_plugin.h"
#include "plugins/clap_plugin_id_hash.h"
#include "plugins/clap_plugin_proxy.h"
#include "plugins/clap_thread_flags.h"

#include "clap_fixtures.h"
#include "support/allocation_counter.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <thread>

namespace movena::plugins {
namespace {

// The block length also sets the automation period: the provider below flips its value at each
// block boundary.
constexpr std::uint32_t block_length = 256;

TEST(ClapPluginAllocation, SteadyStateBlocksWithParameterChangesAllocateNothing) {
  int argc = 0;
  QCoreApplication app{argc, nullptr};
  set_main_thread_flag(true);
  // One row is a fixture built with the tests, and the other is a plug-in from the system CLAP
  // directory.
  const struct {
    juce::File file;
    const char *id;
  } plugins[] = {
      {testing::clap_fixture("pass_through"), "org.movena.fixture.pass-through"},
      {testing::system_clap_directory().getChildFile("ZamCompX2.clap"), "com.zamaudio.ZamCompX2"},
  };
  for (const auto &row : plugins) {
    SCOPED_TRACE(row.id);
    dsp::PortRegistry ports;
    dsp::ParameterRegistry params;
    ClapPlugin plugin{ports, params, "hosted"};
    ASSERT_TRUE(plugin.load_plugin(
        row.file.getFullPathName().toStdString(), clap_plugin_id_hash(row.id), true));
    // Every parameter moves every block.
    for (std::size_t index = 2; index < plugin.params().size(); ++index) {
      // The loop starts at index 2, so the first two entries of params() get no automation.
      plugin.params()[index]
          .get_object_as<dsp::ProcessorParameter>()
          ->set_automation_value_provider([](std::uint64_t frame) {
            // Frames 0 to 255 are block 0, which gives 0.8. Frames 256 to 511 are block 1, which
            // gives 0.2. Each block therefore carries a changed value.
            return std::optional{(frame / block_length) % 2 ? 0.2f : 0.8f};
          });
    }
    plugin.prepare_for_processing(nullptr, 48000, block_length);
    auto *input = std::get<dsp::AudioPort *>(plugin.input_ports().front().get_object());

    // Stays at -1, and fails the check, if the thread never reaches its count.
    long allocations = -1;
    // The temporary jthread joins at the end of this statement, so allocations is written before
    // it is checked.
    std::jthread{[&] {
      set_audio_thread_flag(true);
      test::ProcessingContext context;
      const auto run_block = [&](std::uint32_t block) {
        input->buffer()->setSample(0, 0, 0.5f);
        auto time = test::ProcessingContext::block(0, block_length);
        // Both start frames advance, so the provider sees real positions. Block 5 starts at 1280,
        // and (1280 / 256) % 2 is 1, which gives 0.2.
        time.global_start_frame = time.global_start_frame_with_offset = block * block_length;
        plugin.process_block(time, context.transport, context.tempo_map);
      };
      // The first four blocks are not counted.
      for (std::uint32_t block = 0; block < 4; ++block) {
        run_block(block); // starts processing, and the plug-in's own first-block work
      }
      // The counter is per thread, so allocations on the main thread don't enter the difference.
      const long before = test::allocations_on_this_thread();
      for (std::uint32_t block = 4; block < 20; ++block) {
        run_block(block);
      }
      allocations = test::allocations_on_this_thread() - before;
    }};
    EXPECT_EQ(allocations, 0);
    // Processing was started on the audio thread and never stopped, so the proxy still reports it.
    EXPECT_TRUE(plugin.proxy()->processing());
    plugin.release_resources();
  }
  set_main_thread_flag(false);
}

TEST(ClapPluginAllocation, AThreadChecksFirstQuestionOnANewAudioThreadAllocatesNothing) {
  int argc = 0;
  QCoreApplication app{argc, nullptr};
  dsp::PortRegistry ports;
  dsp::ParameterRegistry params;
  ClapPlugin plugin{ports, params, "asked"};
  // The thread-check extension is taken from the host struct that the plug-in would see.
  const auto *host = plugin.clap_host_struct();
  const auto *checks =
      static_cast<const clap_host_thread_check *>(host->get_extension(host, CLAP_EXT_THREAD_CHECK));
  long allocations = -1;
  std::pair<bool, bool> answers;
  // A fresh thread makes these the first thread questions asked on it.
  std::jthread{[&] {
    set_audio_thread_flag(true);
    const long before = test::allocations_on_this_thread();
    answers = {checks->is_main_thread(host), checks->is_audio_thread(host)};
    allocations = test::allocations_on_this_thread() - before;
  }}.join();
  EXPECT_EQ(allocations, 0);
  // The new thread carries only the audio flag, so it is not the main thread.
  EXPECT_EQ(answers, std::pair(false, true));
}

} // namespace
} // namespace movena::plugins
