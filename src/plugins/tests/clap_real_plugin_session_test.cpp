// The host's pieces over the system's real CLAP plug-ins: entry, creation, extensions, ports,
// parameters and processing on an audio thread, without any report.
#include "plugins/clap_audio_buffers.h"
#include "plugins/clap_event_list.h"
#include "plugins/clap_param_value_event.h"
#include "plugins/clap_plugin_proxy.h"
#include "plugins/clap_port_plan.h"
#include "plugins/clap_thread_flags.h"

#include "clap_fixtures.h"
#include "clap_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace movena::plugins {
namespace {

using testing::ClapSession;

// Each name is joined with ".clap" to form a module path in the system CLAP directory, and the
// session test loads each module twice.
const char *const zam_plugins[] = {
    "ZaMaximX2", "ZaMultiComp",  "ZaMultiCompX2", "ZamAutoSat", "ZamComp", "ZamCompX2",
    "ZamDelay",  "ZamDynamicEQ", "ZamEQ2",        "ZamGEQ31",   "ZamGate", "ZamGateX2",
    "ZamGrains", "ZamHeadX2",    "ZamPhono",      "ZamTube",    "ZamVerb",
};

// A host that keeps only log lines at CLAP_LOG_HOST_MISBEHAVING or a later value of that enum, so
// that a test can require an empty list while ignoring the plug-in's ordinary debug, info and
// warning output.
class ReportCountingHost : public ClapHostBase {
public:
  bool has_host_log() const override { return true; }
  void write_host_log(clap_log_severity severity, std::string_view text) const override {
    if (severity >= CLAP_LOG_HOST_MISBEHAVING) {
      reports.emplace_back(text);
    }
  }
  // This is mutable because write_host_log is const but still has to append.
  mutable std::vector<std::string> reports;
};

// A parameter the plug-in takes from the host, with a value other than its current one.
std::optional<std::pair<clap_id, double>> changeable_param(ClapPluginProxy &proxy) {
  // This picks the first parameter, by index, that is writable, has a non-empty range and whose
  // value can be read. Parameters that fail any of these checks are skipped.
  for (uint32_t index = 0; index < proxy.params_count(); ++index) {
    clap_param_info info{};
    double value = 0;
    if (proxy.params_get_info(index, info) && (info.flags & CLAP_PARAM_IS_READONLY) == 0 &&
        info.max_value > info.min_value && proxy.params_get_value(info.id, value)) {
      // The target flips to the other end of the range so that it always differs from the current
      // value. For example, with a range of 0..1, a current value of 1 gives 0 and a current value
      // of 0.3 gives 1.
      const double target = value == info.max_value ? info.min_value : info.max_value;
      return std::pair{info.id, target};
    }
  }
  return std::nullopt;
}

// Marks the test thread as the main thread and turns host misbehaviour into a test failure.
// TearDown restores whatever terminator was set before.
class ClapRealPluginSession : public ::testing::Test {
protected:
  void SetUp() override {
    set_main_thread_flag(true);
    previous_ = set_host_misbehaviour_terminator([] { ADD_FAILURE() << "host misbehaviour"; });
  }
  void TearDown() override {
    set_host_misbehaviour_terminator(previous_);
    set_main_thread_flag(false);
  }
  HostMisbehaviourTerminator previous_ = nullptr;
};

// Each round builds a fresh host and session, so the second round checks that a module loads, runs
// and tears down again after the first session has let it go.
TEST_F(ClapRealPluginSession, EveryZamPluginProcessesAndUnloadsTwice) {
  constexpr uint32_t frames = 256;
  for (const char *name : zam_plugins) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string{name} + " round " + std::to_string(round));
      ReportCountingHost host;
      const auto path = testing::system_clap_directory()
                            .getChildFile(juce::String{name} + ".clap")
                            .getFullPathName()
                            .toStdString();
      ClapSession session{path, host};
      auto *proxy = session.proxy();
      ASSERT_NE(proxy, nullptr);
      ASSERT_TRUE(proxy->can_use_params());
      const auto ports = plan_clap_ports(*proxy);
      ASSERT_TRUE(ports.has_value());
      ASSERT_FALSE(ports->audio_outputs.empty());
      const auto change = changeable_param(*proxy); // ZamAutoSat has none
      // The presence of a changeable parameter must match the expectation that only ZamAutoSat
      // lacks one.
      ASSERT_EQ(change.has_value(), std::string_view{name} != "ZamAutoSat");

