/*
 * Checks `plan_clap_ports` against a `RecordingPlugin` whose declared audio and note ports are set
 * per test. Each plan call wraps the plug-in in a fresh proxy, looks up its extensions and plans
 * from that proxy. Valid declarations, or no port extensions at all, give a plan; out-of-range
 * channel counts, too many ports or a refused query give no plan and exactly one warning, which
 * the capturing logger holds.
 */
#include "plugins/clap_port_plan.h"

#include "plugins/clap_thread_flags.h"
#include "recording_clap_plugin.h"
#include "support/capturing_logger.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace movena::plugins {
namespace {

using testing::RecordingPlugin;

class ClapPortPlanTest : public ::testing::Test {
protected:
  // Planning runs under the main-thread flag, cleared again so later tests do not inherit it.
  void SetUp() override { set_main_thread_flag(true); }
  void TearDown() override { set_main_thread_flag(false); }

  std::optional<ClapPortPlan> plan(RecordingPlugin &plugin) {
    // A proxy is built for each call, so every plan starts from the plug-in's current
    // declarations.
    ClapPluginProxy proxy{host_, plugin.plugin()};
    // Extensions are looked up before planning; a port extension with a null `get` must come out
    // as absent here.
    proxy.query_extensions();
    return plan_clap_ports(proxy);
  }

  ClapHostBase host_;
  // Collects log output so tests can require no message or exactly one warning.
  test::ScopedCapturingLogger logger_;
};

TEST_F(ClapPortPlanTest, ReadsEveryDeclaredPort) {
  RecordingPlugin plugin;
  plugin.audio_inputs = {
      {.id = 1, .name = "Audio Input", .channel_count = 2},
      {.id = 2, .name = "Sidechain Input", .channel_count = 1}};
  // 255 channels is the largest count accepted, as the refusal messages show.
  plugin.audio_outputs = {{.id = 3, .name = "Audio Output", .channel_count = 255}};
  plugin.note_inputs = 2;
  plugin.note_outputs = 1;

  const auto ports = plan(plugin);

  ASSERT_TRUE(ports.has_value());
  EXPECT_EQ(ports->note_inputs, 2u);
  EXPECT_EQ(ports->note_outputs, 1u);
  ASSERT_EQ(ports->audio_inputs.size(), 2u);
  EXPECT_STREQ(ports->audio_inputs[1].name, "Sidechain Input");
  ASSERT_EQ(ports->audio_outputs.size(), 1u);
  EXPECT_EQ(ports->audio_outputs[0].channel_count, 255u);
  EXPECT_TRUE(logger_->messages().empty());
}

TEST_F(ClapPortPlanTest, APluginWithoutPortExtensionsDeclaresNoPort) {
  RecordingPlugin plugin;
  plugin.audio_ports.get = nullptr; // incomplete, so absent
  plugin.note_ports.get = nullptr;
  const auto ports = plan(plugin);
  // Missing port extensions are not an error: the plan simply has zero ports.
  ASSERT_TRUE(ports.has_value());
  EXPECT_EQ(ports->note_inputs, 0u);
  EXPECT_TRUE(ports->audio_inputs.empty());
}

// One refusal case: a trace label, a change to a default plug-in, and the exact warning expected.
struct BadPorts {
  const char *name;
  std::function<void(RecordingPlugin &)> declare;
  std::string warning;
};

TEST_F(ClapPortPlanTest, RefusesPortsItCannotCreate) {
  // Channel counts 0 and 256 lie just outside 1 to 255, 257 audio ports is one over 256, and
  // 4000000000 note ports tests a large unsigned count.
  const BadPorts cases[] = {
      {"refused get", [](RecordingPlugin &p) { p.refused_audio_port = 0; },
       "CLAP: audio_ports.get refused input port 0"},
      {"no channel",
       [](RecordingPlugin &p) { p.audio_outputs = {{.name = "out", .channel_count = 0}}; },
       "CLAP: audio output port 0 has 0 channels; 1 to 255 are supported"},
      {"256 channels",
       [](RecordingPlugin &p) { p.audio_inputs.push_back({.name = "wide", .channel_count = 256}); },
       "CLAP: audio input port 1 has 256 channels; 1 to 255 are supported"},
      {"too many audio ports",
       [](RecordingPlugin &p) { p.audio_outputs.assign(257, {.name = "out", .channel_count = 1}); },
       "CLAP: the plugin declares 257 audio output ports; at most 256 are supported"},
      {"too many note ports", [](RecordingPlugin &p) { p.note_inputs = 4000000000u; },
       "CLAP: the plugin declares 4000000000 note input ports; at most 256 are supported"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // One logger serves every case, so it is emptied before each.
    logger_->clear();
    RecordingPlugin plugin;
    c.declare(plugin);

    EXPECT_FALSE(plan(plugin).has_value());

    const auto records = logger_->records();
    // Each refusal logs exactly one record, at warning level.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, utils::LogLevel::Warn);
    EXPECT_EQ(records[0].message, c.warning);
  }
}

} // namespace
} // namespace movena::plugins
