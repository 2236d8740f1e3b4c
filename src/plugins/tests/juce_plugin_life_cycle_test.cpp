// A JucePlugin's creations, completions, saved states and value changes, over a creation function
// that the test completes by hand.
#include "fake_juce_instance.h"
#include "juce_host_rig.h"
#include "support/capturing_logger.h"
#include "support/processing_context.h"
#include "support/without_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace movena::plugins {
namespace {

using testing::fake_description;
using testing::fake_state;
using testing::FakeJuceInstance;
using testing::hosted_params;
using testing::JuceHostRig;

/// Keeps every request; the test completes them.
struct ScriptedCreation {
  // The arguments of one creation call, kept until the test completes it.
  struct Request {
    juce::PluginDescription description;
    double sample_rate{};
    int block_size{};
    JucePlugin::InstanceCallback callback;
  };

  // The returned function captures this, so the ScriptedCreation must outlive every plug-in that
  // holds it. Requests are appended in call order, so index 0 is the first creation.
  JucePlugin::CreatePluginInstanceAsyncFunc function() {
    return [this](
               const juce::PluginDescription &description, double sample_rate, int block_size,
               JucePlugin::InstanceCallback callback) {
      requests.push_back({description, sample_rate, block_size, std::move(callback)});
    };
  }

  void complete(
      std::size_t request, std::unique_ptr<juce::AudioPluginInstance> instance,
      const juce::String &error = {}) {
    // The callback is moved into a local before the call: the callback can start a new creation,
    // and the push_back onto requests could move the vector's storage while a reference into it
    // was still in use.
    auto callback = std::move(requests.at(request).callback);
    callback(std::move(instance), error);
  }

  std::vector<Request> requests;
};

/// A plug-in other than fake_description()'s.
juce::PluginDescription other_description() {
  // Differs from fake_description() in file and unique id only, so the plug-in sees a different
  // plug-in.
  auto description = fake_description();
  description.fileOrIdentifier = "/nowhere/Other.vst3";
  // + 1 guarantees the ids differ.
  description.uniqueId = fake_description().uniqueId + 1;
  return description;
}

// One stereo bus on each side, so each load with new ports adds one input port.
FakeJuceInstance::Setup stereo_setup(std::vector<testing::FakeJuceParameter::Traits> parameters) {
  FakeJuceInstance::Setup setup;
  setup.buses = FakeJuceInstance::BusesProperties()
                    .withInput("In", juce::AudioChannelSet::stereo())
                    .withOutput("Out", juce::AudioChannelSet::stereo());
  setup.parameters = std::move(parameters);
  return setup;
}

std::unique_ptr<FakeJuceInstance> fake(const FakeJuceInstance::Setup &setup) {
  return std::make_unique<FakeJuceInstance>(setup);
}

// Substring match on every captured message, kept in logging order.
std::vector<std::string>
messages_containing(const test::ScopedCapturingLogger &logger, const std::string &text) {
  std::vector<std::string> found;
  for (const auto &message : logger->messages()) {
    if (message.find(text) != std::string::npos)
      found.push_back(message);
  }
  return found;
}

class JucePluginLifeCycle : public ::testing::Test {
protected:
  static void SetUpTestSuite() { rig_ = std::make_unique<JuceHostRig>(); }
  static void TearDownTestSuite() { rig_.reset(); }

  // Every test starts with a plug-in that has no requests and no outcomes.
  void SetUp() override { fresh_plugin(); }

  /// A new plug-in; the requests and outcomes start empty.
  void fresh_plugin() {
    // The old plug-in goes before the lists are cleared; its connection to outcomes_ goes with it.
    plugin_.reset();
    creation_.requests.clear();
    outcomes_.clear();
    plugin_ = rig_->make_plugin(creation_.function());
    // A connection without a context object: it lives as long as plugin_ and writes into this
    // fixture.
    QObject::connect(
        plugin_.get(), &Plugin::instantiationFinished,
        [this](bool successful, const QString &error) {
          outcomes_.emplace_back(successful, error.toStdString());
        });
  }

