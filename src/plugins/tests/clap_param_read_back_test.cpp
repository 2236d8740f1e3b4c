/*
 * Tests reading parameter values back from a hosted CLAP plug-in. The plug-in's parameters are
 * flushed first. A parameter's normalised base value moves only when the plug-in's value differs
 * from it by at least a thousandth. Each record the plug-in answers for keeps that value, and each
 * move is logged, followed by a count.
 */
#include "plugins/clap_param_read_back.h"

#include "dsp/audio_port.h"
#include "dsp/cv_port.h"
#include "dsp/midi_port.h"
#include "dsp/parameter_registry.h"
#include "dsp/port_registry.h"
#include "plugins/clap_thread_flags.h"
#include "recording_clap_plugin.h"
#include "support/capturing_logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace movena::plugins {
namespace {

using testing::RecordingPlugin;

TEST(ReadBackParamValues, MovesOnlyBaseValuesThatDifferByAThousandthOrMore) {
  set_main_thread_flag(true);
  // The parameter registry goes first: its parameters hold references into the port registry.
  dsp::PortRegistry ports;
  dsp::ParameterRegistry params;
  std::vector<dsp::ParameterRegistry::ReferenceType> references;
  // Each parameter gets the linear range 0 to 10, and its base value starts at the normalised 0.5,
  // as the checks below show.
  const auto make = [&](const char *label) {
    references.push_back(params.create_object<dsp::ProcessorParameter>(
        ports, dsp::ProcessorParameter::UniqueId{label},
        dsp::ParameterRange{dsp::ParameterRange::Type::Linear, 0.0f, 10.0f, 0.0f, 5.0f}, label));
    return references.back().get_object_as<dsp::ProcessorParameter>();
  };
  auto *moved = make("Moved");
  auto *kept = make("Kept");
  auto *refused = make("Refused");
  // Record 4 has no parameter, so the value the plug-in gives for id 4 has nothing to move and is
  // not counted.
  std::unordered_map<clap_id, ClapParamRecord> records{
      {1, {.parameter = moved}},
      {2, {.parameter = kept}},
      {3, {.parameter = refused}},
      {4, {.parameter = nullptr}}};

  RecordingPlugin plugin;
  plugin.param_values = {{1, 5.02}, {2, 5.005}, {4, 1.0}}; // 0.002 and 0.0005 from 0.5
  ClapHostBase host;
  ClapPluginProxy proxy{host, plugin.plugin()};
  // The proxy needs the plug-in's params extension, which query_extensions finds, before read-back
  // can call it.
  proxy.query_extensions();
  ClapEventList events_in;
  ClapEventList events_out;
  const test::ScopedCapturingLogger logger;

  // Only id 1 counts. 5.02 on the 0 to 10 range is 0.502, at least 0.001 from 0.5. 5.005 is
  // 0.5005, below that step. Id 3 gets no value at all.
  EXPECT_EQ(read_back_param_values(proxy, events_in, events_out, records), 1);

  EXPECT_NEAR(moved->baseValue(), 0.502f, 1e-6f);
  EXPECT_FLOAT_EQ(kept->baseValue(), 0.5f);
  EXPECT_FLOAT_EQ(refused->baseValue(), 0.5f);
  // Each record keeps the plug-in's own value, also where the base value stayed.
  EXPECT_NEAR(records[1].plugin_value.value_or(-1), 0.502f, 1e-6f);
  EXPECT_NEAR(records[2].plugin_value.value_or(-1), 0.5005f, 1e-6f);
  EXPECT_FALSE(records[3].plugin_value.has_value());
  // The flush reaches the plug-in before any get_value.
  EXPECT_EQ(plugin.calls.front(), "params.flush");
  const auto messages = logger->messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_NE(
      std::find(
          messages.begin(), messages.end(),
          "CLAP: get_value updated 'Moved' old=0.5000 new=0.5020"),
      messages.end());
  // The summary with the count is written after all the per-parameter lines.
  EXPECT_EQ(messages.back(), "CLAP: get_value updated 1 params");
  // The flag is cleared so that later tests in the same process don't run as the main thread.
  set_main_thread_flag(false);
}

} // namespace
} // namespace movena::plugins
