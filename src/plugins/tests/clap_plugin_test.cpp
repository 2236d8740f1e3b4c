// The CLAP plug-in host over fixture modules: failures, ports, parameters, state, processing,
// requests and the editor. The recording plug-in checks every call against the CLAP rules.
#include <QCoreApplication>

#include "plugins/clap_plugin.h"
#include "plugins/clap_plugin_id_hash.h"
#include "plugins/clap_plugin_proxy.h"
#include "plugins/clap_thread_flags.h"

#include "clap_fixtures.h"
#include "clap_workstation_rig.h"
#include "ports_of_kind.h"
#include "fake_editor_window.h"
#include "recording_clap_plugin.h"
#include "support/capturing_logger.h"
#include "support/event_pump.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace movena::plugins {
namespace {

using testing::ports_of;

using testing::FakeWindow;
using testing::RecordingPlugin;
using testing::WindowLog;
using Creator = const clap_plugin *(*)(const clap_host *, const char *);

// Frames per block in every preparation and processed block; output checks read the last frame,
// block_length - 1.
constexpr std::uint32_t block_length = 64;
// The descriptor id whose hash picks the recording plug-in from the delegating module. Its factory
// then asks ClapPluginHost::create for the plug-in.
const char *const recording_id = "org.movena.fixture.recording";

// Turns a fixture module name into the filesystem path that load_plugin and dlopen take.
std::filesystem::path fixture_path(const char *name) {
  return testing::clap_fixture(name).getFullPathName().toStdString();
}

// Hashes an id the same way the host does when it matches a descriptor. Descriptors are found by
// this hash, not by the id text.
std::int64_t hash_of(const char *id) {
  return clap_plugin_id_hash(id);
}

// The module whose plug-ins the test makes, kept loaded by the test on its own handle.
struct DelegatingModule {
  // The default member initialiser of handle runs before this body, so dlsym here already sees the
  // opened module. If dlopen failed, dlerror explains why, and the pointers stay null; SetUp then
  // asserts on install.
  DelegatingModule() {
    EXPECT_NE(handle, nullptr) << dlerror();
    install = reinterpret_cast<void (*)(Creator)>(dlsym(handle, "fixture_install_creator"));
    inits = reinterpret_cast<int (*)()>(dlsym(handle, "fixture_init_count"));
    deinits = reinterpret_cast<int (*)()>(dlsym(handle, "fixture_deinit_count"));
  }
  // Closing only our own reference. dlopen counts references, so the module stays mapped while the
  // host holds it, and its counters survive the host's unloads.
  ~DelegatingModule() {
    if (handle != nullptr) {
      dlclose(handle);
    }
  }
  // Counts entry init calls that have no matching deinit. A result of 0 means the entry is not
  // initialised, and 1 means it was initialised once and is still in use.
  int initialised() const { return inits() - deinits(); }

  // Declared first so it is initialised first: the constructor body and the other members rely on
  // it.
  void *handle = dlopen(fixture_path("delegating").c_str(), RTLD_NOW);
  void (*install)(Creator) = nullptr;
  int (*inits)() = nullptr;
  int (*deinits)() = nullptr;
};

class ClapPluginHost : public ::testing::Test {
protected:
  // Every test's factory goes through create, so which plug-in a load makes is chosen by next_.
  // The misbehaviour terminator turns any host misbehaviour into a test failure until TearDown
  // restores the previous one. The main-thread flag marks the test body's thread as the main
  // thread for the host's thread checks.
  void SetUp() override {
    ASSERT_NE(module_.install, nullptr);
    module_.install(&ClapPluginHost::create);
    previous_ = set_host_misbehaviour_terminator([] { ADD_FAILURE() << "host misbehaviour"; });
    set_main_thread_flag(true);
  }
  void TearDown() override {
    // Removes the creator so the module keeps no pointer into this fixture after the test.
    // Clearing next_ makes any later factory call create nothing.
    module_.install(nullptr);
    next_ = nullptr;
    set_main_thread_flag(false);
    set_host_misbehaviour_terminator(previous_);
    // gtest builds the streamed message only when the expectation fails. front() is therefore read
    // only when there is a violation.
    EXPECT_TRUE(recording_.violations.empty()) << recording_.violations.front();
  }

  // A plain function pointer has no context, which is why the plug-in to hand out lives in the
  // static next_. With next_ null the factory makes nothing, which the failure cases use for "the
  // factory makes nothing". Otherwise the recording plug-in is given the host before its
  // clap_plugin is returned.
  static const clap_plugin *create(const clap_host *host, const char *) {
    if (next_ == nullptr) {
      return nullptr;
    }
    next_->attach(host);
    return &next_->plugin();
  }

  // Each plug-in gets the fixture's port and parameter registries and a window factory. The
  // factory counts windows in windows_ and makes fake windows that log into it. windows_ outlives
  // every plug-in, because plug-ins are locals of the test body.
  std::unique_ptr<ClapPlugin> make_plugin() {
    return std::make_unique<ClapPlugin>(ports_, params_, "recording", [this](ClapPlugin &) {
      ++windows_.made;
      return std::make_unique<FakeWindow>(windows_);
    });
  }

  // Points the factory at the given recording plug-in, then loads it by the hash of recording_id.
  // generate decides whether ports are made; the tests show that without it none are.
  bool load(ClapPlugin &plugin, RecordingPlugin &recording, bool generate = true) {
    next_ = &recording;
    return plugin.load_plugin(fixture_path("delegating"), hash_of(recording_id), generate);
  }

  // Collects the text of Warn and higher records only, so the Debug output the logger also keeps
  // never counts.
  std::vector<std::string> warnings() const {
    std::vector<std::string> texts;
    for (const auto &record : logger_->records()) {
      if (record.level >= utils::LogLevel::Warn) {
        texts.push_back(record.message);
      }
    }
    return texts;
  }

  // Lets whatever was requested be delivered.
  static void pump_for(std::chrono::milliseconds duration) {
    // The predicate never holds, so this always runs the whole duration. This gives queued
    // main-thread work time to run, or shows that nothing ran.
    test::pump_events_until([] { return false; }, duration);
  }

  // Blocks on an audio thread.
  static void process_blocks(ClapPlugin &plugin, int count) {
    // A temporary jthread joins at the end of the full expression, so this call blocks until every
    // block has run. That is why capturing by reference is sound here. The audio flag is set only
    // on that thread, so the host's thread checks see an audio thread.
    std::jthread{[&] {
      set_audio_thread_flag(true);
      test::ProcessingContext context;
      for (int block = 0; block < count; ++block) {
        plugin.process_block(
            test::ProcessingContext::block(0, block_length), context.transport, context.tempo_map);
      }
    }};
  }

  // Blocks on an audio thread, each followed by the output ports' own blocks, as a graph runs
  // them.
  static void process_blocks_with_outputs(ClapPlugin &plugin, int count) {
    // Runs the same blocks on an audio thread. After each block it also runs every output port's
    // process_block, because output MIDI and audio reach the ports' buffers only then.
    std::jthread{[&] {
      set_audio_thread_flag(true);
      test::ProcessingContext context;
      const auto block = test::ProcessingContext::block(0, block_length);
      for (int i = 0; i < count; ++i) {
        plugin.process_block(block, context.transport, context.tempo_map);
        // get_object yields a variant of port pointers, and visit dispatches to the concrete port
        // type's process_block.
        for (const auto &reference : plugin.output_ports()) {
          std::visit(
              [&](auto *port) { port->process_block(block, context.transport, context.tempo_map); },
              reference.get_object());
        }
      }
    }};
  }

  // Counts how many times the recording plug-in logged a call with this exact name.
  static long count_of(const RecordingPlugin &recording, const char *call) {
    return std::count(recording.calls.begin(), recording.calls.end(), call);
  }

