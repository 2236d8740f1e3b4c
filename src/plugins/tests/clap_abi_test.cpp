// Our ABI declarations against real plug-ins: reading their entries and descriptors, and hosting
// one.
#include "clap_fixtures.h"
#include "plugins/clap_abi/clap.h"
#include "plugins/clap_module.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace movena::plugins {
namespace {

using testing::system_clap_directory;

// Keeps the library loaded for as long as the entry and factory pointers read from it are in use.
// Members are destroyed in reverse order, so the library goes last.
struct LoadedModule {
  QLibrary library;
  const clap_plugin_entry *entry = nullptr;
  const clap_plugin_factory *factory = nullptr;
};

// Reports failure through gtest assertions, which can only return from a void function. Callers
// wrap it in ASSERT_NO_FATAL_FAILURE so that a failure here also stops the test. The entry must be
// initialised with the module's path before its factory is asked for.
void load_module(const juce::File &file, LoadedModule &module) {
  const auto path = file.getFullPathName().toStdString();
  ASSERT_TRUE(load_library(module.library, path)) << module.library.errorString().toStdString();
  module.entry = resolve_clap_entry(module.library);
  ASSERT_NE(module.entry, nullptr);
  ASSERT_TRUE(module.entry->init(path.c_str()));
  module.factory =
      static_cast<const clap_plugin_factory *>(module.entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  ASSERT_NE(module.factory, nullptr);
}

TEST(ClapAbi, ReadsTheEntryAndDescriptorOfEveryRealPlugin) {
  // Non-recursive, so only .clap files directly in the directory are found. The assertion after it
  // keeps the loop from passing with nothing checked when the directory is empty.
  const auto files = system_clap_directory().findChildFiles(juce::File::findFiles, false, "*.clap");
  ASSERT_FALSE(files.isEmpty());
  for (const auto &file : files) {
    SCOPED_TRACE(file.getFullPathName().toStdString());
    LoadedModule module;
    ASSERT_NO_FATAL_FAILURE(load_module(file, module));
    // Whatever version the installed package was built with, it is a 1.x our host accepts.
    EXPECT_EQ(module.entry->clap_version.major, 1u);
    EXPECT_TRUE(clap_version_is_compatible(module.entry->clap_version));

    // Each installed module is expected to carry exactly one plug-in. Index 0 is therefore valid,
    // and index 1, checked at the end of the loop, must answer null.
    ASSERT_EQ(module.factory->get_plugin_count(module.factory), 1u);
    const auto *descriptor = module.factory->get_plugin_descriptor(module.factory, 0);
    ASSERT_NE(descriptor, nullptr);
    const auto stem = file.getFileNameWithoutExtension().toStdString();
    EXPECT_EQ(descriptor->clap_version.major, 1u);
    // The id is expected to be a fixed reverse-domain prefix followed by the file's stem, and the
    // name is expected to be the stem alone.
    EXPECT_EQ(std::string{descriptor->id}, "com.zamaudio." + stem);
    EXPECT_EQ(std::string{descriptor->name}, stem);
    EXPECT_EQ(std::string{descriptor->vendor}, "Damien Zammit");
    EXPECT_EQ(std::string{descriptor->version}, "");
    ASSERT_NE(descriptor->features, nullptr);
    EXPECT_EQ(std::string{descriptor->features[0]}, "audio-effect");
    EXPECT_EQ(module.factory->get_plugin_descriptor(module.factory, 1), nullptr);
  }
}

// A host that offers no extensions.
const clap_host bare_host{
    .clap_version = CLAP_VERSION_INIT,
    .host_data = nullptr,
    .name = "Movena ABI test",
    .vendor = "Movena",
    .url = "",
    .version = "1",
    .get_extension = [](const clap_host *, const char *) -> const void * { return nullptr; },
    .request_restart = [](const clap_host *) {},
    .request_process = [](const clap_host *) {},
    .request_callback = [](const clap_host *) {},
};

// Creates ZamTube and goes through ports, parameters and one processed block, so the plug-in, host,
// audio-ports, params, gui, process, audio-buffer and event-list layouts are all exercised.
TEST(ClapAbi, HostsARealPluginThroughItsExtensionsAndOneBlock) {
  LoadedModule module;
  ASSERT_NO_FATAL_FAILURE(
      load_module(system_clap_directory().getChildFile("ZamTube.clap"), module));
  const auto *descriptor = module.factory->get_plugin_descriptor(module.factory, 0);
  // The host given here offers no extensions, so the plug-in must create and run without any.
  const auto *plugin = module.factory->create_plugin(module.factory, &bare_host, descriptor->id);
  ASSERT_NE(plugin, nullptr);
  // The plug-in must hand back the very descriptor the factory gave, compared by address.
  EXPECT_EQ(plugin->desc, descriptor);
  // init must succeed before any extension is queried.
  ASSERT_TRUE(plugin->init(plugin));

  const auto *audio_ports = static_cast<const clap_plugin_audio_ports *>(
      plugin->get_extension(plugin, CLAP_EXT_AUDIO_PORTS));
  ASSERT_NE(audio_ports, nullptr);
  // Both directions are checked. Each carries one mono main port, and the port names differ only
  // by direction.
  for (const bool is_input : {true, false}) {
    ASSERT_EQ(audio_ports->count(plugin, is_input), 1u);
    clap_audio_port_info info{};
    ASSERT_TRUE(audio_ports->get(plugin, 0, is_input, &info));
    EXPECT_EQ(std::string{info.name}, is_input ? "Audio Input" : "Audio Output");
    EXPECT_EQ(info.channel_count, 1u);
    EXPECT_TRUE(info.flags & CLAP_AUDIO_PORT_IS_MAIN);
  }

  const auto *params =
      static_cast<const clap_plugin_params *>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
  ASSERT_NE(params, nullptr);
  ASSERT_EQ(params->count(plugin), 7u);
  clap_param_info drive{};
  // Parameter index 0 is a drive with a range of 0.1 to 11. Index 4, read next, is a stepped
  // choice.
  ASSERT_TRUE(params->get_info(plugin, 0, &drive));
  EXPECT_EQ(std::string{drive.name}, "Tube Drive");
  EXPECT_NEAR(drive.min_value, 0.1, 1e-6);
  EXPECT_NEAR(drive.max_value, 11.0, 1e-6);
  EXPECT_TRUE(drive.flags & CLAP_PARAM_IS_AUTOMATABLE);
  clap_param_info tone_stack{};
  ASSERT_TRUE(params->get_info(plugin, 4, &tone_stack));
  EXPECT_EQ(std::string{tone_stack.name}, "Tone Stack Model");
  EXPECT_TRUE(tone_stack.flags & CLAP_PARAM_IS_STEPPED);
  // Starts at -1 so the check below proves that get_value wrote the value rather than leaving it.
  double value = -1.0;
  ASSERT_TRUE(params->get_value(plugin, tone_stack.id, &value));
  EXPECT_DOUBLE_EQ(value, tone_stack.default_value);
  // Zero-filled and sized CLAP_NAME_SIZE. Passing sizeof gives the plug-in that capacity, so it
  // may not write past it.
  char text[CLAP_NAME_SIZE] = {};
  ASSERT_TRUE(params->value_to_text(plugin, tone_stack.id, value, text, sizeof text));
  EXPECT_EQ(std::string{text}, "1959 Bassman 5F6-A");
  // Extensions the plug-in does not implement must answer null rather than a table.
  EXPECT_EQ(plugin->get_extension(plugin, CLAP_EXT_STATE), nullptr);
  EXPECT_EQ(plugin->get_extension(plugin, CLAP_EXT_NOTE_PORTS), nullptr);

  const auto *gui =
      static_cast<const clap_plugin_gui *>(plugin->get_extension(plugin, CLAP_EXT_GUI));
  ASSERT_NE(gui, nullptr);
  // Embedded, not floating, support is asked for: X11 must be supported and Cocoa must not.
  EXPECT_TRUE(gui->is_api_supported(plugin, CLAP_WINDOW_API_X11, false));
  EXPECT_FALSE(gui->is_api_supported(plugin, CLAP_WINDOW_API_COCOA, false));

  constexpr std::uint32_t frames = 256;
  // Activated at 48 kHz for blocks of 1 to 256 frames. start_processing must follow activation
  // before process is called.
  ASSERT_TRUE(plugin->activate(plugin, 48000.0, 1, frames));
  ASSERT_TRUE(plugin->start_processing(plugin));
  // The output is prefilled with 7.0, above anything this input can produce. The magnitude check
  // below therefore shows that every sample was overwritten.
  std::vector<float> input(frames), output(frames, 7.0f);
  for (std::uint32_t i = 0; i < frames; ++i) {
    // A sine of amplitude 0.5 advancing 0.1 radian per frame, so the input is never silent.
    input[i] = 0.5f * std::sin(0.1f * static_cast<float>(i));
  }
  float *input_channels[] = {input.data()};
  float *output_channels[] = {output.data()};
  // One channel of 32-bit data, no 64-bit data, zero latency and no constant channels.
  const clap_audio_buffer input_buffer{input_channels, nullptr, 1, 0, 0};
  clap_audio_buffer output_buffer{output_channels, nullptr, 1, 0, 0};
  // An event list that is always empty: its size is 0, so get is never expected to be called.
  const clap_input_events no_input_events{
      nullptr, [](const clap_input_events *) -> std::uint32_t { return 0; },
      [](const clap_input_events *, std::uint32_t) -> const clap_event_header * {
        return nullptr;
      }};
  // Output events are accepted and dropped, so a plug-in that emits events never sees a failed
  // push.
  const clap_output_events ignored_output_events{
      nullptr, [](const clap_output_events *, const clap_event_header *) { return true; }};
  const clap_process process{
      .steady_time = 0,
      .frames_count = frames,
      .transport = nullptr,
      .audio_inputs = &input_buffer,
      .audio_outputs = &output_buffer,
      .audio_inputs_count = 1,
      .audio_outputs_count = 1,
      .in_events = &no_input_events,
      .out_events = &ignored_output_events,
  };
  // Any status except an error passes, since continue, sleep and tail are all valid outcomes of
  // one block.
  EXPECT_NE(plugin->process(plugin, &process), CLAP_PROCESS_ERROR);
  double energy = 0.0;
  // Each sample must be finite and below the 7.0 fill. A positive energy then shows the output is
  // not silence.
  for (const float sample : output) {
    ASSERT_TRUE(std::isfinite(sample));
    ASSERT_LT(std::abs(sample), 7.0f);
    energy += sample * sample;
  }
  EXPECT_GT(energy, 0.0);

  // Teardown runs in reverse of setup: stop processing, deactivate, destroy, then deinit the
  // entry.
  plugin->stop_processing(plugin);
  plugin->deactivate(plugin);
  plugin->destroy(plugin);
  module.entry->deinit();
}

} // namespace
} // namespace movena::plugins
