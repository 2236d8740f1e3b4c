// The plug-in base and the internal plug-in base, on real registries and ports.
#include "test_plugin.h"

#include "support/bounded_wait.h"
#include "support/capturing_logger.h"
#include "support/midi_events.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace movena::plugins {
namespace {

using testing::TestPlugin;
using Range = dsp::ParameterRange;

// Runs the main thread's Qt events, waiting up to 10 ms for one.
void wait_for_events() {
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Frames per block: the length passed to prepare and the block that process_block runs.
constexpr std::uint32_t block_length = 64;

// ports_ and params_ are declared before plugin_, so a plug-in still alive at teardown is
// destroyed while its registries exist.
class PluginBase : public ::testing::Test {
protected:
  // Each call replaces plugin_, destroying the previous plug-in; table tests rely on this for a
  // fresh plug-in per row.
  TestPlugin &make_plugin(Range bypass_range = Plugin::default_bypass_range()) {
    plugin_ = std::make_unique<TestPlugin>(ports_, params_, "test", bypass_range);
    return *plugin_;
  }

  /// A plug-in with a stereo input and output; the input holds 0.5 in every frame once prepared.
  TestPlugin &make_stereo_plugin(Range bypass_range = Plugin::default_bypass_range()) {
    auto &plugin = make_plugin(bypass_range);
    input_ = &plugin.add_stereo_input();
    output_ = &plugin.add_stereo_output();
    return plugin;
  }

  // Prepares at a rate of 48000 with block_length frames.
  void prepare() { plugin_->prepare_for_processing(nullptr, 48000, block_length); }

  // Only frame 0 of each input channel is set to 0.5, the frame output_sample reads; the buffer
  // exists only once the plug-in is prepared, hence the null check.
  void process_block() {
    if (input_ != nullptr && input_->buffer() != nullptr) {
      for (int channel = 0; channel < 2; ++channel)
        input_->buffer()->getWritePointer(channel)[0] = 0.5f;
    }
    plugin_->process_block(
        test::ProcessingContext::block(0, block_length), context_.transport, context_.tempo_map);
  }

  // Right channel, frame 0: the cases below expect 0.5 when the input passed through and 0 when
  // the plug-in's processing ran.
  float output_sample() const { return output_->buffer()->getSample(1, 0); }

  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
  dsp::PortRegistry ports_;
  dsp::ParameterRegistry params_;
  std::unique_ptr<TestPlugin> plugin_;
  dsp::AudioPort *input_ = nullptr;
  dsp::AudioPort *output_ = nullptr;
  test::ProcessingContext context_;
};

TEST_F(PluginBase, CreatesBypassAndGainWithIdsNoHostedParameterCanHave) {
  auto &plugin = make_plugin();

  ASSERT_EQ(plugin.params().size(), 2u);
  auto &bypass = plugin.bypass_parameter();
  auto &gain = plugin.gain_parameter();
  EXPECT_EQ(plugin.params()[0].id(), plugin.bypass_id());
  EXPECT_EQ(plugin.params()[1].id(), plugin.gain_id());
  EXPECT_EQ(plugin.bypassParameter(), &bypass);
  EXPECT_EQ(plugin.gainParameter(), &gain);
  EXPECT_EQ(bypass.range().type_, Range::Type::Toggle);
  EXPECT_EQ(bypass.baseValue(), 0.0f);
  EXPECT_EQ(gain.range().type_, Range::Type::GainAmplitude);
  EXPECT_FLOAT_EQ(gain.range().convertFrom0To1(gain.baseValue()), 1.0f);
  // A host's id comes from text, which holds no zero byte.
  for (auto *parameter : {&bypass, &gain}) {
    // Both ids begin with a zero byte, so rebuilding one from c_str() stops there and gives a
    // different id.
    EXPECT_EQ(parameter->unique_id().str().front(), '\0');
    EXPECT_NE(parameter->unique_id(), utils::Utf8String{parameter->unique_id().c_str()});
  }
  EXPECT_NE(bypass.unique_id(), gain.unique_id());
  // The timer exists from construction but runs only once the plug-in is prepared, as
  // TimerAppliesValuesStoredOnAnotherThread shows.
  ASSERT_NE(plugin.timer(), nullptr);
  EXPECT_FALSE(plugin.timer()->isActive());
  EXPECT_EQ(plugin.instantiationStatus(), Plugin::InstantiationStatus::Pending);
}

TEST_F(PluginBase, BypassesWhenTheBypassRealValueIsOne) {
  // Bypass follows the range's real value, not the stored normalized value: 0.5 of a linear range
  // from 0 to 2 is 1.0 and bypasses, while 0.9999 of Range{} does not; a toggle already counts as
  // on at 0.001.
  const struct {
    const char *what;
    Range range;
    float base_value;
    bool bypassed;
  } cases[] = {
      {"toggle off", Plugin::default_bypass_range(), 0.0f, false},
      {"toggle on", Plugin::default_bypass_range(), 1.0f, true},
      {"toggle at its threshold", Plugin::default_bypass_range(), 0.001f, true},
      {"linear 1.0", Range{}, 1.0f, true},
      {"linear 0.9999", Range{}, 0.9999f, false},
      {"1.0 halfway up a range to 2", Range{Range::Type::Linear, 0.0f, 2.0f}, 0.5f, true},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    auto &plugin = make_stereo_plugin(row.range);
    plugin.bypass_parameter().setBaseValue(row.base_value);
    prepare();

    process_block();

    // Bypassed: the process hook is skipped and the input's 0.5 reaches the output; otherwise the
    // hook runs once and the output frame reads 0.
    EXPECT_EQ(plugin.process_calls, row.bypassed ? 0 : 1);
    EXPECT_EQ(output_sample(), row.bypassed ? 0.5f : 0.0f);
    // Released before the next row's make_stereo_plugin replaces this plug-in.
    plugin.release_resources();
  }
}

TEST_F(PluginBase, BypassFollowsTheCurrentValueNotTheBaseValue) {
  const struct {
    float base_value;
    float automation;
    bool bypassed;
  } cases[] = {{0.0f, 1.0f, true}, {1.0f, 0.0f, false}};
  for (const auto &row : cases) {
    SCOPED_TRACE(row.automation);
    auto &plugin = make_stereo_plugin();
    auto &bypass = plugin.bypass_parameter();
    bypass.setBaseValue(row.base_value);
    // The provider returns the same value at every position, so it overrides the base value for
    // the whole block.
    bypass.set_automation_value_provider(
        [value = row.automation](std::uint64_t) { return std::optional{value}; });
    prepare();

    process_block();

    EXPECT_EQ(plugin.process_calls, row.bypassed ? 0 : 1);
    EXPECT_EQ(output_sample(), row.bypassed ? 0.5f : 0.0f);
    plugin.release_resources();
  }
}

TEST_F(PluginBase, FailedInstanceSilencesEveryOutputForTheBlockOnly) {
  struct Case {
    const char *what;
    bool bypassed;
    std::uint32_t offset;
    std::uint32_t count;
  };
  // Each row runs one block over [offset, offset + count); the partial rows cover frames 16 to 47.
  const Case cases[] = {
      {"processing, whole block", false, 0, block_length},
      {"bypassed, whole block", true, 0, block_length},
      {"processing, part of the block", false, 16, 32},
      {"bypassed, part of the block", true, 16, 32},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    auto &plugin = make_stereo_plugin();
    auto &midi_out = plugin.add_output<dsp::MidiPort>("midi out");
    auto &cv_out = plugin.add_output<dsp::CVPort>("cv out");
    plugin.bypass_parameter().setBaseValue(row.bypassed ? 1.0f : 0.0f);
    plugin.set_instantiation_failed(true);
    prepare();
    // An earlier block's output: neither 0 nor the input's 0.5, so a repeat or a pass-through
    // shows.
    for (int channel = 0; channel < 2; ++channel)
      juce::FloatVectorOperations::fill(
          output_->buffer()->getWritePointer(channel), 0.25f, int{block_length});
    std::fill(cv_out.buffer().begin(), cv_out.buffer().end(), 0.25f);
    // MIDI events at 8, 20 and 50: for the partial block only 20 falls inside and is dropped,
    // while the whole block drops all three.
    for (const std::uint32_t time : {8u, 20u, 50u})
      midi_out.midi_events().current_events.push_back(test::note_on(time));

    plugin.process_block(
        test::ProcessingContext::block(row.offset, row.count), context_.transport,
        context_.tempo_map);

    // A failed instance runs no hook even when bypassed, so the input is not passed through
    // either.
    EXPECT_EQ(plugin.process_calls, 0);
    const auto in_block = [&row](std::uint32_t frame) {
      return row.offset <= frame && frame < row.offset + row.count;
    };
    // Frames inside the block are zeroed on both audio channels and the CV output; frames outside
    // keep the earlier 0.25.
    for (std::uint32_t frame = 0; frame < block_length; ++frame) {
      const float expected = in_block(frame) ? 0.0f : 0.25f;
      for (int channel = 0; channel < 2; ++channel)
        ASSERT_EQ(output_->buffer()->getSample(channel, static_cast<int>(frame)), expected)
            << channel << ", " << frame;
      ASSERT_EQ(cv_out.buffer()[frame], expected) << frame;
    }
    std::vector<std::uint32_t> kept_times;
    for (const auto &event : midi_out.midi_events().current_events)
      kept_times.push_back(event.time);
    std::vector<std::uint32_t> expected_times;
    for (const std::uint32_t time : {8u, 20u, 50u}) {
      if (!in_block(time))
        expected_times.push_back(time);
    }
    EXPECT_EQ(kept_times, expected_times);

    // The silencing holds only while the failure flag is set: the next block processes or bypasses
    // as usual.
    plugin.set_instantiation_failed(false);
    process_block();
    EXPECT_EQ(plugin.process_calls, row.bypassed ? 0 : 1);
    plugin.release_resources();
  }
}

TEST_F(PluginBase, SortsPortsByKindAtEveryPreparation) {
  auto &plugin = make_plugin();
  auto &audio_a = plugin.add_stereo_input();
  plugin.add_input<dsp::MidiPort>("midi a");
  auto &cv_in = plugin.add_input<dsp::CVPort>("cv in");
  auto &audio_b = plugin.add_input<dsp::AudioPort>(
      "side", dsp::AudioPort::BusLayout::Mono, std::uint8_t{1}, dsp::AudioPort::Purpose::Sidechain);
  auto &midi_b = plugin.add_input<dsp::MidiPort>("midi b");
  auto &audio_out = plugin.add_stereo_output();
  plugin.add_output<dsp::CVPort>("cv out");
  auto &midi_out = plugin.add_output<dsp::MidiPort>("midi out");

  // Preparing twice must rebuild the lists rather than append to them.
  prepare();
  prepare();

  // Audio inputs keep their order of addition, the sidechain included; of the two MIDI inputs, the
  // last added is the one reported.
  EXPECT_EQ(plugin.audio_in_ports(), (std::vector<dsp::AudioPort *>{&audio_a, &audio_b}));
  EXPECT_EQ(plugin.cv_in_ports(), std::vector<dsp::CVPort *>{&cv_in});
  EXPECT_EQ(plugin.midi_in_port(), &midi_b);
  EXPECT_EQ(plugin.audio_out_ports(), std::vector<dsp::AudioPort *>{&audio_out});
  EXPECT_EQ(plugin.midi_out_port(), &midi_out);
}

TEST_F(PluginBase, SlotsKeepTheirValuesUntilRelease) {
  // Slots come one per parameter: bypass, gain and p2 make 3, and p3 and p4 raise it to 5; -1
  // marks an empty slot.
  for (const bool release_between : {true, false}) {
    SCOPED_TRACE(release_between);
    auto &plugin = make_plugin();
    plugin.add_parameter("p2");
    prepare();
    for (std::size_t index = 0; index < 3; ++index)
      ASSERT_TRUE(plugin.store_pending_parameter_value(index, 0.25f, true));
    // Release empties the slots, after which storing fails until the next preparation.
    if (release_between) {
      plugin.release_resources();
      EXPECT_TRUE(plugin.pending_param_values().empty());
      EXPECT_FALSE(plugin.store_pending_parameter_value(0, 0.25f, false));
    }

    plugin.add_parameter("p3");
    plugin.add_parameter("p4");
    prepare();

    const auto &values = plugin.pending_param_values();
    ASSERT_EQ(values.size(), 5u);
    for (std::size_t index = 0; index < values.size(); ++index) {
      // Without a release, preparing again keeps the first three values and adds empty slots for
      // the new parameters; after a release every slot is empty.
      const float expected = !release_between && index < 3 ? 0.25f : -1.0f;
      EXPECT_EQ(values[index].pending_value.load(), expected) << index;
      EXPECT_EQ(values[index].reported_value.load(), expected) << index;
    }
  }
}

TEST_F(PluginBase, FlushAppliesEveryPendingValueOnce) {
  auto &plugin = make_plugin();
  auto &zero = plugin.add_parameter("zero");
  auto &over = plugin.add_parameter("over");
  auto &none = plugin.add_parameter("none");
  zero.setBaseValue(0.5f);
  none.setBaseValue(0.5f);
  prepare();
  std::vector<float> changes;
  QObject::connect(&over, &dsp::ProcessorParameter::baseValueChanged, [&](float value) {
    changes.push_back(value);
  });

  // Slot 2 is "zero", 3 is "over" and 4 is "none"; slot 5 lies beyond the 5 slots, so storing to
  // it fails.
  EXPECT_TRUE(plugin.store_pending_parameter_value(2, 0.0f, false));
  EXPECT_TRUE(plugin.store_pending_parameter_value(3, 1.5f, false));
  EXPECT_FALSE(plugin.store_pending_parameter_value(5, 0.3f, false));
  // The second flush finds nothing pending, so "over" signals its clamped 1.0 only once; 0.0
  // counts as a value, unlike the empty marker -1.
  plugin.flush_pending_parameter_values();
  plugin.flush_pending_parameter_values();

  EXPECT_EQ(zero.baseValue(), 0.0f);
  EXPECT_EQ(over.baseValue(), 1.0f);
  EXPECT_EQ(none.baseValue(), 0.5f);
  EXPECT_EQ(changes, std::vector<float>{1.0f});
  for (const auto &slot : plugin.pending_param_values())
    EXPECT_EQ(slot.pending_value.load(), -1.0f);
  // Slot 2's value was stored with false and leaves reported_value at -1 after the flush; the
  // timer test below stores with true and reads its value back there.
  EXPECT_EQ(plugin.pending_param_values()[2].reported_value.load(), -1.0f);
}

TEST_F(PluginBase, TimerAppliesValuesStoredOnAnotherThread) {
  auto &plugin = make_plugin();
  auto &parameter = plugin.add_parameter("p");
  prepare();
  ASSERT_TRUE(plugin.timer()->isActive());
  EXPECT_EQ(plugin.timer()->interval(), 20);

  // The store on another thread only fills the slot; the base value changes later, when the 20 ms
  // timer fires while events are pumped on this thread.
  std::thread([&] { plugin.store_pending_parameter_value(2, 0.75f, true); }).join();
  EXPECT_EQ(parameter.baseValue(), 0.0f);
  EXPECT_TRUE(test::wait_until(
      [&] { return parameter.baseValue() == 0.75f; }, std::chrono::seconds{2}, wait_for_events));
  EXPECT_EQ(plugin.pending_param_values()[2].reported_value.load(), 0.75f);
  plugin.release_resources();
  EXPECT_FALSE(plugin.timer()->isActive());
}

TEST_F(PluginBase, TimerLogsAFailedFlushAsAnError) {
  test::ScopedCapturingLogger logger;
  auto &plugin = make_plugin();
  auto &parameter = plugin.add_parameter("p");
  prepare();
  plugin.store_pending_parameter_value(2, 0.75f, false);
  const auto id = parameter.get_uuid();
  // Taking the parameter out of the registry makes the timer's flush fail to resolve its id.
  auto *taken = std::get<dsp::ProcessorParameter *>(params_.unregister_object(id));

  const auto errors = [&] {
    std::vector<std::string> messages;
    for (const auto &record : logger->records()) {
      if (record.level == utils::LogLevel::Error)
        messages.push_back(record.message);
    }
    return messages;
  };
  // Waits up to 2 s, pumping events so the timer fires, for the first error record.
  ASSERT_TRUE(test::wait_until(
      [&] { return !errors().empty(); }, std::chrono::seconds{2}, wait_for_events));
  EXPECT_EQ(
      errors().front(),
      fmt::format("Failed to apply pending parameter values: Object with id {} not found", id));
  // Puts the parameter back in the registry before the fixture's plug-in and registries are torn
  // down.
  params_.register_object(taken);
}

TEST_F(PluginBase, BlocksAfterAFailedPreparationRunNoHook) {
  // Both ways make prepare throw: a throwing preparation hook, or a plug-in without its bypass id.
  const struct {
    const char *what;
    void (*break_preparation)(TestPlugin &);
  } cases[] = {
      {"the plug-in's preparation throws",
       [](TestPlugin &plugin) { plugin.on_prepare = [] { throw std::runtime_error("no"); }; }},
      {"no bypass id", [](TestPlugin &plugin) { plugin.forget_bypass_id(); }},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    auto &plugin = make_stereo_plugin();
    prepare();
    process_block();
    ASSERT_EQ(plugin.process_calls, 1);
    row.break_preparation(plugin);

    EXPECT_ANY_THROW(prepare());
    // Created after the failed preparation, so it holds only what process_block logs.
    test::ScopedCapturingLogger logger;
    process_block();

    // The count stays at the 1 from before the failure: with no processing caches the block logs
    // one message and runs no hook.
    EXPECT_EQ(plugin.process_calls, 1);
    EXPECT_EQ(plugin.processing_caches(), nullptr);
    EXPECT_EQ(
        logger->messages(),
        std::vector<std::string>{"processing_caches_ is null — prepare_for_processing() not "
                                 "called?"});
  }
}

TEST_F(PluginBase, DeletionThroughEitherBaseTakesEverythingAlong) {
  // Deleting through either base must reach the whole plug-in: its configuration, descriptor and
  // timer go with it, and its ports and its three parameters, bypass, gain and p, leave the
  // registries.
  const struct {
    const char *what;
    void (*destroy)(TestPlugin *);
  } cases[] = {
      {"ProcessorBase",
       [](TestPlugin *plugin) { delete static_cast<dsp::ProcessorBase *>(plugin); }},
      {"UuidIdentifiableObject",
       [](TestPlugin *plugin) {
         delete static_cast<utils::UuidIdentifiableObject<Plugin> *>(plugin);
       }},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    auto plugin = std::make_unique<TestPlugin>(ports_, params_, "test");
    plugin->add_stereo_input();
    plugin->add_parameter("p");
    auto configuration = std::make_unique<PluginConfiguration>();
    configuration->set_descriptor(std::make_unique<PluginDescriptor>());
    QPointer<PluginConfiguration> watched_configuration{configuration.get()};
    QPointer<PluginDescriptor> watched_descriptor{configuration->descriptor()};
    QPointer<QTimer> watched_timer{plugin->timer()};
    // The plug-in takes the configuration, which carries the descriptor, so the QPointers taken
    // beforehand are the way to see them go.
    plugin->set_configuration(std::move(configuration), true);
    plugin->prepare_for_processing(nullptr, 48000, block_length);
    ASSERT_EQ(params_.size(), 3u);

    // release() hands over the pointer so the unique_ptr does not delete it a second time.
    row.destroy(plugin.release());

    EXPECT_TRUE(watched_configuration.isNull());
    EXPECT_TRUE(watched_descriptor.isNull());
    EXPECT_TRUE(watched_timer.isNull());
    EXPECT_EQ(params_.size(), 0u);
    EXPECT_EQ(ports_.size(), 0u);
  }
}

TEST_F(PluginBase, ProgramIndexSignalsOnlyChanges) {
  // -1 means no program: setting it while none is stored emits nothing, while -5 is emitted yet
  // leaves the index at -1.
  const struct {
    const char *what;
    std::vector<int> settings;
    std::vector<int> emitted;
    int final_index;
  } cases[] = {
      {"2 twice", {2, 2}, {2}, 2},
      {"-1 clears a stored program", {3, -1}, {3, -1}, -1},
      {"-1 while unset", {-1}, {}, -1},
      {"-5 while unset", {-5}, {-5}, -1},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    auto &plugin = make_plugin();
    std::vector<int> emitted;
    QObject::connect(
        &plugin, &Plugin::programIndexChanged, [&](int index) { emitted.push_back(index); });

    for (const int index : row.settings)
      plugin.setProgramIndex(index);

    EXPECT_EQ(emitted, row.emitted);
    EXPECT_EQ(plugin.programIndex(), row.final_index);
  }
}

TEST_F(PluginBase, SettingAConfigurationTakesItAndSignals) {
  auto &plugin = make_plugin();
  std::vector<std::pair<PluginConfiguration *, bool>> emitted;
  QObject::connect(
      &plugin, &Plugin::configurationChanged,
      [&](PluginConfiguration *configuration, bool generate) {
        emitted.emplace_back(configuration, generate);
      });
  // The plug-in takes ownership, so replacing the first configuration deletes it.
  auto first = std::make_unique<PluginConfiguration>();
  QPointer<PluginConfiguration> watched_first{first.get()};

  plugin.set_configuration(std::move(first), true);
  auto *second = new PluginConfiguration;
  plugin.set_configuration(std::unique_ptr<PluginConfiguration>{second}, false);

  EXPECT_TRUE(watched_first.isNull());
  EXPECT_EQ(plugin.configuration(), second);
  ASSERT_EQ(emitted.size(), 2u);
  // The second signal carries the new configuration and the false flag passed with it.
  EXPECT_EQ(emitted[1], std::make_pair(second, false));
}

TEST_F(PluginBase, InternalPluginReportsEveryConfigurationAsInstantiated) {
  for (const bool with_logger : {true, false}) {
    SCOPED_TRACE(with_logger);
    auto &plugin = make_plugin();
    std::optional<test::ScopedCapturingLogger> logger;
    // The pass without a capturing logger runs the same two calls with its logging left
    // uncaptured.
    if (with_logger)
      logger.emplace();
    std::vector<std::pair<bool, QString>> finished;
    std::vector<Plugin::InstantiationStatus> statuses;
    QObject::connect(&plugin, &Plugin::instantiationFinished, [&](bool ok, const QString &error) {
      finished.emplace_back(ok, error);
    });
    QObject::connect(
        &plugin, &Plugin::instantiationStatusChanged,
        [&](Plugin::InstantiationStatus status) { statuses.push_back(status); });

    plugin.set_configuration(std::make_unique<PluginConfiguration>(), true);
    plugin.set_configuration(std::make_unique<PluginConfiguration>(), false);

    // Each configuration reports success at once with an empty error, but the status signal fires
    // only for the change from Pending to Successful.
    EXPECT_EQ(finished, (std::vector<std::pair<bool, QString>>{{true, {}}, {true, {}}}));
    EXPECT_EQ(statuses, std::vector{Plugin::InstantiationStatus::Successful});
    EXPECT_EQ(plugin.instantiationStatus(), Plugin::InstantiationStatus::Successful);
    if (with_logger) {
      const auto records = (*logger)->records();
      // One Debug "configuration changed" per set_configuration.
      ASSERT_EQ(records.size(), 2u);
      for (const auto &record : records) {
        EXPECT_EQ(record.level, utils::LogLevel::Debug);
        EXPECT_EQ(record.message, "configuration changed");
      }
    }
  }
}

TEST_F(PluginBase, UiVisibilitySignalsOnlyChanges) {
  auto &plugin = make_plugin();
  std::vector<bool> emitted;
  QObject::connect(
      &plugin, &Plugin::uiVisibleChanged, [&](bool visible) { emitted.push_back(visible); });

  plugin.setUiVisible(true);
  plugin.setUiVisible(true);
  plugin.setUiVisible(false);

  // The repeated true emits nothing, and showing the UI leaves the instantiation status Pending.
  EXPECT_EQ(emitted, (std::vector<bool>{true, false}));
  EXPECT_EQ(plugin.instantiationStatus(), Plugin::InstantiationStatus::Pending);
}

} // namespace
} // namespace movena::plugins