  // Static, and so shared by every fixture instance, because create cannot reach the fixture
  // through its signature.
  static inline RecordingPlugin *next_ = nullptr;
  // QCoreApplication keeps a reference to argc, so argc_ is declared before app_ and lives as long
  // as it.
  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
  // Captures Debug and above for the whole test. Cases clear it between rows so that every row
  // counts only its own warnings.
  test::ScopedCapturingLogger logger_{utils::LogLevel::Debug};
  // Built before the registries and plug-ins that use it, and destroyed after them.
  DelegatingModule module_;
  dsp::PortRegistry ports_;
  dsp::ParameterRegistry params_;
  WindowLog windows_;
  // The default plug-in for tests that need only one. TearDown checks its violations.
  RecordingPlugin recording_;
  HostMisbehaviourTerminator previous_ = nullptr;
};

TEST_F(ClapPluginHost, FailedLoadsWarnAndFinishInstantiationUnsuccessfully) {
  const auto delegating = fixture_path("delegating");
  const auto missing = fixture_path("missing");
  // Each row names the module, the id hash, a change to the recording plug-in, the expected
  // warning prefix, whether the library is still loaded afterwards, and whether the factory hands
  // out a plug-in.
  const struct {
    const char *what;
    std::filesystem::path path;
    std::int64_t unique_id;
    std::function<void(RecordingPlugin &)> change;
    std::string warning; // the start of the one warning
    bool library_stays_loaded;
    bool created;
  } cases[] = {
      {"no module",
       missing,
       0,
       {},
       "Failed to load plugin '" + missing.string() + "': ",
       false,
       false},
      {"no entry",
       fixture_path("no_entry"),
       0,
       {},
       "Unable to resolve entry point 'clap_entry' in '" + fixture_path("no_entry").string() + "'",
       false,
       false},
      {"entry init fails",
       fixture_path("init_fails"),
       0,
       {},
       "clap_entry->init() failed for '" + fixture_path("init_fails").string() + "'",
       false,
       false},
      {"no factory",
       fixture_path("no_factory"),
       0,
       {},
       "CLAP: '" + fixture_path("no_factory").string() + "' has no plugin factory",
       true,
       false},
      {"no descriptor with the hash", delegating, 12345, {}, "no plugin descriptor", true, false},
      {"CLAP 0.9",
       delegating,
       hash_of("org.movena.fixture.old-version"),
       {},
       "Incompatible clap version: Plugin is: 0.9.3 Host is: 1.2.7",
       true,
       false},
      {"the factory makes nothing",
       delegating,
       hash_of(recording_id),
       {},
       "could not create the plugin with id: org.movena.fixture.recording",
       true,
       false},
      {"the plug-in's init fails", delegating, hash_of(recording_id),
       [](RecordingPlugin &p) { p.init_succeeds = false; },
       "could not init the plugin with id: org.movena.fixture.recording", true, true},
      {"no process function", delegating, hash_of(recording_id),
       [](RecordingPlugin &p) { p.functions().process = nullptr; },
       "could not load the plugin with id: org.movena.fixture.recording: clap_plugin.process is "
       "missing",
       true, true},
      {"a refused audio port", delegating, hash_of(recording_id),
       [](RecordingPlugin &p) { p.refused_audio_port = 0; },
       "CLAP: audio_ports.get refused input port 0", true, true},
      {"an audio port of 256 channels", delegating, hash_of(recording_id),
       [](RecordingPlugin &p) { p.audio_inputs[0].channel_count = 256; },
       "CLAP: audio input port 0 has 256 channels; 1 to 255 are supported", true, true},
      {"4e9 note ports", delegating, hash_of(recording_id),
       [](RecordingPlugin &p) { p.note_inputs = 4'000'000'000u; },
       "CLAP: the plugin declares 4000000000 note input ports; at most 256 are supported", true,
       true},
  };
  // Each row starts from a fresh logger and a fresh recording plug-in, so the one-warning check
  // counts only that row's load.
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    logger_->clear();
    RecordingPlugin recording;
    if (row.change) {
      row.change(recording);
    }
    // Rows that fail before a plug-in exists get a null next_, so the factory makes nothing.
    next_ = row.created ? &recording : nullptr;
    auto plugin = make_plugin();
    std::vector<std::pair<bool, QString>> finished;
    // The connection records each finish, so the test can check that exactly one
    // instantiationFinished is emitted per configuration.
    QObject::connect(
        plugin.get(), &Plugin::instantiationFinished,
        [&](bool successful, const QString &error) { finished.emplace_back(successful, error); });
    // Builds a configuration by hand, so that missing or broken paths and arbitrary unique ids can
    // be given.
    auto configuration = std::make_unique<PluginConfiguration>();
    auto descriptor = std::make_unique<PluginDescriptor>();
    descriptor->path_or_id_ = row.path;
    descriptor->unique_id_ = row.unique_id;
    configuration->set_descriptor(std::move(descriptor));

    // The test expects this to finish instantiation at once and synchronously, since the finish is
    // checked right after without pumping events.
    plugin->set_configuration(std::move(configuration), true);

    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0].first);
    // The error text is expected to be empty even on failure; the reason is only in the warning.
    EXPECT_TRUE(finished[0].second.isEmpty());
    EXPECT_EQ(plugin->instantiationStatus(), Plugin::InstantiationStatus::Failed);
    const auto texts = warnings();
    ASSERT_EQ(texts.size(), 1u);
    // Only the prefix is compared. For a missing module the rest is the loader's own message.
    EXPECT_EQ(texts[0].substr(0, row.warning.size()), row.warning);
    EXPECT_EQ(plugin->plugin_loaded(), row.library_stays_loaded);
    // Ports must not exist after a failure, even for the rows where ports were declared but one
    // was refused or out of range.
    EXPECT_TRUE(plugin->input_ports().empty()) << "no port before every port is checked";

    // After unload the entry must be deinitialised. Plug-ins that were created must have been
    // destroyed exactly once, whatever step failed.
    plugin->unload_plugin();
    EXPECT_FALSE(plugin->plugin_loaded());
    EXPECT_EQ(module_.initialised(), 0);
    if (row.created) {
      EXPECT_EQ(std::count(recording.calls.begin(), recording.calls.end(), "destroy"), 1);
    }
    EXPECT_TRUE(recording.violations.empty()) << recording.violations.front();
  }
}

TEST_F(ClapPluginHost, LoadsByHashAndKeepsEveryRuleFromLoadToReload) {
  // Of five descriptions, three are skipped: the refused one, the one with CLAP_INVALID_ID, and
  // the repeat of id 1. The test expects a warning for each. That leaves Drive and the high id.
  recording_.param_infos = {
      clap_param_info{
          .id = 1, .name = "Drive", .min_value = 0, .max_value = 10, .default_value = 2},
      std::nullopt, // refused
      clap_param_info{.id = CLAP_INVALID_ID, .name = "Invalid"},
      clap_param_info{.id = 1, .name = "Repeated"},
      clap_param_info{.id = 0xFFFFFFF0u, .name = "High id", .max_value = 1},
  };
  // Plug-in side values. Drive is 5 in 0 to 10, which reads back as 0.5 normalised; the high id is
  // 0.25 in 0 to 1.
  recording_.param_values = {{1, 5.0}, {0xFFFFFFF0u, 0.25}};
  // Outlive the plug-in, whose destruction unloads it and reports that.
  std::vector<bool> loaded;
  int params_changed = 0;
  auto plugin = make_plugin();
  QObject::connect(
      plugin.get(), &ClapPlugin::pluginLoadedChanged, [&](bool l) { loaded.push_back(l); });
  QObject::connect(plugin.get(), &ClapPlugin::paramsChanged, [&] { ++params_changed; });

  // A load is expected to emit pluginLoadedChanged(true) once and paramsChanged once.
  ASSERT_TRUE(load(*plugin, recording_));
  EXPECT_EQ(loaded, std::vector<bool>{true});
  EXPECT_EQ(params_changed, 1);
  ASSERT_EQ(plugin->params().size(), 4u) << "bypass, gain, and the two sound parameters";
  // Index 2, because bypass and gain take indices 0 and 1.
  const auto &drive = *plugin->params()[2].get_object_as<dsp::ProcessorParameter>();
  EXPECT_EQ(drive.label(), "Drive");
  EXPECT_EQ(drive.unique_id(), "1");
  EXPECT_FLOAT_EQ(drive.baseValue(), 0.5f) << "read back from the plug-in";
  // 0xFFFFFFF0 printed as an unsigned decimal, 4294967280, not as a negative int.
  EXPECT_EQ(
      plugin->params()[3].get_object_as<dsp::ProcessorParameter>()->unique_id(), "4294967280");
  EXPECT_EQ(warnings().size(), 3u) << "each skipped parameter is warned about";
  EXPECT_TRUE(module_.initialised());

  // Loading again unloads first: the plug-in is destroyed once, the entry stays initialised once.
  RecordingPlugin second;
  // The second load happens without generating ports. The loaded signal goes true, false, true,
  // and the first plug-in's last call is destroy.
  ASSERT_TRUE(load(*plugin, second, false));
  EXPECT_EQ(loaded, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(recording_.calls.back(), "destroy");
  EXPECT_EQ(module_.initialised(), 1);
  plugin->unload_plugin();
  EXPECT_EQ(module_.initialised(), 0);
  EXPECT_TRUE(second.violations.empty()) << second.violations.front();
}

// Passes a unique id of 0 straight to load_plugin; the load must still find a descriptor and
// succeed.
TEST_F(ClapPluginHost, AnEmptyIdHashesToZero) {
  auto plugin = make_plugin();
  next_ = &recording_;
  ASSERT_TRUE(plugin->load_plugin(fixture_path("delegating"), 0, true));
}

// A failed version check on a new load must still destroy the plug-in that was already loaded,
// once. The module stays initialised, so the later unload has nothing left to destroy and only
// deinitialises it.
TEST_F(ClapPluginHost, AFailedVersionCheckAfterASoundPluginDestroysTheFirstOnce) {
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording_));
  EXPECT_FALSE(plugin->load_plugin(
      fixture_path("delegating"), hash_of("org.movena.fixture.old-version"), true));
  EXPECT_EQ(std::count(recording_.calls.begin(), recording_.calls.end(), "destroy"), 1);
  EXPECT_EQ(module_.initialised(), 1);
  const auto calls = recording_.calls.size();

  plugin->unload_plugin();
  EXPECT_EQ(recording_.calls.size(), calls) << "nothing left to destroy";
  EXPECT_EQ(module_.initialised(), 0);
  EXPECT_FALSE(plugin->plugin_loaded());
}