  void configure(bool generate_new_plugin_ports_and_params = true) {
    // Starts a creation request for fake_description(), unless one is already pending, as
    // SecondChangeBeforeCompletionStartsNoCreation shows.
    plugin_->set_configuration(
        JuceHostRig::configuration_for(fake_description()), generate_new_plugin_ports_and_params);
  }

  /// Configures and completes with a fake made from `setup`.
  void
  load(const FakeJuceInstance::Setup &setup, bool generate_new_plugin_ports_and_params = true) {
    configure(generate_new_plugin_ports_and_params);
    // Completes the newest request. If configure made none, size() - 1 wraps around and at()
    // throws std::out_of_range.
    creation_.complete(creation_.requests.size() - 1, fake(setup));
  }

  // Indexes JUCE's own list, which has no bypass or gain, just as hosted_params skips them; index
  // 0 of either is the first plug-in parameter.
  juce::AudioProcessorParameter &juce_param(int index) {
    return *plugin_->juce_plugin()->getParameters()[index];
  }
  dsp::ProcessorParameter &bound_param(int index) { return *hosted_params(*plugin_)[index]; }

  // Declared before plugin_, so it is built first and destroyed last, and catches messages logged
  // while the plug-in is destroyed.
  test::ScopedCapturingLogger logger_;
  ScriptedCreation creation_;
  std::unique_ptr<JucePlugin> plugin_;
  std::vector<std::pair<bool, std::string>> outcomes_;
  static inline std::unique_ptr<JuceHostRig> rig_;
};

TEST_F(JucePluginLifeCycle, RequestCarriesTheDescriptionRateAndBlockSize) {
  configure();
  ASSERT_EQ(creation_.requests.size(), 1u);
  EXPECT_EQ(creation_.requests[0].description.name, "Fake");
  EXPECT_EQ(creation_.requests[0].description.fileOrIdentifier, "/nowhere/Fake.vst3");
  EXPECT_EQ(creation_.requests[0].sample_rate, 48000.0);
  EXPECT_EQ(creation_.requests[0].block_size, 256);
  // Configuring only sends the request: there is no instance until it is completed.
  EXPECT_EQ(plugin_->juce_plugin(), nullptr);
}

TEST_F(JucePluginLifeCycle, FailedCreationWarnsOnceCreatesNothingAndAllowsARetry) {
  configure();
  // A failed creation: no instance, with an error text.
  creation_.complete(0, nullptr, "No such plug-in");

  EXPECT_EQ(outcomes_, (std::vector<std::pair<bool, std::string>>{{false, "No such plug-in"}}));
  EXPECT_EQ(
      messages_containing(logger_, "Failed to create"),
      std::vector<std::string>{"Failed to create JUCE plugin instance: No such plug-in"});
  // At the line that met the failure, not inside the helper that reports it.
  const auto records = logger_->records();
  const auto warning = std::find_if(records.begin(), records.end(), [](const auto &record) {
    return record.message.starts_with("Failed to create");
  });
  ASSERT_NE(warning, records.end());
  EXPECT_NE(warning->function_name.find("on_instance_created"), std::string::npos)
      << warning->function_name;
  EXPECT_EQ(plugin_->instantiationStatus(), Plugin::InstantiationStatus::Failed);
  EXPECT_TRUE(plugin_->input_ports().empty());
  EXPECT_TRUE(plugin_->output_ports().empty());
  EXPECT_FALSE(plugin_->plugin_loaded());

  // The retry builds request 1 and completes it with a working fake.
  load(stereo_setup({}));
  ASSERT_EQ(creation_.requests.size(), 2u);
  EXPECT_EQ(outcomes_.back(), (std::pair<bool, std::string>{true, ""}));
  EXPECT_EQ(plugin_->instantiationStatus(), Plugin::InstantiationStatus::Successful);
  EXPECT_EQ(plugin_->input_ports().size(), 1u);
  EXPECT_EQ(messages_containing(logger_, "Successfully loaded JUCE plugin: ").size(), 1u);
}

TEST_F(JucePluginLifeCycle, SecondChangeBeforeCompletionStartsNoCreation) {
  // The second change while the creation is pending is only recorded and sends no new request.
  configure(true);
  configure(false);
  ASSERT_EQ(creation_.requests.size(), 1u);

  // The pending creation keeps the flag of its own request: it makes ports.
  creation_.complete(0, fake(stereo_setup({})));
  EXPECT_EQ(plugin_->input_ports().size(), 1u);
  EXPECT_TRUE(plugin_->plugin_loaded());

  // Once the pending creation has finished, a change sends a request again.
  configure(false);
  EXPECT_EQ(creation_.requests.size(), 2u);
}

TEST_F(JucePluginLifeCycle, CompletionForAReplacedConfigurationIsDroppedForTheCurrentOne) {
  struct Case {
    const char *name;
    /// How the stale creation ends.
    bool delivers_instance;
  };
  // The stale creation either delivers an instance or fails; both must be dropped the same way.
  for (const auto &row : {Case{"stale instance", true}, Case{"stale failure", false}}) {
    SCOPED_TRACE(row.name);
    fresh_plugin();
    const auto stale = stereo_setup({{.id = "a"}});
    configure(true);
    // Restored for the plug-in configured next, while the first creation is pending.
    plugin_->set_saved_state(fake_state({0.5f}));
    // Replaces the configuration while request 0 is still pending: no second request yet.
    plugin_->set_configuration(JuceHostRig::configuration_for(other_description()), false);
    ASSERT_EQ(creation_.requests.size(), 1u);

    // A stale completion destroys any instance it brings, reports no outcome, and only then starts
    // the request for the current configuration.
    creation_.complete(0, row.delivers_instance ? fake(stale) : nullptr, "gone");
    EXPECT_EQ(stale.record->destroyed, row.delivers_instance);
    EXPECT_EQ(plugin_->juce_plugin(), nullptr);
    EXPECT_TRUE(outcomes_.empty());
    ASSERT_EQ(creation_.requests.size(), 2u);
    EXPECT_EQ(creation_.requests[1].description.fileOrIdentifier, "/nowhere/Other.vst3");

    // The first request's ports were never made: the new creation makes them, and takes the state.
    creation_.complete(1, fake(stereo_setup({{.id = "x"}})));
    EXPECT_EQ(outcomes_, (std::vector<std::pair<bool, std::string>>{{true, ""}}));
    EXPECT_EQ(plugin_->input_ports().size(), 1u);
    EXPECT_EQ(bound_param(0).label(), "Fake x");
    // The state set while the first creation was pending goes to the instance that was installed.
    EXPECT_FLOAT_EQ(bound_param(0).baseValue(), 0.5f);
  }
}

TEST_F(JucePluginLifeCycle, CompletionForAConfigurationWithoutAJucePluginInstallsNothing) {
  auto unknown = JuceHostRig::configuration_for(fake_description());
  // Internal is a protocol JUCE does not name.
  unknown->descriptor()->protocol_ = Protocol::ProtocolType::Internal;
  struct Case {
    const char *name;
    std::unique_ptr<PluginConfiguration> replacement;
    std::vector<std::pair<bool, std::string>> outcomes;
  };
  // A configuration without a descriptor ends silently; the unknown protocol reports one failure
  // with its reason.
  Case cases[] = {
      {"no descriptor", std::make_unique<PluginConfiguration>(), {}},
      {"a protocol JUCE does not name",
       std::move(unknown),
       {{false, "Unknown protocol type: Internal"}}},
  };
  // Not const: each row's replacement is moved out.
  for (auto &row : cases) {
    SCOPED_TRACE(row.name);
    fresh_plugin();
    const auto stale = stereo_setup({{.id = "a"}});
    configure();
    plugin_->set_configuration(std::move(row.replacement), true);

    // Completes the stale request 0 after the replacement; its instance must be destroyed, nothing
    // installed and no request started.
    creation_.complete(0, fake(stale));
    EXPECT_TRUE(stale.record->destroyed);
    EXPECT_FALSE(plugin_->plugin_loaded());
    EXPECT_EQ(creation_.requests.size(), 1u);
    EXPECT_EQ(outcomes_, row.outcomes);
  }
}

TEST_F(JucePluginLifeCycle, SavedStateClaimedByOnePluginIsDroppedForAnother) {
  const auto setup = stereo_setup({{.id = "a"}});
  // The saved state is claimed by the first configuration, then that configuration is replaced
  // before its creation finishes.
  plugin_->set_saved_state(fake_state({0.5f}));
  configure();
  plugin_->set_configuration(JuceHostRig::configuration_for(other_description()), true);
  // No instance yet, so the saved state is the empty string.
  EXPECT_EQ(plugin_->save_state(), "");
  // Request 0 is stale: its instance is destroyed and the state it claimed goes with it, so
  // request 1 gets no state and the value stays at its default of 0.
  creation_.complete(0, fake(setup));
  creation_.complete(1, fake(setup));
  EXPECT_FLOAT_EQ(bound_param(0).baseValue(), 0.0f);
  EXPECT_EQ(messages_containing(logger_, "JUCE: no saved state to apply").size(), 1u);
}

TEST_F(JucePluginLifeCycle, CompletionAfterThePluginIsGoneOnlyDestroysTheInstance) {
  auto setup = stereo_setup({{.id = "a"}});
  configure();
  // The plug-in goes while its creation is still pending; the later completion must not reach it.
  plugin_.reset();

  creation_.complete(0, fake(setup));
  EXPECT_TRUE(setup.record->destroyed);
  EXPECT_TRUE(outcomes_.empty());
}

TEST_F(JucePluginLifeCycle, StartingThatThrowsLeavesNoCreationPending) {
  // A protocol JUCE does not name.
  auto configuration = JuceHostRig::configuration_for(fake_description());
  configuration->descriptor()->protocol_ = Protocol::ProtocolType::Internal;
  // The throw comes while the creation is being started, and must leave nothing pending.
  EXPECT_THROW(plugin_->set_configuration(std::move(configuration), true), std::runtime_error);

  int calls = 0;
  // A plug-in whose sample-rate function throws on its first call only, and whose block-size
  // function gives 64.
  auto plugin = std::make_unique<JucePlugin>(
      rig_->ports, rig_->params, "throwing", creation_.function(),
      [&calls]() -> std::int32_t {
        if (++calls == 1)
          throw std::runtime_error("no audio device");
        return 44100;
      },
      [] { return 64u; }, JucePlugin::TopLevelWindowProvider{});
  EXPECT_THROW(
      plugin->set_configuration(JuceHostRig::configuration_for(fake_description()), true),
      std::runtime_error);
  // The throwing attempt sent no request, so a later change is not held back as though one were
  // pending.
  EXPECT_TRUE(creation_.requests.empty());

  plugin->set_configuration(JuceHostRig::configuration_for(fake_description()), true);
  plugin_->set_configuration(JuceHostRig::configuration_for(fake_description()), true);
  ASSERT_EQ(creation_.requests.size(), 2u);
  // Neither earlier attempt sent a request, so request 0 is the second plug-in's, at the rate its
  // function gave on the second call.
  EXPECT_EQ(creation_.requests[0].sample_rate, 44100.0);
}

TEST_F(JucePluginLifeCycle, ReloadRebindsByIdentifierAndAppendsNewParameters) {
  load(stereo_setup({{.id = "a"}, {.id = "b"}}));
  const auto first = hosted_params(*plugin_);
  const auto inputs = plugin_->input_ports().size();
  // Values the old instance reports while it goes must not reach the parameters.
  first[0]->setBaseValue(0.5f);

  // Reload without new ports: a matching identifier keeps its parameter; new identifiers are
  // appended after the existing ones.
  load(stereo_setup({{.id = "b"}, {.id = "c"}, {.id = "a"}}), false);

  const auto second = hosted_params(*plugin_);
  ASSERT_EQ(second.size(), 3u);
  EXPECT_EQ(second[0], first[0]);
  EXPECT_EQ(second[1], first[1]);
  EXPECT_EQ(second[2]->label(), "Fake c");
  // After the rebind, a reads 0 from the new instance: neither the 0.5 set above nor what the old
  // fake reported as it went.
  EXPECT_FLOAT_EQ(first[0]->baseValue(), 0.0f);
  const auto &bindings = plugin_->juce_param_bindings();
  ASSERT_EQ(bindings.size(), 3u);
  // Bindings follow the new instance's order b, c, a; a keeps registry slot 2 from the first load.
  EXPECT_EQ(bindings[0].param, first[1]);
  EXPECT_EQ(bindings[1].param, second[2]);
  EXPECT_EQ(bindings[2].param, first[0]);
  EXPECT_EQ(bindings[2].param_index, 2u);
  // No new ports were asked for, so the count is unchanged.
  EXPECT_EQ(plugin_->input_ports().size(), inputs);

  // With new ports asked for, they are appended.
  load(stereo_setup({{.id = "a"}}), true);
  // New ports are appended to the old ones, never put in their place.
  EXPECT_EQ(plugin_->input_ports().size(), inputs + 1);
}

TEST_F(JucePluginLifeCycle, SavedStateGoesToOneInstanceOnly) {
  const auto setup = stereo_setup({{.id = "a"}, {.id = "b"}});
  plugin_->set_saved_state(fake_state({0.25f, 0.75f}));
  load(setup);
  EXPECT_FLOAT_EQ(bound_param(0).baseValue(), 0.25f);
  EXPECT_FLOAT_EQ(bound_param(1).baseValue(), 0.75f);
  EXPECT_EQ(messages_containing(logger_, "JUCE: applying saved state (8 bytes)").size(), 1u);

  logger_->clear();
  // The state was used by the first load, so this one gets none.
  load(setup, false);
  EXPECT_EQ(messages_containing(logger_, "JUCE: no saved state to apply").size(), 1u);
  EXPECT_TRUE(messages_containing(logger_, "applying saved state").empty());
}

TEST_F(JucePluginLifeCycle, StateLoadReadBackIgnoresDifferencesBelowAThousandth) {
  const auto setup = stereo_setup({{.id = "a"}, {.id = "b"}, {.id = "c"}});
  load(setup);
  bound_param(0).setBaseValue(0.5f);
  bound_param(1).setBaseValue(0.5f);

  logger_->clear();
  // a differs by 0.0005, below a thousandth, and keeps 0.5; b differs by 0.002 and takes 0.502; c
  // already holds 0. One update gets logged.
  plugin_->set_saved_state(fake_state({0.5005f, 0.502f, 0.0f}));
  load(setup, false);

  EXPECT_FLOAT_EQ(bound_param(0).baseValue(), 0.5f);
  EXPECT_FLOAT_EQ(bound_param(1).baseValue(), 0.502f);
  EXPECT_EQ(
      messages_containing(logger_, "state-load"),
      (std::vector<std::string>{
          "JUCE: state-load updated param 'Fake b' old=0.5000 new=0.5020",
          "JUCE: state-load read back 1 params"}));

  logger_->clear();
  // Every value now lies within a thousandth of the state, so nothing is read back.
  plugin_->set_saved_state(fake_state({0.5f, 0.502f, 0.0f}));
  load(setup, false);
  EXPECT_EQ(
      messages_containing(logger_, "state-load"),
      std::vector<std::string>{"JUCE: state-load read back 0 params"});
}

TEST_F(JucePluginLifeCycle, SaveAndRestoreStateCarryTheInstanceState) {
  // Without an instance there is no state to save.
  EXPECT_EQ(plugin_->save_state(), "");
  // The state is decoded as base 64 as it is given, so text that is not base 64 is rejected at
  // once.
  EXPECT_THROW(plugin_->restore_state("not base 64 !"), std::invalid_argument);

  const auto setup = stereo_setup({{.id = "a"}});
  load(setup);
  juce_param(0).setValueNotifyingHost(0.375f);
  // Saved at 0.375; the value is then moved away, so only the restore can bring it back.
  const auto saved = plugin_->save_state();
  juce_param(0).setValueNotifyingHost(0.0f);

  plugin_->restore_state(saved);
  // restore_state keeps the state; it is applied by the next load.
  load(setup, false);
  EXPECT_FLOAT_EQ(bound_param(0).baseValue(), 0.375f);
}

TEST_F(JucePluginLifeCycle, ValueChangesReachTheBoundParameter) {
  load(stereo_setup({{.id = "a"}, {.id = "b"}}));
  // Preparing sets up the slots that changes from other threads go into.
  plugin_->prepare_for_processing(nullptr, 48000, 256);
  auto &juce_a = juce_param(0);
  auto &a = bound_param(0);

  // On the message thread: before the call returns.
  juce_a.setValueNotifyingHost(0.25f);
  EXPECT_FLOAT_EQ(a.baseValue(), 0.25f);

  // From another thread: waiting in the slot until the flush. 0 is a value; above 1 is limited.
  struct Case {
    float reported;
    float applied;
  };
  for (const auto &row : {Case{0.75f, 0.75f}, Case{0.0f, 0.0f}, Case{1.5f, 1.0f}}) {
    SCOPED_TRACE(row.reported);
    std::thread([&] { juce_a.setValueNotifyingHost(row.reported); }).join();
    // Slot 2 is a's: slots use registry indices, after bypass and gain.
    const auto &slot = plugin_->pending_param_values()[2];
    // The slot holds the raw report; limiting to 1 happens at the flush, so 1.5 is applied as 1.
    EXPECT_EQ(slot.reported_value.load(), row.reported);
    // Not applied before the flush.
    EXPECT_NE(a.baseValue(), row.applied);
    plugin_->flush_pending_parameter_values();
    EXPECT_FLOAT_EQ(a.baseValue(), row.applied);
  }

  // The base's timer flushes too.
  std::thread([&] { juce_a.setValueNotifyingHost(0.5f); }).join();
  // pump_events_until returns false on a time-out, failing the check.
  EXPECT_TRUE(test::pump_events_until([&] { return a.baseValue() == 0.5f; }));
  plugin_->release_resources();
}

TEST_F(JucePluginLifeCycle, BlocksPushOnlyValuesTheInstanceDoesNotHold) {
  struct Case {
    const char *name;
    testing::FakeJuceParameter::Traits traits;
    std::optional<float> automated;
    int pushes;
  };
  // Each row sets how many times one block should push a value into the instance.
  const Case cases[] = {
      // Seven steps with a normalised default of 0.003: the Integer range gives it back an ulp off.
      {"Integer default an ulp off",
       {.id = "a", .default_value = 0.003f, .discrete = true, .steps = 7},
       std::nullopt,
       0},
      {"the value held", {.id = "a", .default_value = 0.78125f}, std::nullopt, 0},
      {"one step of 192000 above it",
       {.id = "a", .default_value = 150000.0f / 192000.0f},
       150001.0f / 192000.0f,
       1},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.name);
    fresh_plugin();
    load(stereo_setup({row.traits}));
    if (row.automated) {
      // The provider gives the same value whatever the position.
      bound_param(0).set_automation_value_provider(
          [value = *row.automated](std::uint64_t) { return std::optional{value}; });
    }
    plugin_->prepare_for_processing(nullptr, 48000, 256);
    test::ProcessingContext context;
    plugin_->process_block(
        test::ProcessingContext::block(0, 256), context.transport, context.tempo_map);

    // Throws std::bad_cast if the instance's parameter is not the fake's.
    auto &held = dynamic_cast<testing::FakeJuceParameter &>(juce_param(0));
    EXPECT_EQ(held.set_value_calls(), row.pushes);
    // Compared exactly: an unpushed value is left as the default it started at.
    EXPECT_EQ(held.getValue(), row.automated.value_or(row.traits.default_value));
    plugin_->release_resources();
  }
}

