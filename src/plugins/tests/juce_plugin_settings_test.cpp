// Real plug-ins driven through JucePlugin as a workstation drives them: settings made by the user
// survive preparations, reloads and configuration changes, and states reach the right plug-in.
#include "juce_host_rig.h"
#include "sine_blocks.h"
#include "support/capturing_logger.h"
#include "support/processing_context.h"
#include "support/without_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace movena::plugins {
namespace {

using testing::hosted_params;
using testing::JuceHostRig;

// Every preparation in these tests uses this rate and block length, and run_block processes
// exactly block_frames frames starting at frame 0.
constexpr std::uint32_t sample_rate = 48000;
constexpr std::uint32_t block_frames = 256;

/// Lets JUCE's and the plug-ins' own timers and messages run, as the workstation's loop would.
void run_main_loop_for(std::chrono::milliseconds duration) {
  // The predicate never becomes true, so the pump always runs for the whole duration instead of
  // stopping early.
  test::pump_events_until([] { return false; }, duration);
}

// Returns the first binding, in the plugin's binding order, whose JUCE parameter gives this name
// when allowed up to 100 characters. A name that no binding has throws std::runtime_error, which
// fails the test instead of leaving it without a binding.
const JucePlugin::JuceParamBinding &
binding_named(const JucePlugin &plugin, const juce::String &name) {
  for (const auto &binding : plugin.juce_param_bindings()) {
    if (binding.juce_param->getName(100) == name)
      return binding;
  }
  throw std::runtime_error{"no parameter " + name.toStdString()};
}

// All tests in the suite share one JuceHostRig, made before the first test and destroyed after the
// last, while each test gets its own processing context.
class JucePluginSettings : public ::testing::Test {
protected:
  static void SetUpTestSuite() { rig_ = std::make_unique<JuceHostRig>(); }
  static void TearDownTestSuite() { rig_.reset(); }

  void prepare(JucePlugin &plugin) {
    // There is no first argument, and the rate and block length are the file's constants.
    plugin.prepare_for_processing(nullptr, sample_rate, block_frames);
  }

  void run_block(JucePlugin &plugin) {
    // One block from frame 0 with the fixture's transport and tempo map, followed by 100 ms of
    // main loop so that messages the plug-in posted while processing are handled before the test
    // reads values.
    plugin.process_block(
        test::ProcessingContext::block(0, block_frames), context_.transport, context_.tempo_map);
    run_main_loop_for(std::chrono::milliseconds{100});
  }