TEST_F(ClapPluginHost, MakesPortsFromTheDeclaredPorts) {
  // Main is stereo. Side is a six-channel port of a type named surround, so it tests an
  // unrecognised type.
  recording_.audio_inputs = {
      {.name = "Main", .channel_count = 2, .port_type = CLAP_PORT_STEREO},
      {.name = "Side", .channel_count = 6, .port_type = "surround"},
  };
  // A null port type with two channels is expected to become a mono-layout port of two channels.
  recording_.audio_outputs = {{.name = "Out", .channel_count = 2, .port_type = nullptr}};
  recording_.note_inputs = 2;
  recording_.note_outputs = 1;
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording_));

  // MIDI ports are labelled by kind and by a counter starting at 1, not by plug-in names.
  const auto midi_in = ports_of<dsp::MidiPort>(plugin->input_ports());
  ASSERT_EQ(midi_in.size(), 2u);
  EXPECT_EQ(midi_in[0]->label(), "MIDI Input 1");
  EXPECT_EQ(midi_in[1]->label(), "MIDI Input 2");
  const auto midi_out = ports_of<dsp::MidiPort>(plugin->output_ports());
  ASSERT_EQ(midi_out.size(), 1u);
  EXPECT_EQ(midi_out[0]->label(), "MIDI Output 1");
  const auto audio_in = ports_of<dsp::AudioPort>(plugin->input_ports());
  ASSERT_EQ(audio_in.size(), 2u);
  EXPECT_EQ(audio_in[0]->label(), "Main");
  EXPECT_EQ(audio_in[0]->bus_layout(), dsp::AudioPort::BusLayout::Stereo);
  EXPECT_EQ(audio_in[0]->purpose(), dsp::AudioPort::Purpose::Main);
  EXPECT_EQ(audio_in[1]->bus_layout(), dsp::AudioPort::BusLayout::Mono);
  EXPECT_EQ(audio_in[1]->num_channels(), 6);
  // The second audio input is expected to be the sidechain, the first the main input.
  EXPECT_EQ(audio_in[1]->purpose(), dsp::AudioPort::Purpose::Sidechain);
  const auto audio_out = ports_of<dsp::AudioPort>(plugin->output_ports());
  ASSERT_EQ(audio_out.size(), 1u);
  EXPECT_EQ(audio_out[0]->bus_layout(), dsp::AudioPort::BusLayout::Mono);
  EXPECT_EQ(audio_out[0]->num_channels(), 2) << "a mono port of two channels";

  // Without generating, no port is made, but state and values are still taken.
  auto second = make_plugin();
  // State is given as base 64 before the load. The load hands the decoded bytes to the plug-in and
  // then holds no saved state.
  second->restore_state(QByteArray{"0123456789"}.toBase64().toStdString());
  RecordingPlugin other;
  ASSERT_TRUE(load(*second, other, false));
  EXPECT_TRUE(second->input_ports().empty());
  EXPECT_TRUE(second->output_ports().empty());
  EXPECT_EQ(other.loaded_state, "0123456789");
  EXPECT_FALSE(second->saved_state().has_value());
  // Even without generating ports, a load is expected to flush parameters so that values are read.
  EXPECT_NE(std::find(other.calls.begin(), other.calls.end(), "params.flush"), other.calls.end());
  // Destroyed before the check, so that violations logged during destruction are counted too.
  second.reset();
  EXPECT_TRUE(other.violations.empty()) << other.violations.front();
}

TEST_F(ClapPluginHost, SavedStateThatThePluginCannotTakeIsWarnedAbout) {
  // Each row says whether the plug-in accepts state and whether it has a state extension. The test
  // expects a warning only when the saved 10 bytes cannot be delivered.
  const struct {
    const char *what;
    bool accepted;
    bool has_state;
    const char *warning;
  } cases[] = {
      {"taken", true, true, nullptr},
      {"refused", false, true, "CLAP: the plugin refused its saved state (10 bytes)"},
      {"no state extension", true, false,
       "CLAP: the plugin has no state extension; 10 bytes of saved state are dropped"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    logger_->clear();
    RecordingPlugin recording;
    recording.state_accepted = row.accepted;
    if (!row.has_state) {
      recording.state.load = nullptr; // incomplete, so absent
      recording.state.save = nullptr;
    }
    auto plugin = make_plugin();
    plugin->restore_state(QByteArray{"0123456789"}.toBase64().toStdString());
    ASSERT_TRUE(load(*plugin, recording)) << "the load still succeeds";
    // Saved state is dropped after the load in every row, accepted or not.
    EXPECT_FALSE(plugin->saved_state().has_value());
    const auto texts = warnings();
    if (row.warning == nullptr) {
      EXPECT_TRUE(texts.empty()) << texts.front();
    } else {
      EXPECT_NE(std::find(texts.begin(), texts.end(), row.warning), texts.end());
    }
  }
}

TEST_F(ClapPluginHost, ProcessesWithActivationPortsAndParameterEvents) {
  // Two inputs, so that a silent sidechain can be told apart from a main input carrying signal.
  recording_.audio_inputs = {
      {.name = "Main", .channel_count = 2, .port_type = CLAP_PORT_STEREO},
      {.name = "Side", .channel_count = 1, .port_type = CLAP_PORT_MONO},
  };
  recording_.audio_outputs = {{.name = "Out", .channel_count = 2, .port_type = CLAP_PORT_STEREO}};
  // Mix has a range of 0 to 4, so plug-in value 1 is base 0.25. Setting base 0.75 sends 3.0, and a
  // reported 2.0 becomes base 0.5.
  recording_.param_infos = {clap_param_info{.id = 7, .name = "Mix", .max_value = 4}};
  recording_.param_values = {{7, 1.0}};
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording_));
  auto &mix = *plugin->params()[2].get_object_as<dsp::ProcessorParameter>();
  auto &proxy = *plugin->proxy();

  // Preparation activates the plug-in; activate is its last recorded call.
  plugin->prepare_for_processing(nullptr, 48000, block_length);
  EXPECT_TRUE(proxy.activated());
  EXPECT_EQ(recording_.calls.back(), "activate");
  auto inputs = ports_of<dsp::AudioPort>(plugin->input_ports());
  // One non-zero sample keeps the main input from being constant. The silent sidechain gets
  // constant mask bit 0, giving the masks {0, 1}.
  inputs[0]->buffer()->setSample(0, 0, 0.5f);
  process_blocks(*plugin, 1);
  EXPECT_EQ(recording_.blocks, 1);
  EXPECT_EQ(recording_.block_inputs, 2u) << "a buffer for every declared port";
  EXPECT_EQ(recording_.block_outputs, 1u);
  EXPECT_EQ(recording_.input_constant_masks, (std::vector<std::uint64_t>{0, 1}))
      << "the silent sidechain is cleared and marked constant";
  // Values read back at load already match, so the first blocks send nothing.
  EXPECT_TRUE(recording_.received_values.empty()) << "the plug-in holds every value already";

  mix.setBaseValue(0.75f);
  // Two blocks after one change, yet only one value event goes out.
  process_blocks(*plugin, 2);
  EXPECT_EQ(recording_.received_values, (std::vector<std::pair<clap_id, double>>{{7, 3.0}}))
      << "a change is sent once";

  // A second preparation deactivates first.
  recording_.calls.clear();
  // Preparing again while active must first stop processing and deactivate before activating
  // again.
  plugin->prepare_for_processing(nullptr, 48000, block_length);
  EXPECT_EQ(
      recording_.calls, (std::vector<std::string>{"stop_processing", "deactivate", "activate"}));
  process_blocks(*plugin, 1);

  // A value the plug-in reports while processing reaches the parameter on the main thread.
  recording_.reported_value = {7, 2.0};
  process_blocks(*plugin, 1);
  EXPECT_TRUE(test::pump_events_until([&] { return mix.baseValue() == 0.5f; }));

  recording_.calls.clear();
  // Release stops processing, then deactivates, and leaves the proxy neither activated nor
  // processing.
  plugin->release_resources();
  EXPECT_EQ(recording_.calls, (std::vector<std::string>{"stop_processing", "deactivate"}));
  EXPECT_FALSE(proxy.activated());
  EXPECT_FALSE(proxy.processing());
}