TEST_F(JucePluginLifeCycle, ChangeWithoutASlotIsAppliedOnTheMessageThreadOnly) {
  load(stereo_setup({{.id = "a"}}));
  // Never prepared, so there are no slots.
  ASSERT_TRUE(plugin_->pending_param_values().empty());
  auto &juce_a = juce_param(0);

  // A change from another thread with no slot to hold it is dropped: the flush has nothing to
  // apply.
  std::thread([&] { juce_a.setValueNotifyingHost(0.75f); }).join();
  plugin_->flush_pending_parameter_values();
  EXPECT_FLOAT_EQ(bound_param(0).baseValue(), 0.0f);

  // On the message thread the change is applied at once.
  juce_a.setValueNotifyingHost(0.5f);
  EXPECT_FLOAT_EQ(bound_param(0).baseValue(), 0.5f);
}

TEST_F(JucePluginLifeCycle, ChangesFromAnotherThreadWhilePreparingAndReleasing) {
  load(stereo_setup({{.id = "a"}, {.id = "b"}}));
  auto &juce_b = juce_param(1);
  std::atomic<bool> done{false};
  // Keeps reporting values for b while the main thread prepares and releases the plug-in 200
  // times.
  std::thread reporter([&] {
    for (int i = 0; !done.load(); ++i)
      juce_b.setValueNotifyingHost(static_cast<float>(i % 100) / 100.0f);
  });
  for (int i = 0; i < 200; ++i) {
    plugin_->prepare_for_processing(nullptr, 48000, 256);
    plugin_->release_resources();
  }
  done = true;
  reporter.join();
  // After the last release no slots are left, even with reports still arriving during it.
  EXPECT_TRUE(plugin_->pending_param_values().empty());
}

