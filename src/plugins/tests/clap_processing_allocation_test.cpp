// Blocks processed through the proxy, with their buffers and events, allocate nothing.
#include "plugins/clap_audio_buffers.h"
#include "plugins/clap_event_list.h"
#include "plugins/clap_param_value_event.h"
#include "plugins/clap_port_plan.h"
#include "plugins/clap_thread_flags.h"

#include "clap_fixtures.h"
#include "clap_session.h"
#include "support/allocation_counter.h"

#include <gtest/gtest.h>

#include <thread>

namespace movena::plugins {
namespace {

// Runs a bundled pass-through fixture and the system ZamCompX2 through the proxy directly, without
// a `ClapPlugin`.
TEST(ClapProcessingAllocation, SteadyStateBlocksAllocateNothing) {
  set_main_thread_flag(true);
  for (const auto &file :
       {testing::clap_fixture("pass_through"),
        testing::system_clap_directory().getChildFile("ZamCompX2.clap")}) {
    SCOPED_TRACE(file.getFileName().toStdString());
    ClapHostBase host;
    testing::ClapSession session{file.getFullPathName().toStdString(), host};
    auto *proxy = session.proxy();
    ASSERT_NE(proxy, nullptr);
    const auto ports = plan_clap_ports(*proxy);
    ASSERT_TRUE(ports.has_value());
    // Buffers come from the port plan and hold 256 frames per port.
    ClapAudioBuffers buffers{*ports, 256};
    ClapEventList events_in;
    ClapEventList events_out;
    ASSERT_TRUE(proxy->activate(48000.0, 1, 256));

    // Stays -1 if the audio thread's assertion returns early, so the final check fails instead of
    // passing by default.
    long allocations = -1;
    int failed_blocks = 0;
    // The temporary thread is joined before `deactivate`; start and stop happen on the audio
    // thread, activate and deactivate on the main thread.
    std::jthread{[&] {
      set_audio_thread_flag(true);
      ASSERT_TRUE(proxy->start_processing());
      const auto run_block = [&](std::int64_t block) {
        events_in.clear();
        events_out.clear();
        // Alternates 0.2 and 0.8 so every block carries a real value change, and the event is
        // built inside the measured blocks.
        const auto change = clap_param_value_event(0, block % 2 == 0 ? 0.2 : 0.8);
        events_in.push(change.header);
        for (std::size_t port = 0; port < buffers.inputs().size(); ++port) {
          buffers.clear_input(port, 256);
        }
        const auto process =
            buffers.block(256, block * 256, events_in.input_events(), events_out.output_events());
        failed_blocks += proxy->process(process) == CLAP_PROCESS_ERROR ? 1 : 0;
      };
      // Four warm-up blocks are left out of the count.
      for (std::int64_t block = 0; block < 4; ++block) {
        run_block(block); // the plug-in's own first-block work
      }
      // Only blocks 4 to 19, sixteen in all, are counted, and only on this thread.
      const long before = test::allocations_on_this_thread();
      for (std::int64_t block = 4; block < 20; ++block) {
        run_block(block);
      }
      allocations = test::allocations_on_this_thread() - before;
      proxy->stop_processing();
    }};
    proxy->deactivate();
    EXPECT_EQ(failed_blocks, 0);
    EXPECT_EQ(allocations, 0);
  }
  set_main_thread_flag(false);
}

} // namespace
} // namespace movena::plugins