TEST_F(ClapPluginHost, PassesMidiInAndOutWithTheirTimesInTheBlock) {
  recording_.note_outputs = 1;
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording_));
  plugin->prepare_for_processing(nullptr, 48000, block_length);
  auto *midi_in = ports_of<dsp::MidiPort>(plugin->input_ports()).front();
  auto *midi_out = ports_of<dsp::MidiPort>(plugin->output_ports()).front();
  // Two events on the input port at frames 10 and 40 of the cycle.
  midi_in->midi_events().current_events.push_back({.raw_message = {0x90, 60, 100}, .time = 10});
  midi_in->midi_events().current_events.push_back({.raw_message = {0x80, 60, 0}, .time = 40});
  // The plug-in sends one event at frame 5 of the block it is given.
  recording_.sent_midi = RecordingPlugin::Midi{{0x91, 64, 90}, 5};

  // One block of the cycle, from frame 8, then the output port's own block, as a graph runs them.
  std::jthread{[&] {
    set_audio_thread_flag(true);
    test::ProcessingContext context;
    const auto block = test::ProcessingContext::block(8, 16);
    plugin->process_block(block, context.transport, context.tempo_map);
    midi_out->process_block(block, context.transport, context.tempo_map);
  }};

  EXPECT_EQ(recording_.received_midi, (std::vector<RecordingPlugin::Midi>{{{0x90, 60, 100}, 2}}))
      << "only the block's events, timed from its start";
  ASSERT_EQ(midi_out->midi_events().current_events.size(), 1u);
  const auto &sent = *midi_out->midi_events().current_events.begin();
  EXPECT_EQ(sent.raw_message, (std::array<std::uint8_t, 3>{0x91, 64, 90}));
  EXPECT_EQ(sent.time, 13u);
  EXPECT_EQ(midi_out->midi_events().queued_events.size(), 0u);
  plugin->release_resources();
}

TEST_F(ClapPluginHost, FlushRequestsRunOnTheMainThreadOnlyWhileDeactivated) {
  // An id above the signed 32-bit range, to show that ids survive the paramAdjusted signal
  // unchanged.
  recording_.param_infos = {clap_param_info{.id = 0xFFFFFFF0u, .name = "High", .max_value = 1}};
  recording_.param_values = {{0xFFFFFFF0u, 0.0}};
  auto plugin = make_plugin();
  std::vector<quint32> adjusted;
  QObject::connect(
      plugin.get(), &ClapPlugin::paramAdjusted, [&](quint32 id) { adjusted.push_back(id); });
  ASSERT_TRUE(load(*plugin, recording_));
  const auto *host = recording_.host();
  // The host's params extension, obtained the way a plug-in asks for it.
  const auto *params =
      static_cast<const clap_host_params *>(host->get_extension(host, CLAP_EXT_PARAMS));

  plugin->prepare_for_processing(nullptr, 48000, block_length);
  recording_.calls.clear();
  // While activated, the test expects no main-thread flush within 30 ms of the request.
  params->request_flush(host);
  pump_for(std::chrono::milliseconds{30});
  EXPECT_TRUE(recording_.calls.empty()) << "no main-thread flush while activated";
  plugin->release_resources();

  recording_.calls.clear();
  recording_.reported_value = {0xFFFFFFF0u, 1.0};
  // Once deactivated, the request runs params.flush on the main thread. The reported value 1.0
  // then reaches the parameter and emits paramAdjusted with the full unsigned id.
  params->request_flush(host);
  ASSERT_TRUE(test::pump_events_until([&] { return !adjusted.empty(); }));
  EXPECT_EQ(recording_.calls, std::vector<std::string>{"params.flush"});
  EXPECT_EQ(adjusted, std::vector<quint32>{0xFFFFFFF0u}) << "ids stay unsigned";
  EXPECT_FLOAT_EQ(plugin->params()[2].get_object_as<dsp::ProcessorParameter>()->baseValue(), 1.0f);
}

TEST_F(ClapPluginHost, CallbackRequestsFromAnyThreadRunOnTheMainThreadUntilUnload) {
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording_));
  const auto *host = recording_.host();
  const auto callbacks = [&] {
    return std::count(recording_.calls.begin(), recording_.calls.end(), "on_main_thread");
  };

  // Three requests from another thread before any event is delivered must lead to exactly one
  // on_main_thread call.
  std::jthread{[host] {
    for (int i = 0; i < 3; ++i) {
      host->request_callback(host);
    }
  }}.join();
  ASSERT_TRUE(test::pump_events_until([&] { return callbacks() == 1; }));
  // The extra 30 ms shows that no second callback arrives late.
  pump_for(std::chrono::milliseconds{30});
  EXPECT_EQ(callbacks(), 1) << "a burst is delivered once";

  plugin->prepare_for_processing(nullptr, 48000, block_length);
  // The plug-in now requests a callback in each of four processed blocks. The test expects them to
  // lead to one more main-thread callback.
  recording_.request_callback_in_process = true;
  process_blocks(*plugin, 4);
  ASSERT_TRUE(test::pump_events_until([&] { return callbacks() == 2; }));
  plugin->release_resources();

  // A request made just before unload must never run, even after events are pumped.
  host->request_callback(host);
  plugin->unload_plugin();
  pump_for(std::chrono::milliseconds{30});
  EXPECT_EQ(callbacks(), 2) << "nothing runs after unload";
}

TEST_F(ClapPluginHost, EntryStaysInitialisedUntilItsLastPluginUnloads) {
  RecordingPlugin other;
  auto first = make_plugin();
  auto second = make_plugin();
  ASSERT_TRUE(load(*first, recording_));
  ASSERT_TRUE(load(*second, other));
  // Recorded so that the test can show the second plug-in's load did not run init again.
  const int inits = module_.inits();
  EXPECT_EQ(module_.initialised(), 1);
  first->unload_plugin();
  // Both plug-ins come from one module, so the entry stays initialised until the last of them
  // unloads.
  EXPECT_EQ(module_.initialised(), 1) << "the second plug-in still needs its module";
  second->unload_plugin();
  EXPECT_EQ(module_.initialised(), 0);
  EXPECT_EQ(module_.inits(), inits);
  EXPECT_TRUE(other.violations.empty()) << other.violations.front();
}

TEST_F(ClapPluginHost, DestroyingALoadedPluginUnloadsItWithItsEditor) {
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording_));
  plugin->prepare_for_processing(nullptr, 48000, block_length);
  process_blocks(*plugin, 1);
  // The window factory makes one window, counted as alive until it is destroyed.
  plugin->setUiVisible(true);
  ASSERT_EQ(windows_.alive, 1);
  recording_.calls.clear();

  // Destroying an active plug-in that shows its editor is expected to destroy the GUI first. It
  // then stops processing, deactivates and destroys, and both the window and the entry go away.
  plugin.reset();

  EXPECT_EQ(
      recording_.calls,
      (std::vector<std::string>{"gui.destroy", "stop_processing", "deactivate", "destroy"}));
  EXPECT_EQ(windows_.alive, 0);
  EXPECT_EQ(module_.initialised(), 0);
}

TEST_F(ClapPluginHost, EditorShowsHidesAndRecreatesAndRefusalsHideIt) {
  // Each row changes what the plug-in's GUI accepts. It gives the one warning expected, whether
  // the editor stays visible, and the calls the fake window sees.
  const struct {
    const char *what;
    std::function<void(RecordingPlugin &)> change;
    const char *warning;
    bool stays_visible;
    std::vector<std::string> window_calls;
  } cases[] = {
      {"embedded", {}, nullptr, true, {"resize 300x200"}},
      {"no suitable api",
       [](RecordingPlugin &p) { p.embedded_gui = p.floating_gui = false; },
       "could not find a suitable gui api",
       true,
       {}},
      {"create refused",
       [](RecordingPlugin &p) { p.gui_creates = false; },
       "could not create the plugin gui",
       false,
       {"hide"}},
      {"size refused",
       [](RecordingPlugin &p) { p.gui_sizes = false; },
       "could not get the size of the plugin gui",
       false,
       {"hide"}},
      {"zero size", [](RecordingPlugin &p) { p.gui_width = p.gui_height = 0; }, nullptr, true, {}},
      {"parent refused",
       [](RecordingPlugin &p) { p.gui_embeds = false; },
       "could not embbed the plugin gui",
       false,
       {"resize 300x200", "hide"}},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    logger_->clear();
    // Resetting windows_ gives each row its own window calls.
    windows_ = {};
    RecordingPlugin recording;
    if (row.change) {
      row.change(recording);
    }
    auto plugin = make_plugin();
    ASSERT_TRUE(load(*plugin, recording));
    std::vector<bool> visibility;
    QObject::connect(
        plugin.get(), &Plugin::uiVisibleChanged, [&](bool v) { visibility.push_back(v); });

    plugin->setUiVisible(true);

    // A refused step turns visibility back off, and the signal then reports false exactly once.
    EXPECT_EQ(plugin->uiVisible(), row.stays_visible);
    // Cleared from inside the slot of the first change, so listeners may see false first.
    EXPECT_EQ(std::count(visibility.begin(), visibility.end(), false), row.stays_visible ? 0 : 1);
    EXPECT_EQ(windows_.calls, row.window_calls);
    const auto texts = warnings();
    if (row.warning == nullptr) {
      EXPECT_TRUE(texts.empty()) << texts.front();
    } else {
      EXPECT_EQ(texts, std::vector<std::string>{row.warning});
    }
    EXPECT_TRUE(recording.violations.empty()) << recording.violations.front();
  }

  // Hiding keeps the GUI; showing again destroys and recreates it.
  windows_ = {};
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording_));
  plugin->setUiVisible(true);
  recording_.calls.clear();
  // Hiding only hides the GUI, with no destroy.
  plugin->setUiVisible(false);
  EXPECT_EQ(recording_.calls, std::vector<std::string>{"gui.hide"});
  recording_.calls.clear();
  // Showing after a hide destroys the old GUI and creates a new one. The factory's count of 2
  // shows that a new window was made.
  plugin->setUiVisible(true);
  EXPECT_EQ(recording_.calls.front(), "gui.destroy");
  EXPECT_EQ(recording_.calls.back(), "gui.show");
  EXPECT_EQ(windows_.made, 2);
}