TEST_F(JucePluginLifeCycle, InstanceIsReleasedOnlyWhenPrepared) {
  // Every pairing of 0, 1 or 2 preparations with destruction or replacement.
  for (const int preparations : {0, 1, 2}) {
    for (const bool destroyed : {false, true}) {
      SCOPED_TRACE(
          std::to_string(preparations) + (destroyed ? " then destroyed" : " then replaced"));
      fresh_plugin();
      auto setup = stereo_setup({{.id = "a"}});
      load(setup);
      for (int i = 0; i < preparations; ++i) {
        plugin_->prepare_for_processing(nullptr, 48000, 256);
        plugin_->release_resources();
      }
      if (destroyed)
        plugin_.reset();
      else
        configure();
      EXPECT_TRUE(setup.record->destroyed);
      EXPECT_EQ(setup.record->prepared, preparations);
      // Each release_resources call reaches the instance once per preparation, and going away adds
      // no release, even when never prepared.
      EXPECT_EQ(setup.record->released, preparations);
    }
  }
}

TEST_F(JucePluginLifeCycle, ConfigurationChangeDetachesListenersBeforeTheInstanceGoes) {
  auto setup = stereo_setup({{.id = "a"}});
  load(setup);
  configure();
  // The fake reported 0.25 from every parameter as it was destroyed.
  EXPECT_TRUE(setup.record->destroyed);
  // Never prepared: never released.
  EXPECT_EQ(setup.record->released, 0);
  // None of the fake's reports made as it went reached the bound parameter, which keeps its
  // default of 0.
  EXPECT_FLOAT_EQ(bound_param(0).baseValue(), 0.0f);
  EXPECT_EQ(plugin_->juce_plugin(), nullptr);
  // No instance is left, and no bindings either.
  EXPECT_TRUE(plugin_->juce_param_bindings().empty());
}