  test::ProcessingContext context_;
  // Inline static so the suite-wide rig can be defined in the class and reset in
  // TearDownTestSuite.
  static inline std::unique_ptr<JuceHostRig> rig_;
};

// For each plug-in, one parameter is moved before any preparation. Both the host-side base value
// and the JUCE parameter must still hold it after the first preparation, after a release and a
// second preparation, and after the saved state is loaded into a new instance.
TEST_F(JucePluginSettings, ParameterKeepsItsValueAcrossPreparationsAndReloads) {
  struct Case {
    const char *format;
    const char *file_or_id;
    const char *parameter;
  };
  // The zam VST3s expose a "Current Program" parameter that reloads the preset when it is set;
  // JUCE's LV2 instances reapply their own state as they prepare.
  const Case cases[] = {
      {"VST3", "/usr/lib/vst3/ZamEQ2.vst3", "Boost/Cut 1"},
      {"VST3", "/usr/lib/vst3/ZamComp.vst3", "Slew"},
      {"LV2", "urn:zamaudio:ZamComp", "Slew"},
  };
  for (const auto &row : cases) {
    // Names the case in every failure message raised inside this iteration.
    SCOPED_TRACE(std::string{row.format} + " " + row.file_or_id);
    const auto description = rig_->find(row.format, row.file_or_id);
    auto plugin = rig_->make_plugin(rig_->real_creation());
    ASSERT_EQ(JuceHostRig::load(*plugin, description), true);
    auto &param = *binding_named(*plugin, row.parameter).param;
    // The setting sits on the other side of the midpoint from the default, so a kept value cannot
    // be mistaken for the default. A default of 0.7 gives 0.2; defaults of 0.3 or exactly 0.5 give
    // 0.8.
    const float setting = param.baseValue() > 0.5f ? 0.2f : 0.8f;

    // Checks both sides each time: the host base value exactly, and the JUCE normalized value
    // within 1e-6. The binding is looked up again on every call so that it reads whatever binding
    // the plug-in holds at that moment.
    const auto expect_kept = [&](const char *step) {
      SCOPED_TRACE(step);
      EXPECT_FLOAT_EQ(param.baseValue(), setting);
      EXPECT_NEAR(binding_named(*plugin, row.parameter).juce_param->getValue(), setting, 1e-6f);
    };

    // Set before the first preparation, as a restored project does.
    param.setBaseValue(setting);
    prepare(*plugin);
    run_block(*plugin);
    expect_kept("first preparation");

    // Resources are released before preparing again, as a workstation does when its configuration
    // changes.
    plugin->release_resources();
    prepare(*plugin);
    run_block(*plugin);
    expect_kept("prepared again");

    // Reopened: the saved state goes to a new instance of the same plug-in.
    plugin->release_resources();
    // The state goes back into the object before the load, so the instance created by that load
    // receives it.
    plugin->restore_state(plugin->save_state());
    ASSERT_EQ(JuceHostRig::load(*plugin, description, false), true);
    prepare(*plugin);
    run_block(*plugin);
    expect_kept("state restored into a new instance");
    // Released at the end of each case so the plug-in is destroyed while it is not prepared.
    plugin->release_resources();
  }
}

// Each plug-in and history pair checks that a value moved after processing has stopped is the one
// saved. It must read back both in the same object and in a second object that is given the state
// before its first load.
TEST_F(JucePluginSettings, ValueSetWhileStoppedIsInTheSavedState) {
  struct Case {
    const char *name;
    const char *format;
    std::string file_or_id;
    int index;
    const char *parameter;
  };
  // The Treble Cut row exists only when the build defines MOVENA_TREBLE_CUT_MODULE. The index goes
  // to find, and amp.so is looked up with 1.
  const std::vector<Case> cases{
      {"ZamComp VST3", "VST3", "/usr/lib/vst3/ZamComp.vst3", 0, "Slew"},
      {"ZamComp LV2", "LV2", "urn:zamaudio:ZamComp", 0, "Slew"},
      {"amp_stereo LADSPA", "LADSPA", "/usr/lib/ladspa/amp.so", 1, "Gain"},
#ifdef MOVENA_TREBLE_CUT_MODULE
      {"Treble Cut", "VST3", testing::bundle_of(MOVENA_TREBLE_CUT_MODULE), 0, "Frequency"},
#endif
  };
  struct History {
    const char *name;
    bool processed;
    /// Whether the blocks before the stop handed the instance a moved value.
    bool moved_while_processing;
  };
  // Crossed with every case, giving three runs per plug-in: never prepared, processed unchanged,
  // and processed with a moved value.
  const History histories[] = {
      {"never prepared", false, false},
      {"processed at its own values", true, false},
      {"moved and processed, then moved again", true, true},
  };
  for (const auto &row : cases) {
    for (const auto &history : histories) {
      SCOPED_TRACE(std::string{row.name} + ", " + history.name);
      const auto description = rig_->find(row.format, row.file_or_id, row.index);
      auto plugin = rig_->make_plugin(rig_->real_creation());
      ASSERT_EQ(JuceHostRig::load(*plugin, description), true);
      auto &param = *binding_named(*plugin, row.parameter).param;
      const float setting = param.baseValue() > 0.5f ? 0.2f : 0.8f;
      // Moves the parameter halfway between its default and the final setting, so the processed
      // value differs from both. A default of 0.3 with a setting of 0.8 gives 0.55.
      if (history.moved_while_processing)
        param.setBaseValue((param.baseValue() + setting) / 2.0f);
      if (history.processed) {
        // Processes and releases without pumping the main loop, so anything the plug-in posts back
        // from processing is still pending when the stop-time move and the save happen.
        prepare(*plugin);
        // On the audio thread, and saved before the main loop runs again.
        testing::process_sine(*plugin, 1, block_frames);
        plugin->release_resources();
      }
      // Moved while the engine is stopped, then saved.
      param.setBaseValue(setting);
      const auto state = plugin->save_state();

      // Reopened into the same object: the state-load read-back keeps the value.
      plugin->restore_state(state);
      ASSERT_EQ(JuceHostRig::load(*plugin, description, false), true);
      EXPECT_FLOAT_EQ(param.baseValue(), setting);
      EXPECT_NEAR(binding_named(*plugin, row.parameter).juce_param->getValue(), setting, 1e-4f);

      // Opened in a second object, as a project opened anew.
      auto reopened = rig_->make_plugin(rig_->real_creation());
      reopened->restore_state(state);
      ASSERT_EQ(JuceHostRig::load(*reopened, description), true);
      EXPECT_NEAR(binding_named(*reopened, row.parameter).juce_param->getValue(), setting, 1e-4f);
      EXPECT_NEAR(binding_named(*reopened, row.parameter).param->baseValue(), setting, 1e-4f);
    }
  }
}

// "label:channels" of each audio port, "label" of each MIDI port.
std::vector<std::string> port_shapes(const std::vector<dsp::PortRegistry::ReferenceType> &ports) {
  std::vector<std::string> described;
  for (const auto &reference : ports) {
    const auto port = reference.get_object();
    if (const auto *const *audio = std::get_if<dsp::AudioPort *>(&port))
      described.push_back((*audio)->label().str() + ":" + std::to_string((*audio)->num_channels()));
    else
      described.push_back(std::get<dsp::MidiPort *>(port)->label().str());
  }
  return described;
}

// A ZamComp configuration is followed without waiting by the amplifier's state and configuration.
// Only the amplifier may end up installed, with its own ports and parameter count, the moved gain,
// one successful instantiationFinished and one load message.
TEST_F(JucePluginSettings, BackToBackConfigurationsInstallTheSecondPluginWithItsState) {
  const auto zam_comp = rig_->find("VST3", "/usr/lib/vst3/ZamComp.vst3");
  const auto amp = rig_->find("LADSPA", "/usr/lib/ladspa/amp.so", 1);

  // The amplifier's own ports, and a state of it with its gain moved.
  auto reference = rig_->make_plugin(rig_->real_creation());
  ASSERT_EQ(JuceHostRig::load(*reference, amp), true);
  auto &reference_gain = *reference->juce_param_bindings().at(0).juce_param;
  const float gain = reference_gain.getValue() > 0.5f ? 0.25f : 0.75f;
  // The value is moved on the JUCE side only, so the saved state carries it from the instance
  // itself.
  reference_gain.setValueNotifyingHost(gain);
  const auto amp_state = reference->save_state();

  // Capture starts here, so the reference's own load does not count towards the single expected
  // load message.
  test::ScopedCapturingLogger logger;
  auto plugin = rig_->make_plugin(rig_->real_creation());
  std::vector<bool> outcomes;
  // Records the success flag of every finished instantiation, so a second outcome would show up as
  // a longer vector.
  QObject::connect(plugin.get(), &Plugin::instantiationFinished, [&](bool successful) {
    outcomes.push_back(successful);
  });
  // Both configurations are set back to back without waiting. The state restored between them
  // belongs to the second plug-in.
  plugin->set_configuration(JuceHostRig::configuration_for(zam_comp), true);
  plugin->restore_state(amp_state);
  plugin->set_configuration(JuceHostRig::configuration_for(amp), true);
  ASSERT_TRUE(test::pump_events_until([&] { return !outcomes.empty(); }));
  // After the first outcome, 200 ms more of main loop give any late second outcome or load message
  // time to arrive before the checks.
  run_main_loop_for(std::chrono::milliseconds{200});

  EXPECT_EQ(outcomes, std::vector<bool>{true});
  ASSERT_NE(plugin->juce_plugin(), nullptr);
  EXPECT_EQ(plugin->juce_plugin()->getName(), reference->juce_plugin()->getName());
  EXPECT_EQ(port_shapes(plugin->input_ports()), port_shapes(reference->input_ports()));
  EXPECT_EQ(port_shapes(plugin->output_ports()), port_shapes(reference->output_ports()));
  EXPECT_EQ(hosted_params(*plugin).size(), hosted_params(*reference).size());
  ASSERT_EQ(plugin->juce_param_bindings().size(), 1u);
  EXPECT_FLOAT_EQ(plugin->juce_param_bindings()[0].juce_param->getValue(), gain);
  EXPECT_FLOAT_EQ(plugin->juce_param_bindings()[0].param->baseValue(), gain);
  int loaded = 0;
  // Counts messages with this prefix. Exactly one means the ZamComp configuration never logged a
  // load.
  for (const auto &message : logger->messages())
    loaded += message.starts_with("Successfully loaded JUCE plugin: ") ? 1 : 0;
  EXPECT_EQ(loaded, 1);
}

// A ZamComp state restored before any configuration must reach ZamComp when it is finally
// installed. That holds after a failed creation or after a brief switch to another plug-in that
// was not waited for. It does not hold once another plug-in's instance was installed in between.
TEST_F(JucePluginSettings, WaitingStateReachesItsPluginFoundElsewhereOrAfterABriefSwitch) {
  const auto zam_comp = rig_->find("VST3", "/usr/lib/vst3/ZamComp.vst3");
  // Same description with a path that does not exist, so its creation finishes without an
  // instance.
  auto missing = zam_comp;
  missing.fileOrIdentifier = "/nowhere/ZamComp.vst3";
  const auto amp = rig_->find("LADSPA", "/usr/lib/ladspa/amp.so", 1);

  // A ZamComp state with Slew moved.
  auto source = rig_->make_plugin(rig_->real_creation());
  ASSERT_EQ(JuceHostRig::load(*source, zam_comp), true);
  auto &slew = *binding_named(*source, "Slew").param;
  // Kept so the last case can expect the fresh instance's own default.
  const float initial = slew.baseValue();
  const float setting = initial > 0.5f ? 0.2f : 0.8f;
  slew.setBaseValue(setting);
  prepare(*source);
  run_block(*source);
  source->release_resources();
  const auto state = source->save_state();

  struct Step {
    juce::PluginDescription configured;
    /// Whether the workstation waits for the outcome before the next step.
    bool wait;
  };
  struct Case {
    const char *name;
    std::vector<Step> steps;
    bool kept;
  };
  // Every case ends with a ZamComp step that waits, so an instance is installed before the checks.
  // Steps with wait false are replaced before their outcome is awaited.
  const std::vector<Case> cases{
      {"found at another path", {{missing, true}, {zam_comp, true}}, true},
      {"A, B, A back to back", {{zam_comp, false}, {amp, false}, {zam_comp, true}}, true},
      {"missing, another pending, then found",
       {{missing, true}, {amp, false}, {zam_comp, true}},
       true},
      // Its neighbour: an instance of another plug-in took the place.
      {"another plug-in installed in between",
       {{missing, true}, {amp, true}, {zam_comp, true}},
       false},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.name);
    auto plugin = rig_->make_plugin(rig_->real_creation());
    int outcomes = 0;
    // Counts every finished instantiation, whether it succeeded or failed.
    QObject::connect(plugin.get(), &Plugin::instantiationFinished, [&outcomes] { ++outcomes; });
    // Restored while the plugin has no configuration, so the state waits for an instance.
    plugin->restore_state(state);
    for (const auto &step : row.steps) {
      const int before = outcomes;
      plugin->set_configuration(JuceHostRig::configuration_for(step.configured), true);
      if (step.wait) {
        // Pumps until any outcome arrives after this step was configured, which may also come from
        // an earlier step that was not awaited.
        ASSERT_TRUE(test::pump_events_until([&] { return outcomes > before; }));
      }
    }
    ASSERT_NE(plugin->juce_plugin(), nullptr);
    EXPECT_EQ(plugin->juce_plugin()->getName(), source->juce_plugin()->getName());
    const auto &installed = binding_named(*plugin, "Slew");
    // Kept rows expect the moved Slew. The last row expects the default, because the waiting state
    // went to the amplifier installed in between.
    EXPECT_NEAR(installed.juce_param->getValue(), row.kept ? setting : initial, 1e-6f);
    EXPECT_NEAR(installed.param->baseValue(), row.kept ? setting : initial, 1e-6f);
  }
}