TEST_F(ClapPluginHost, AnEditorWithoutWindowFactoryIsRefusedWithoutThrowing) {
  // Made without a window factory. Showing the editor must fail with a warning and leave it
  // hidden.
  ClapPlugin plugin{ports_, params_, "no windows"};
  ASSERT_TRUE(load(plugin, recording_));
  plugin.setUiVisible(true);
  EXPECT_FALSE(plugin.uiVisible());
  const auto texts = warnings();
  ASSERT_EQ(texts.size(), 1u);
  // rfind at position 0 checks that the warning starts with this prefix.
  EXPECT_EQ(texts[0].rfind("CLAP: could not show the plugin editor: ", 0), 0u);
}

TEST_F(ClapPluginHost, InputEventsReachThePluginInTimeOrder) {
  using Midi = RecordingPlugin::Midi;
  const struct {
    const char *what;
    // Pushed in this order onto current_events, which is not time order.
    std::vector<dsp::MidiEvent> port_events; // as the port holds them
    std::vector<Midi> received;
  } cases[] = {
      {"queued events, then an upstream port's",
       {{.raw_message = {0x90, 60, 100}, .time = 30}, {.raw_message = {0x90, 62, 100}, .time = 5}},
       {{{0x90, 62, 100}, 5}, {{0x90, 60, 100}, 30}}},
      {"equal times keep their order",
       {{.raw_message = {0x90, 1, 1}, .time = 9},
        {.raw_message = {0x90, 2, 1}, .time = 9},
        {.raw_message = {0x90, 3, 1}, .time = 2}},
       {{{0x90, 3, 1}, 2}, {{0x90, 1, 1}, 9}, {{0x90, 2, 1}, 9}}},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    RecordingPlugin recording;
    recording.param_infos = {clap_param_info{.id = 7, .name = "Mix", .max_value = 1}};
    recording.param_values = {{7, 0.0}};
    auto plugin = make_plugin();
    ASSERT_TRUE(load(*plugin, recording));
    plugin->prepare_for_processing(nullptr, 48000, block_length);
    // Mix, in 0 to 1, is moved from 0 to 1 before the block. The change goes out at frame 0, ahead
    // of every MIDI event.
    plugin->params()[2].get_object_as<dsp::ProcessorParameter>()->setBaseValue(1.0f);
    auto &events = ports_of<dsp::MidiPort>(plugin->input_ports()).front()->midi_events();
    for (const auto &event : row.port_events) {
      events.current_events.push_back(event);
    }

    process_blocks(*plugin, 1);

    EXPECT_EQ(recording.received_midi, row.received);
    EXPECT_EQ(recording.received_values, (std::vector<std::pair<clap_id, double>>{{7, 1.0}}))
        << "the change at frame 0 comes first";
    plugin->release_resources();
    EXPECT_TRUE(recording.violations.empty()) << recording.violations.front();
  }
}

TEST_F(ClapPluginHost, APluginWhoseLoadFailedIsNeverActivated) {
  const struct {
    const char *what;
    std::function<void(RecordingPlugin &)> change;
  } cases[] = {
      {"its init fails", [](RecordingPlugin &p) { p.init_succeeds = false; }},
      {"it has no process function", [](RecordingPlugin &p) { p.functions().process = nullptr; }},
      {"it refuses an audio port", [](RecordingPlugin &p) { p.refused_audio_port = 0; }},
  };
  for (const auto &row : cases) {
    // Each row makes the load fail after the plug-in was created, so there is something to
    // destroy.
    SCOPED_TRACE(row.what);
    RecordingPlugin recording;
    row.change(recording);
    auto plugin = make_plugin();
    ASSERT_FALSE(load(*plugin, recording));
    // Load warnings are cleared, so only what processing and the editor cause is counted.
    logger_->clear();

    plugin->prepare_for_processing(nullptr, 48000, block_length);
    process_blocks(*plugin, 2);
    plugin->setUiVisible(true);
    plugin->release_resources();

    // None of these calls may reach a plug-in whose load failed, whatever the host is asked to do.
    for (const char *call : {"activate", "start_processing", "process", "gui.create"}) {
      EXPECT_EQ(count_of(recording, call), 0) << call;
    }
    // Preparing, processing and showing the editor together are expected to give this one warning.
    EXPECT_EQ(
        warnings(), std::vector<std::string>{"CLAP: no plugin is loaded; the outputs stay silent"});
    plugin->unload_plugin();
    // The failed plug-in is destroyed once, on unload.
    EXPECT_EQ(count_of(recording, "destroy"), 1);
    EXPECT_TRUE(recording.violations.empty()) << recording.violations.front();
  }
}

TEST_F(ClapPluginHost, AFailedBlockIsDiscardedAndReportedOnceOnTheMainThread) {
  const char *const report =
      "CLAP: the plugin failed to process; the outputs of its failed blocks are discarded";
  // Each row gives the status the plug-in returns, the expected last output sample, the expected
  // count of MIDI events, and the warnings.
  const struct {
    const char *what;
    clap_process_status status;
    float output;
    std::size_t midi_out;
    std::vector<std::string> warnings;
  } cases[] = {
      {"continue", CLAP_PROCESS_CONTINUE, 1.0f, 1, {}},
      {"error", CLAP_PROCESS_ERROR, 0.0f, 0, {report}},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    logger_->clear();
    RecordingPlugin recording;
    recording.audio_outputs = {{.name = "Out", .channel_count = 2, .port_type = CLAP_PORT_STEREO}};
    recording.note_outputs = 1;
    // Output_fill makes the plug-in write 1.0 to its outputs. With an error status that output
    // must be discarded as silence.
    recording.output_fill = 1.0f;
    recording.process_status = row.status;
    auto plugin = make_plugin();
    ASSERT_TRUE(load(*plugin, recording));
    plugin->prepare_for_processing(nullptr, 48000, block_length);
    auto *audio_out = ports_of<dsp::AudioPort>(plugin->output_ports()).front();
    auto *midi_out = ports_of<dsp::MidiPort>(plugin->output_ports()).front();

    for (int block = 0; block < 3; ++block) {
      // Set again before every block, so the plug-in sends one MIDI event in each.
      recording.sent_midi = RecordingPlugin::Midi{{0x90, 60, 100}, 3};
      process_blocks_with_outputs(*plugin, 1);
      for (int channel = 0; channel < 2; ++channel) {
        EXPECT_EQ(audio_out->buffer()->getSample(channel, block_length - 1), row.output);
      }
      EXPECT_EQ(midi_out->midi_events().current_events.size(), row.midi_out);
    }
    // Waits until the expected warning count is reached. The further 30 ms shows that no extra
    // report arrives.
    test::pump_events_until([&] { return warnings().size() >= row.warnings.size(); });
    pump_for(std::chrono::milliseconds{30});
    EXPECT_EQ(warnings(), row.warnings) << "three failed blocks, one report";
    plugin->release_resources();
  }
}

TEST_F(ClapPluginHost, ARefusedStartIsRetriedEveryBlockAndWarnedOncePerPreparation) {
  const std::string warning =
      "CLAP: the plugin could not start processing; its outputs stay silent until it does";
  // A stereo output filled with 1.0, so that a silent block is visible as 0.0.
  recording_.audio_outputs = {{.name = "Out", .channel_count = 2, .port_type = CLAP_PORT_STEREO}};
  recording_.output_fill = 1.0f;
  // Every start_processing call is refused until this is set back to true.
  recording_.start_succeeds = false;
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording_));
  auto *audio_out = ports_of<dsp::AudioPort>(plugin->output_ports()).front();
  const auto warned = [&](std::size_t count) { return std::vector<std::string>(count, warning); };
  // Runs three blocks, then waits for the expected total of warnings and reads every warning so
  // far. The logger is never cleared, so totals add up across preparations.
  const auto run_blocks_and_read_warnings = [&](std::size_t expected) {
    process_blocks_with_outputs(*plugin, 3);
    test::pump_events_until([&] { return warnings().size() >= expected; });
    pump_for(std::chrono::milliseconds{30});
    return warnings();
  };

  for (std::size_t preparation = 1; preparation <= 2; ++preparation) {
    SCOPED_TRACE(preparation);
    plugin->prepare_for_processing(nullptr, 48000, block_length);
    // Preparation 1 expects one warning in total and preparation 2 expects two. Each new
    // preparation warns once, while later blocks of the same preparation add none.
    EXPECT_EQ(run_blocks_and_read_warnings(preparation), warned(preparation))
        << "three refused starts, one warning";
    EXPECT_EQ(run_blocks_and_read_warnings(preparation), warned(preparation))
        << "none for later blocks";
    EXPECT_EQ(audio_out->buffer()->getSample(0, block_length - 1), 0.0f);
    plugin->release_resources();
  }
  // Two preparations times two runs times three blocks make 12 refused starts, one per block, and
  // never a process call.
  EXPECT_EQ(count_of(recording_, "start_processing"), 12) << "retried every block";
  EXPECT_EQ(count_of(recording_, "process"), 0);

  // Once the plug-in starts, its blocks are processed, and nothing more is warned about.
  recording_.start_succeeds = true;
  // A third preparation with starts accepted. Its three blocks are processed, the output carries
  // 1.0, and the warning total stays at two.
  plugin->prepare_for_processing(nullptr, 48000, block_length);
  EXPECT_EQ(run_blocks_and_read_warnings(2), warned(2));
  EXPECT_EQ(count_of(recording_, "process"), 3);
  EXPECT_EQ(audio_out->buffer()->getSample(0, block_length - 1), 1.0f);
  plugin->release_resources();
}