      ClapAudioBuffers buffers{*ports, frames};
      ClapEventList events_in;
      ClapEventList events_out;
      // Activates at 48000 Hz with a minimum of 1 frame and a maximum of `frames`, so every block
      // below fits the maximum.
      ASSERT_TRUE(proxy->activate(48000.0, 1, frames));
      int failed_blocks = 0;
      // The temporary jthread joins at the end of this statement, so failed_blocks and the proxy
      // are read below only after the audio thread has finished its start, 100 process calls and
      // stop.
      std::jthread{[&] {
        set_audio_thread_flag(true);
        if (!proxy->start_processing()) {
          // -1 marks a failed start_processing, which is kept apart from a count of failed blocks.
          failed_blocks = -1;
          return;
        }
        for (int block = 0; block < 100; ++block) {
          events_in.clear();
          events_out.clear();
          // The change goes in only as an event in block 50. The value read after deactivation
          // then shows whether the plug-in applied it.
          if (block == 50 && change) {
            const auto event = clap_param_value_event(change->first, change->second);
            events_in.push(event.header);
          }
          // Every input port is cleared first. Then, if there is any input, channel 0 of port 0
          // gets a 0.5-amplitude sine and is marked filled.
          for (std::size_t port = 0; port < buffers.inputs().size(); ++port) {
            buffers.clear_input(port, frames);
          }
          if (!buffers.inputs().empty()) {
            for (uint32_t i = 0; i < frames; ++i) {
              buffers.input_channel(0, 0)[i] = 0.5f * std::sin(0.05f * static_cast<float>(i));
            }
            buffers.mark_input_filled(0);
          }
          // The steady time advances by one block per call; for example, block 50 starts at 50 ×
          // 256 = 12800.
          const auto process = buffers.block(
              frames, block * frames, events_in.input_events(), events_out.output_events());
          if (proxy->process(process) == CLAP_PROCESS_ERROR) {
            ++failed_blocks;
          }
        }
        proxy->stop_processing();
      }};
      EXPECT_EQ(failed_blocks, 0);
      // Deactivation happens on the main thread, after processing has stopped and the thread has
      // joined.
      proxy->deactivate();
      double value = 0;
      if (change) {
        ASSERT_TRUE(proxy->params_get_value(change->first, value));
        EXPECT_NEAR(value, change->second, 1e-6) << "the change went in as an event";
      }
      // gtest streams the message only when the check fails, so front() is reached only when the
      // list has at least one report.
      EXPECT_TRUE(host.reports.empty()) << host.reports.front();
    }
  }
}

// ZamComp's port plan must show a main input named "Audio Input", a second input named "Sidechain
// Input", an unset port type and no note inputs.
TEST_F(ClapRealPluginSession, ZamCompDeclaresAMainAndASidechainInput) {
  ReportCountingHost host;
  ClapSession session{
      testing::system_clap_directory().getChildFile("ZamComp.clap").getFullPathName().toStdString(),
      host};
  ASSERT_NE(session.proxy(), nullptr);
  const auto ports = plan_clap_ports(*session.proxy());
  ASSERT_TRUE(ports.has_value());
  ASSERT_EQ(ports->audio_inputs.size(), 2u);
  EXPECT_STREQ(ports->audio_inputs[0].name, "Audio Input");
  EXPECT_NE(ports->audio_inputs[0].flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
  EXPECT_STREQ(ports->audio_inputs[1].name, "Sidechain Input");
  EXPECT_EQ(ports->audio_inputs[0].port_type, nullptr) << "zam leaves port types unset";
  EXPECT_EQ(ports->note_inputs, 0u);
}

} // namespace
} // namespace movena::plugins