#ifdef MOVENA_STACK_SYNTH_MODULE
TEST_F(JucePluginLifeCycle, StackSynthStateRoundTrip) {
  auto plugin = rig_->make_plugin(rig_->real_creation());
  const auto description = rig_->find("VST3", testing::bundle_of(MOVENA_STACK_SYNTH_MODULE));
  ASSERT_EQ(JuceHostRig::load(*plugin, description), true);
  auto &first = *plugin->juce_plugin()->getParameters()[0];
  // A value on the other side of 0.5 from the current one, so the change is sure to show.
  const float changed = first.getValue() > 0.5f ? 0.125f : 0.875f;
  const auto initial = plugin->save_state();
  first.setValueNotifyingHost(changed);
  // The bundle takes the change into its state from its message-thread timer.
  ASSERT_TRUE(test::pump_events_until([&] { return plugin->save_state() != initial; }));
  const auto state = plugin->save_state();

  auto restored = rig_->make_plugin(rig_->real_creation());
  ASSERT_EQ(JuceHostRig::load(*restored, description), true);
  restored->restore_state(state);
  // restore_state only keeps the state; this load, with ports kept, applies it.
  ASSERT_EQ(JuceHostRig::load(*restored, description, false), true);
  // The bundle's state is its controls' values, set as the state is applied.
  EXPECT_EQ(restored->save_state(), state);
  // Makes sure the round trip carried the change, not the initial state.
  EXPECT_NE(restored->save_state(), initial);
}
#endif

} // namespace
} // namespace movena::plugins