TEST_F(ClapPluginHost, TheFirstBlockSendsOnlyValuesThePluginDoesNotHold) {
  recording_.param_infos = {
      // Read back as 0.0005 normalised: the base value stays at the default 0.
      clap_param_info{.id = 1, .name = "Fine", .max_value = 1000, .default_value = 0},
      clap_param_info{.id = 2, .name = "Read back", .max_value = 10, .default_value = 0},
      clap_param_info{.id = 3, .flags = CLAP_PARAM_IS_READONLY, .name = "Meter", .max_value = 1},
      clap_param_info{.id = 4, .name = "Moved", .max_value = 1},
  };
  // Read back, Read back is 5 of 10, which is 0.5 normalised, so it matches. Meter is read-only.
  // Moved is 0.25, and the host moves it to 0.75 before the first block.
  recording_.param_values = {{1, 0.5}, {2, 5.0}, {3, 0.3}, {4, 0.25}};
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording_));
  // Offset by two for bypass and gain, so that index 0 is the first plug-in parameter.
  const auto param = [&](std::size_t index) {
    return plugin->params()[2 + index].get_object_as<dsp::ProcessorParameter>();
  };
  param(2)->setBaseValue(0.9f); // never sent: the plug-in owns its meter
  param(3)->setBaseValue(0.75f);

  plugin->prepare_for_processing(nullptr, 48000, block_length);
  process_blocks(*plugin, 2);
  plugin->release_resources();

  // Only Moved differs from what the plug-in holds, so only it is sent, once, as 0.75 of 0 to 1.
  EXPECT_EQ(recording_.received_values, (std::vector<std::pair<clap_id, double>>{{4, 0.75}}));

  // After a new preparation, nothing: the plug-in heard every value.
  recording_.received_values.clear();
  // A fresh preparation after the value went out is expected to send nothing.
  plugin->prepare_for_processing(nullptr, 48000, block_length);
  process_blocks(*plugin, 1);
  plugin->release_resources();
  EXPECT_TRUE(recording_.received_values.empty());
}

TEST_F(ClapPluginHost, ALoadWhileProcessingIsPreparedFailsAndAChangeReachesTheNextLoad) {
  recording_.param_infos = {clap_param_info{.id = 7, .name = "Mix", .max_value = 1}};
  recording_.param_values = {{7, 0.0}};
  RecordingPlugin second;
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording_));
  // Prepared, so loading another plug-in must be refused outright.
  plugin->prepare_for_processing(nullptr, 48000, block_length);
  logger_->clear();

  second.param_infos = recording_.param_infos;
  second.param_values = {{7, 0.0}};
  // The refused load warns once with a text starting "CLAP: cannot load '". It never reaches the
  // factory's plug-in, and it leaves the current plug-in active.
  EXPECT_FALSE(load(*plugin, second));
  const auto texts = warnings();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("CLAP: cannot load '", 0), 0u);
  EXPECT_TRUE(second.calls.empty()) << "nothing was made";
  EXPECT_TRUE(plugin->proxy()->activated()) << "the loaded plug-in goes on";
  process_blocks(*plugin, 1);
  plugin->release_resources();

  // After release the same plug-in loads. A change made after the next preparation then reaches it
  // at 1.0.
  ASSERT_TRUE(load(*plugin, second));
  plugin->prepare_for_processing(nullptr, 48000, block_length);
  plugin->params()[2].get_object_as<dsp::ProcessorParameter>()->setBaseValue(1.0f);
  process_blocks(*plugin, 1);
  plugin->release_resources();
  EXPECT_EQ(second.received_values, (std::vector<std::pair<clap_id, double>>{{7, 1.0}}));
  plugin->unload_plugin();
  EXPECT_TRUE(second.violations.empty()) << second.violations.front();
}

TEST_F(ClapPluginHost, AReloadThatGeneratesPortsReplacesThoseOfTheLastLoad) {
  // Two audio inputs and one note output, declared again for each reload.
  recording_.audio_inputs = {
      {.name = "Main", .channel_count = 2}, {.name = "Side", .channel_count = 1}};
  recording_.audio_outputs = {{.name = "Out", .channel_count = 2}};
  recording_.note_outputs = 1;
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording_));
  // Collects the registry ids of the input ports, so that replacement can be told apart from
  // reuse.
  const auto ids = [&] {
    std::vector<dsp::PortRegistry::UuidType> found;
    for (const auto &reference : plugin->input_ports()) {
      found.push_back(reference.id());
    }
    return found;
  };
  const auto first_ids = ids();

  const struct {
    const char *what;
    bool generate;
    std::size_t inputs;
    std::size_t outputs;
  } cases[] = {
      {"generating again", true, 3, 2},
      {"loading without generating keeps them", false, 3, 2},
      {"generating once more", true, 3, 2},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    RecordingPlugin again;
    again.audio_inputs = recording_.audio_inputs;
    again.audio_outputs = recording_.audio_outputs;
    again.note_outputs = 1;
    ASSERT_TRUE(load(*plugin, again, row.generate));
    EXPECT_EQ(plugin->input_ports().size(), row.inputs);
    EXPECT_EQ(plugin->output_ports().size(), row.outputs);
    plugin->prepare_for_processing(nullptr, 48000, block_length);
    process_blocks_with_outputs(*plugin, 1);
    // Each reloaded plug-in gets a buffer for both of its audio inputs, through whichever ports
    // are current.
    EXPECT_EQ(again.block_inputs, 2u);
    plugin->release_resources();
    plugin->unload_plugin();
    EXPECT_TRUE(again.violations.empty()) << again.violations.front();
  }
  // Generating again gave new ports with new ids.
  EXPECT_NE(ids(), first_ids) << "replaced";
}

TEST_F(ClapPluginHost, ThreadChecksAnswerFromTheCallingThreadsFlags) {
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording_));
  const auto *host = recording_.host();
  const auto *checks =
      static_cast<const clap_host_thread_check *>(host->get_extension(host, CLAP_EXT_THREAD_CHECK));
  // Each row runs on the main thread or on another thread and sets both flags. The answers must
  // follow the flags alone.
  const struct {
    const char *what;
    bool on_main_thread;
    bool main_flag;
    bool audio_flag;
  } cases[] = {
      {"main thread with its flag", true, true, false},
      {"main thread without flags", true, false, false},
      {"audio thread", false, false, true},
      {"a thread without flags", false, false, false},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    std::pair<bool, bool> answers;
    const auto ask = [&] {
      set_main_thread_flag(row.main_flag);
      set_audio_thread_flag(row.audio_flag);
      answers = {checks->is_main_thread(host), checks->is_audio_thread(host)};
    };
    if (row.on_main_thread) {
      ask();
      // Restores the flags SetUp gave the main thread, so that later rows and TearDown start from
      // them.
      set_main_thread_flag(true);
      set_audio_thread_flag(false);
    } else {
      // Run on a new thread, whose flags are set only there, and joined before the answers are
      // read.
      std::jthread{ask}.join();
    }
    EXPECT_EQ(answers, std::pair(row.main_flag, row.audio_flag));
  }
}