// While a creation is pending, and after one fails, save_state returns the state that was
// restored, not a state read from any instance.
TEST_F(JucePluginSettings, SaveStateGivesTheWaitingStateWithoutAnInstance) {
  const auto zam_comp = rig_->find("VST3", "/usr/lib/vst3/ZamComp.vst3");
  auto source = rig_->make_plugin(rig_->real_creation());
  ASSERT_EQ(JuceHostRig::load(*source, zam_comp), true);
  auto &slew = *binding_named(*source, "Slew").param;
  const float setting = slew.baseValue() > 0.5f ? 0.2f : 0.8f;
  // The state before Slew moves, used to prove the later state actually differs.
  const auto initial = source->save_state();
  slew.setBaseValue(setting);
  prepare(*source);
  run_block(*source);
  source->release_resources();
  const auto state = source->save_state();
  // If both states were equal, the equality checks below would pass without proving anything about
  // the waiting state.
  ASSERT_NE(state, initial);

  // While the creation is pending.
  auto plugin = rig_->make_plugin(rig_->real_creation());
  plugin->restore_state(state);
  std::optional<bool> outcome;
  QObject::connect(
      plugin.get(), &Plugin::instantiationFinished, [&](bool successful) { outcome = successful; });
  // Right after set_configuration the creation is still pending: there is no instance yet, and
  // save_state must return the restored state unchanged.
  plugin->set_configuration(JuceHostRig::configuration_for(zam_comp), true);
  ASSERT_EQ(plugin->juce_plugin(), nullptr);
  EXPECT_EQ(plugin->save_state(), state);
  ASSERT_TRUE(test::pump_events_until([&] { return outcome.has_value(); }));
  ASSERT_EQ(outcome, true);
  // Once creation succeeds, the waiting state has been applied to the new instance.
  EXPECT_NEAR(binding_named(*plugin, "Slew").juce_param->getValue(), setting, 1e-6f);

  // After a creation that failed: the plug-in is missing on this machine.
  auto missing = zam_comp;
  missing.fileOrIdentifier = "/nowhere/ZamComp.vst3";
  auto lost = rig_->make_plugin(rig_->real_creation());
  lost->restore_state(state);
  // Loading from the missing path fails, yet the restored state is still what save_state gives.
  ASSERT_EQ(JuceHostRig::load(*lost, missing), false);
  EXPECT_EQ(lost->save_state(), state);
}

} // namespace
} // namespace movena::plugins