TEST_F(ClapPluginHost, StateGoesOutAndBackThroughSaveAndRestore) {
  const auto base64 = [](const char *text) { return QByteArray{text}.toBase64().toStdString(); };
  // Each row gives what was restored before any load, whether a plug-in is loaded, the expected
  // save_state text, and the one warning expected.
  const struct {
    const char *what;
    std::function<void(RecordingPlugin &)> change;
    bool loaded;
    std::string restored; // before the load
    std::string saved;
    const char *warning;
  } cases[] = {
      {"the loaded plug-in's own state", {}, true, "", base64("own state"), nullptr},
      {"the state waiting for a load", {}, false, base64("waiting"), base64("waiting"), nullptr},
      {"nothing loaded, nothing waiting", {}, false, "", "", nullptr},
      {"a plug-in without the state extension gives nothing",
       [](RecordingPlugin &p) {
         // Removing both functions leaves no usable state extension. The test expects save_state
         // to give an empty text and this warning.
         p.state.save = nullptr;
         p.state.load = nullptr;
       },
       true, "", "", "clap_plugin_state is partially implemented"},
      {"a refused save", [](RecordingPlugin &p) { p.state_to_save.reset(); }, true, "", "",
       "CLAP: the plugin refused to save its state"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    logger_->clear();
    RecordingPlugin recording;
    if (row.change) {
      row.change(recording);
    }
    auto plugin = make_plugin();
    plugin->restore_state(row.restored);
    if (row.loaded) {
      ASSERT_TRUE(load(*plugin, recording));
    }
    EXPECT_EQ(plugin->save_state(), row.saved);
    const auto texts = warnings();
    EXPECT_EQ(
        texts, row.warning ? std::vector<std::string>{row.warning} : std::vector<std::string>{});
    EXPECT_TRUE(recording.violations.empty()) << recording.violations.front();
  }

  // What one plug-in saved, the next load of another gets.
  RecordingPlugin other;
  RecordingPlugin third;
  auto first = make_plugin();
  ASSERT_TRUE(load(*first, recording_));
  const auto saved = first->save_state();
  auto second = make_plugin();
  // One plug-in's saved text, restored into another plug-in before its load, reaches that load
  // decoded.
  second->restore_state(saved);
  ASSERT_TRUE(load(*second, other));
  EXPECT_EQ(other.loaded_state, "own state");

  // An empty text restores nothing; text that is not base 64 is refused and the state kept.
  second->restore_state(base64("kept"));
  // A refused text throws invalid_argument and leaves the earlier saved state in place.
  EXPECT_THROW(second->restore_state("not base 64 !"), std::invalid_argument);
  EXPECT_EQ(second->saved_state(), QByteArray{"kept"});
  // An empty text clears the saved state, so the next load calls no state.load.
  second->restore_state("");
  EXPECT_FALSE(second->saved_state().has_value());
  ASSERT_TRUE(load(*second, third));
  EXPECT_EQ(count_of(third, "state.load"), 0);
  EXPECT_TRUE(other.violations.empty()) << other.violations.front();
}

TEST_F(ClapPluginHost, EachRecordNamesTheLineOfItsOwnCall) {
  // Set up so that one load warns about a refused parameter, refused state and a missing GUI API.
  // Other loads give the missing descriptor, the old version and the refused audio port.
  RecordingPlugin recording;
  recording.param_infos = {std::nullopt};
  recording.state_accepted = false;
  recording.embedded_gui = recording.floating_gui = false;
  RecordingPlugin refusing;
  refusing.refused_audio_port = 0;
  auto plugin = make_plugin();
  plugin->restore_state(QByteArray{"state"}.toBase64().toStdString());
  // 12345 matches no descriptor hash, which gives the "no plugin descriptor" warning.
  ASSERT_FALSE(plugin->load_plugin(fixture_path("delegating"), 12345, true));
  ASSERT_FALSE(plugin->load_plugin(
      fixture_path("delegating"), hash_of("org.movena.fixture.old-version"), true));
  ASSERT_TRUE(load(*plugin, recording));
  plugin->setUiVisible(true);
  ASSERT_FALSE(load(*plugin, refusing));

  // Each message's own words, as they stand in its call.
  const char *const calls[] = {
      "no plugin descriptor",    "Incompatible clap version",         "params.get_info refused",
      "refused its saved state", "could not find a suitable gui api", "audio_ports.get refused",
  };
  // Every record carries the file name and line of the call that logged it. Each expected text
  // must be found in its own call's source.
  const auto records = logger_->records();
  for (const char *call : calls) {
    SCOPED_TRACE(call);
    const auto record = std::find_if(records.begin(), records.end(), [&](const auto &r) {
      return r.level == utils::LogLevel::Warn && r.message.find(call) != std::string::npos;
    });
    ASSERT_NE(record, records.end());
    // The compiler may name the file relative to the build folder: find it below the sources.
    const auto at = record->file_name.rfind("src/plugins/");
    ASSERT_NE(at, std::string::npos) << record->file_name;
    // MOVENA_SOURCE_DIR names the source tree, so the file is read from there at the path below
    // src/plugins/.
    std::ifstream source{std::string{MOVENA_SOURCE_DIR} + "/" + record->file_name.substr(at)};
    ASSERT_TRUE(source.is_open()) << record->file_name;
    std::string text;
    std::string line;
    // Joins the recorded line and the two after it, since a logging call's text may wrap onto the
    // following lines.
    for (int number = 1; std::getline(source, line); ++number) {
      if (number >= record->line && number < record->line + 3) {
        text += line;
      }
    }
    EXPECT_NE(text.find(call), std::string::npos)
        << record->file_name << ":" << record->line << " is not the call";
  }
}

TEST_F(ClapPluginHost, AnEditorWindowFactoryThatMakesNothingIsRefusedWithAWarning) {
  // The factory returns a null window. Showing must fail with a warning, stay hidden and never
  // create the GUI.
  ClapPlugin plugin{ports_, params_, "null windows", [](ClapPlugin &) {
                      return std::unique_ptr<PluginEditorWindow>{};
                    }};
  ASSERT_TRUE(load(plugin, recording_));
  plugin.setUiVisible(true);
  EXPECT_FALSE(plugin.uiVisible());
  EXPECT_EQ(warnings(), std::vector<std::string>{"could not make the editor window"});
  EXPECT_EQ(count_of(recording_, "gui.create"), 0);
}

TEST_F(ClapPluginHost, NewParameterDescriptionsMakeNewParametersWhereTheyDiffer) {
  // Rows differ only in whether the host is prepared when the rescan arrives.
  const struct {
    const char *what;
    bool prepared;
  } cases[] = {
      {"while unprepared: at once", false},
      {"while prepared: at the next preparation", true},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    RecordingPlugin recording;
    // Drive has a range of 0 to 10 and Mix 0 to 1. Mix keeps its description; Drive is renamed
    // below.
    recording.param_infos = {
        clap_param_info{.id = 1, .name = "Drive", .max_value = 10},
        clap_param_info{.id = 2, .name = "Mix", .max_value = 1},
    };
    recording.param_values = {{1, 5.0}, {2, 0.25}};
    auto plugin = make_plugin();
    ASSERT_TRUE(load(*plugin, recording));
    int params_changed = 0;
    QObject::connect(plugin.get(), &ClapPlugin::paramsChanged, [&] { ++params_changed; });
    const auto drive_id = plugin->params()[2].id();
    const auto mix_id = plugin->params()[3].id();
    const auto *host = recording.host();
    const auto *params =
        static_cast<const clap_host_params *>(host->get_extension(host, CLAP_EXT_PARAMS));

    // Renames Drive in place and sets its plug-in value to 2.5. The rescan reads 2.5 of 0 to 10,
    // which is 0.25.
    std::strcpy(recording.param_infos[0]->name, "Drive (warm)");
    recording.param_values[1] = 2.5;
    if (row.prepared) {
      plugin->prepare_for_processing(nullptr, 48000, block_length);
      // While prepared, the rescan must change nothing until the next preparation, even across a
      // processed block.
      params->rescan(host, CLAP_PARAM_RESCAN_INFO);
      process_blocks(*plugin, 1);
      EXPECT_EQ(plugin->params()[2].id(), drive_id) << "nothing changes while prepared";
      EXPECT_EQ(params_changed, 0);
      plugin->release_resources();
      plugin->prepare_for_processing(nullptr, 48000, block_length);
    } else {
      params->rescan(host, CLAP_PARAM_RESCAN_INFO);
    }

    ASSERT_EQ(plugin->params().size(), 4u);
    const auto &drive = *plugin->params()[2].get_object_as<dsp::ProcessorParameter>();
    // A changed description gives a new parameter object with a new id, while the unchanged Mix
    // keeps its own.
    EXPECT_NE(plugin->params()[2].id(), drive_id);
    EXPECT_EQ(drive.label(), "Drive (warm)");
    EXPECT_FLOAT_EQ(drive.baseValue(), 0.25f) << "read back from the plug-in";
    EXPECT_EQ(plugin->params()[3].id(), mix_id) << "an unchanged description keeps its parameter";
    // One paramsChanged for the whole rescan, whether it applied at once or at the next
    // preparation.
    EXPECT_EQ(params_changed, 1);
    if (!row.prepared) {
      plugin->prepare_for_processing(nullptr, 48000, block_length);
    }
    process_blocks(*plugin, 1);
    plugin->release_resources();
    // The new parameter's value was read from the plug-in, so nothing is sent back to it.
    EXPECT_TRUE(recording.received_values.empty()) << "the plug-in holds every value";
    EXPECT_TRUE(recording.violations.empty()) << recording.violations.front();
  }
}

TEST_F(ClapPluginHost, ThePluginsOwnChangeIsNeverSentBack) {
  // The plug-in's reported value is either taken by the main thread before release or left pending
  // until release.
  const struct {
    const char *what;
    bool taken_before_release;
  } cases[] = {
      {"taken by the main thread while processing", true},
      {"released before the main thread took it", false},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    RecordingPlugin recording;
    recording.param_infos = {clap_param_info{.id = 7, .name = "Mix", .max_value = 1}};
    recording.param_values = {{7, 0.5}};
    auto plugin = make_plugin();
    ASSERT_TRUE(load(*plugin, recording));
    auto &mix = *plugin->params()[2].get_object_as<dsp::ProcessorParameter>();
    plugin->prepare_for_processing(nullptr, 48000, block_length);
    process_blocks(*plugin, 1);

    // Its editor moves the value: reported in one block, two more before the main thread runs.
    recording.reported_value = {7, 0.875};
    process_blocks(*plugin, 3);
    if (row.taken_before_release) {
      // The main thread takes 0.875 while processing continues. The blocks after it must not send
      // 0.875 back.
      ASSERT_TRUE(test::pump_events_until([&] { return mix.baseValue() == 0.875f; }));
      process_blocks(*plugin, 2);
    }
    plugin->release_resources();
    EXPECT_FLOAT_EQ(mix.baseValue(), 0.875f) << "the host shows the plug-in's value";
    EXPECT_TRUE(recording.received_values.empty()) << "nothing went back";

    // Nor at the next preparation; the host's own change then goes out once.
    plugin->prepare_for_processing(nullptr, 44100, block_length);
    process_blocks(*plugin, 1);
    EXPECT_TRUE(recording.received_values.empty());
    // A host change after it goes out once, as 0.25, over two blocks.
    mix.setBaseValue(0.25f);
    process_blocks(*plugin, 2);
    plugin->release_resources();
    EXPECT_EQ(recording.received_values, (std::vector<std::pair<clap_id, double>>{{7, 0.25}}));
    EXPECT_TRUE(recording.violations.empty()) << recording.violations.front();
  }
}

TEST_F(ClapPluginHost, StateTextIsTakenWholeOrRefusedWithAReason) {
  // The base 64 of ten bytes is 16 characters ending in padding. The cases below alter this text.
  const std::string valid = QByteArray{"0123456789"}.toBase64().toStdString(); // "MDEy...OQ=="
  const struct {
    const char *what;
    std::string text;
    const char *reason; // in the error; null when taken
  } cases[] = {
      {"as saved", valid, nullptr},
      {"a trailing newline", valid + "\n", nullptr},
      {"surrounding whitespace", " \t\r\n" + valid + "\r\n ", nullptr},
      {"a wrong length", valid.substr(0, valid.size() - 1), "not a multiple of 4"},
      {"a bad character", "MDEy*zQ1Njc4OQ==", "character 5"},
      {"padding inside", "MD==MzQ1Njc4OQ==", "character 3"},
      {"whitespace inside", "MDEy MzQ1Njc4OQ==", "not a multiple of 4"},
      {"three padding characters", "MDEyMzQ1Njc4O===", "padding"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    RecordingPlugin recording;
    auto plugin = make_plugin();
    // Every row starts with "kept" waiting, so a refused text can be shown to leave it in place.
    plugin->restore_state(QByteArray{"kept"}.toBase64().toStdString());
    if (row.reason != nullptr) {
      try {
        plugin->restore_state(row.text);
        // Reached only when restore_state did not throw for a text that should be refused.
        ADD_FAILURE() << "taken";
      } catch (const std::invalid_argument &error) {
        EXPECT_NE(std::string{error.what()}.find(row.reason), std::string::npos) << error.what();
      }
    } else {
      plugin->restore_state(row.text);
    }
    ASSERT_TRUE(load(*plugin, recording));
    // The plug-in gets the decoded ten bytes when the text is taken, and "kept" when it is
    // refused.
    EXPECT_EQ(recording.loaded_state, row.reason != nullptr ? "kept" : "0123456789");
    EXPECT_TRUE(recording.violations.empty()) << recording.violations.front();
  }

  // A blank text keeps no state, as an empty one does.
  RecordingPlugin recording;
  auto plugin = make_plugin();
  plugin->restore_state(valid);
  // A text of whitespace only clears what was restored before it, just as an empty text does.
  plugin->restore_state(" \n");
  EXPECT_FALSE(plugin->saved_state().has_value());
  ASSERT_TRUE(load(*plugin, recording));
  EXPECT_EQ(count_of(recording, "state.load"), 0);
}

TEST_F(ClapPluginHost, AConfigurationGivenWhilePreparedLoadsAtTheNextPreparation) {
  const auto base64 = [](const char *text) { return QByteArray{text}.toBase64().toStdString(); };
  const struct {
    // Rows differ in whether release comes between the new configuration and the next preparation.
    const char *what;
    bool released_first;
  } cases[] = {
      {"released, then prepared", true},
      {"prepared again without a release", false},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    RecordingPlugin first;
    RecordingPlugin second;
    for (auto *recording : {&first, &second}) {
      recording->audio_outputs = {{.name = "Out", .channel_count = 2}};
    }
    // Distinct fills show which plug-in produced the output: 0.25 from the first and 0.5 from the
    // second.
    first.output_fill = 0.25f;
    second.output_fill = 0.5f;
    auto plugin = make_plugin();
    std::vector<Plugin::InstantiationStatus> statuses;
    QObject::connect(
        plugin.get(), &Plugin::instantiationStatusChanged,
        [&](Plugin::InstantiationStatus status) { statuses.push_back(status); });
    // Runs one block with the output ports and reads channel 1, frame 5 of the first audio output.
    const auto output = [&] {
      process_blocks_with_outputs(*plugin, 1);
      return ports_of<dsp::AudioPort>(plugin->output_ports()).front()->buffer()->getSample(1, 5);
    };
    const auto target = testing::fixture_clap("delegating", recording_id);
    next_ = &first;
    // Given while unprepared, this configuration loads at once. The status becomes Successful.
    plugin->set_configuration(target.configuration(), true);
    plugin->prepare_for_processing(nullptr, 48000, block_length);
    EXPECT_EQ(output(), 0.25f);

    next_ = &second;
    // Given while prepared, the configuration is only held. The status becomes Pending, the second
    // plug-in is not made, and the first plug-in still produces output.
    plugin->set_configuration(target.configuration(), true);
    EXPECT_EQ(plugin->instantiationStatus(), Plugin::InstantiationStatus::Pending);
    EXPECT_TRUE(second.calls.empty()) << "nothing loads while prepared";
    EXPECT_EQ(output(), 0.25f) << "the loaded plug-in goes on";
    // The pending configuration has no waiting state. State restored now is returned by save_state
    // and waits for that load.
    EXPECT_EQ(plugin->save_state(), "") << "no state waits for the new configuration";
    plugin->restore_state(base64("second state"));
    EXPECT_EQ(plugin->save_state(), base64("second state"));

    if (row.released_first) {
      plugin->release_resources();
      EXPECT_TRUE(second.calls.empty());
    }
    // The next preparation destroys the first plug-in and loads the second with the waiting state.
    // It then activates the second, whether or not a release came first.
    plugin->prepare_for_processing(nullptr, 44100, block_length);
    EXPECT_EQ(count_of(first, "destroy"), 1);
    EXPECT_EQ(second.loaded_state, "second state");
    EXPECT_EQ(plugin->instantiationStatus(), Plugin::InstantiationStatus::Successful);
    // Statuses go Successful, Pending, Successful, one change per step.
    EXPECT_EQ(
        statuses, (std::vector<Plugin::InstantiationStatus>{
                      Plugin::InstantiationStatus::Successful, Plugin::InstantiationStatus::Pending,
                      Plugin::InstantiationStatus::Successful}));
    EXPECT_TRUE(plugin->proxy()->activated());
    EXPECT_EQ(output(), 0.5f);
    // Once loaded, save_state asks the plug-in, which answers with its own state.
    EXPECT_EQ(plugin->save_state(), base64("own state"));
    plugin->release_resources();
    for (const auto *recording : {&first, &second}) {
      EXPECT_TRUE(recording->violations.empty()) << recording->violations.front();
    }
  }
}

TEST_F(ClapPluginHost, ABlockThePluginDoesNotRunLeavesEveryOutputSilent) {
  RecordingPlugin recording;
  recording.audio_outputs = {{.name = "Out", .channel_count = 2, .port_type = CLAP_PORT_STEREO}};
  recording.note_outputs = 1;
  recording.output_fill = 1.0f;
  auto plugin = make_plugin();
  ASSERT_TRUE(load(*plugin, recording));
  plugin->prepare_for_processing(nullptr, 48000, block_length);
  auto *audio_out = ports_of<dsp::AudioPort>(plugin->output_ports()).front();
  auto *midi_out = ports_of<dsp::MidiPort>(plugin->output_ports()).front();
  // Runs one block in which the plug-in fills its audio with 1.0 and sends one MIDI event. Returns
  // the last audio sample and the MIDI count seen at the output ports.
  const auto sent = [&] {
    recording.sent_midi = RecordingPlugin::Midi{{0x90, 60, 100}, 3};
    process_blocks_with_outputs(*plugin, 1);
    return std::pair{
        audio_out->buffer()->getSample(1, block_length - 1),
        midi_out->midi_events().current_events.size()};
  };
  ASSERT_EQ(sent(), (std::pair{1.0f, std::size_t{1}}));

  // A failed block is silent on every output; the next one sounds again.
  recording.process_status = CLAP_PROCESS_ERROR;
  EXPECT_EQ(sent(), (std::pair{0.0f, std::size_t{0}}));
  recording.process_status = CLAP_PROCESS_CONTINUE;
  EXPECT_EQ(sent(), (std::pair{1.0f, std::size_t{1}}));
  plugin->release_resources();
  EXPECT_TRUE(recording.violations.empty()) << recording.violations.front();
}

} // namespace
} // namespace movena::plugins
