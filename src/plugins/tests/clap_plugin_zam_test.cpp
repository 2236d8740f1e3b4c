// The system's real CLAP plug-ins hosted as plug-ins: loaded by their id hash, given ports and
// parameters, processed on an audio thread, unloaded and loaded again, without any report.
#include <QCoreApplication>

#include "plugins/clap_plugin.h"
#include "plugins/clap_plugin_proxy.h"
#include "plugins/clap_thread_flags.h"

#include "clap_fixtures.h"
#include "clap_workstation_rig.h"
#include "ports_of_kind.h"
#include "support/capturing_logger.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace movena::plugins {
namespace {

using testing::ports_of;

// Pairs the name used as plug-in file stem and `ClapPlugin` name with the id handed to
// `load_plugin`.
struct ZamPlugin {
  const char *name;
  // The hash of "com.zamaudio.<name>".
  std::int64_t unique_id;
};

// Seventeen rows, each loaded in turn by the first test.
const ZamPlugin zam_plugins[] = {
    {"ZaMaximX2", 2036906922}, {"ZaMultiComp", 2004454192},   {"ZaMultiCompX2", 2135132682},
    {"ZamAutoSat", 243941922}, {"ZamComp", 540266628},        {"ZamCompX2", -494810530},
    {"ZamDelay", -430979410},  {"ZamDynamicEQ", -1652763434}, {"ZamEQ2", -121118447},
    {"ZamGEQ31", -429189604},  {"ZamGate", 540372544},        {"ZamGateX2", -393025254},
    {"ZamGrains", -377886835}, {"ZamHeadX2", -361269009},     {"ZamPhono", -419804509},
    {"ZamTube", 540778489},    {"ZamVerb", 540823188},
};

// Frames per block, used for `prepare_for_processing`, for filling the input signal and for
// scanning every output sample.
constexpr std::uint32_t zam_block_length = 256;

// Builds "<name>.clap" inside the system CLAP directory and converts the JUCE path to a
// `std::string`, then to a filesystem path.
std::filesystem::path zam_path(const char *name) {
  return testing::system_clap_directory()
      .getChildFile(juce::String{name} + ".clap")
      .getFullPathName()
      .toStdString();
}

class ClapPluginZam : public testing::ClapMainThreadTest {
protected:
  // The first parameter the plug-in takes from the host, after the bypass and gain.
  static dsp::ProcessorParameter *changeable_parameter(ClapPlugin &plugin) {
    auto &proxy = *plugin.proxy();
    // Host parameters 0 and 1 have no CLAP counterpart, so host index i maps to CLAP index i - 2
    // (host index 2 is CLAP parameter 0); read-only parameters and those whose range is a single
    // value are skipped.
    for (std::size_t index = 2; index < plugin.params().size(); ++index) {
      clap_param_info info{};
      if (proxy.params_get_info(static_cast<std::uint32_t>(index - 2), info) &&
          (info.flags & CLAP_PARAM_IS_READONLY) == 0 && info.max_value > info.min_value) {
        return plugin.params()[index].get_object_as<dsp::ProcessorParameter>();
      }
    }
    // No parameter qualifies, as for ZamAutoSat.
    return nullptr;
  }

  // 100 blocks on an audio thread with a signal in the first input, each followed by the output
  // ports' own blocks as a graph runs them; counts what those blocks hold.
  struct Outputs {
    // NaN or infinite samples across all channels of all output ports over all 100 blocks.
    int non_finite_samples = 0;
    // Blocks in which any output sample is non-zero, so at most 100.
    int audible_blocks = 0;
    // Sum of each MIDI output port's current event count over all blocks.
    std::size_t midi_events = 0;
  };
  static Outputs process_blocks(ClapPlugin &plugin) {
    // Ports are collected on the calling thread before the audio thread starts.
    const auto inputs = ports_of<dsp::AudioPort>(plugin.input_ports());
    const auto outputs = ports_of<dsp::AudioPort>(plugin.output_ports());
    const auto midi_outputs = ports_of<dsp::MidiPort>(plugin.output_ports());
    Outputs seen;
    // The `std::jthread` is a temporary, so it is joined at the end of this statement; the
    // by-reference captures stay valid and `seen` is complete before it is returned.
    std::jthread{[&] {
      set_audio_thread_flag(true);
      test::ProcessingContext context;
      for (int block = 0; block < 100; ++block) {
        // Plug-ins without audio inputs run without a signal; only the first input is filled, so a
        // sidechain keeps whatever its buffer holds.
        if (!inputs.empty()) {
          auto &buffer = *inputs.front()->buffer();
          for (int channel = 0; channel < buffer.getNumChannels(); ++channel) {
            for (std::uint32_t i = 0; i < zam_block_length; ++i) {
              // A 0.5-amplitude sine stepping 0.05 radians per sample, about 126 samples per
              // cycle, rewritten identically every block.
              buffer.setSample(channel, static_cast<int>(i), 0.5f * std::sin(0.05f * i));
            }
          }
        }
        // Every block is given the same time, starting at sample 0.
        const auto time = test::ProcessingContext::block(0, zam_block_length);
        plugin.process_block(time, context.transport, context.tempo_map);
        // Output ports run after the plug-in, so their blocks see what it just produced.
        for (auto *output : midi_outputs) {
          output->process_block(time, context.transport, context.tempo_map);
          seen.midi_events += output->midi_events().current_events.size();
        }
        // One non-zero sample on any channel of any output port makes the whole block audible.
        bool audible = false;
        for (auto *output : outputs) {
          output->process_block(time, context.transport, context.tempo_map);
          const auto &buffer = *output->buffer();
          for (int channel = 0; channel < buffer.getNumChannels(); ++channel) {
            for (std::uint32_t i = 0; i < zam_block_length; ++i) {
              const float sample = buffer.getSample(channel, static_cast<int>(i));
              seen.non_finite_samples += std::isfinite(sample) ? 0 : 1;
              audible = audible || sample != 0.0f;
            }
          }
        }
        seen.audible_blocks += audible ? 1 : 0;
      }
    }};
    return seen;
  }

  static void expect_sound(const Outputs &seen) {
    EXPECT_EQ(seen.non_finite_samples, 0);
    // More than half of the 100 blocks must be audible.
    EXPECT_GT(seen.audible_blocks, 50) << "the output ports' own blocks hold the sound";
    EXPECT_EQ(seen.midi_events, 0u) << "zam plug-ins send no MIDI";
  }
};

TEST_F(ClapPluginZam, EveryZamPluginLoadsProcessesUnloadsAndReloadsByHash) {
  for (const auto &row : zam_plugins) {
    SCOPED_TRACE(row.name);
    // The fixture's `ports_` and `params_` receive the ports and parameters the plug-in creates.
    ClapPlugin plugin{ports_, params_, row.name};
    std::vector<bool> loaded_signals;
    // Records every `pluginLoadedChanged` value in order, so the load, unload and reload can be
    // checked as one sequence at the end.
    QObject::connect(&plugin, &ClapPlugin::pluginLoadedChanged, [&](bool loaded) {
      loaded_signals.push_back(loaded);
    });
    ASSERT_TRUE(plugin.load_plugin(zam_path(row.name), row.unique_id, true));
    EXPECT_EQ(loaded_signals, std::vector<bool>{true});
    auto &proxy = *plugin.proxy();

    // Ports: one audio port per declared port, mono since zam leaves the type unset.
    const auto inputs = ports_of<dsp::AudioPort>(plugin.input_ports());
    const auto outputs = ports_of<dsp::AudioPort>(plugin.output_ports());
    // Every input port is an audio port, so no MIDI input port was created.
    ASSERT_EQ(inputs.size(), plugin.input_ports().size());
    ASSERT_EQ(inputs.size(), proxy.audio_ports_count(true));
    ASSERT_EQ(outputs.size(), proxy.audio_ports_count(false));
    ASSERT_FALSE(outputs.empty());
    for (std::uint32_t index = 0; index < outputs.size(); ++index) {
      clap_audio_port_info info{};
      ASSERT_TRUE(proxy.audio_ports_get(index, false, info));
      EXPECT_EQ(outputs[index]->num_channels(), info.channel_count);
      EXPECT_EQ(outputs[index]->bus_layout(), dsp::AudioPort::BusLayout::Mono);
      EXPECT_EQ(outputs[index]->label(), info.name);
    }

    // Parameters: one per CLAP parameter, each base value read back from the plug-in.
    ASSERT_EQ(plugin.params().size(), 2 + proxy.params_count());
    // A snapshot of each parameter's info and value before processing, compared after release to
    // show untouched values were never sent.
    std::vector<std::pair<clap_param_info, double>> own_values;
    for (std::uint32_t index = 0; index < proxy.params_count(); ++index) {
      clap_param_info info{};
      double value = 0;
      ASSERT_TRUE(proxy.params_get_info(index, info));
      ASSERT_TRUE(proxy.params_get_value(info.id, value));
      own_values.emplace_back(info, value);
      const auto &parameter = *plugin.params()[2 + index].get_object_as<dsp::ProcessorParameter>();
      // The id is the decimal form of the CLAP id; it is parsed back with `std::stoul` after
      // processing.
      EXPECT_EQ(parameter.unique_id(), std::to_string(info.id));
      EXPECT_EQ(parameter.label(), info.name);
      // Base values are normalised, so the plug-in's plain value is mapped through the range
      // before comparing.
      EXPECT_NEAR(parameter.baseValue(), parameter.range().convertTo0To1(value), 0.001);
    }

    // A change of a parameter reaches the plug-in as an event while it processes.
    auto *changed = changeable_parameter(plugin); // ZamAutoSat has none
    // Only ZamAutoSat may lack a changeable parameter; a missing one elsewhere, or one found
    // there, fails.
    ASSERT_EQ(changed != nullptr, std::string_view{row.name} != "ZamAutoSat");
    // Moves to the far end: base 0.3 gives a target of 1.0, base 0.7 gives 0.0; stays 0 when
    // nothing changes.
    const float target = changed != nullptr && changed->baseValue() < 0.5f ? 1.0f : 0.0f;
    if (changed != nullptr) {
      changed->setBaseValue(target);
    }
    // Activates the plug-in at 48 kHz with 256-frame blocks.
    plugin.prepare_for_processing(nullptr, 48000, zam_block_length);
    EXPECT_TRUE(proxy.activated());
    expect_sound(process_blocks(plugin));
    // Still true after the audio thread has ended; only `release_resources` stops processing.
    EXPECT_TRUE(proxy.processing());
    plugin.release_resources();
    EXPECT_FALSE(proxy.activated());
    EXPECT_FALSE(proxy.processing());
    if (changed != nullptr) {
      double value = 0;
      // Read after release, so the value shows the event was delivered during the blocks.
      ASSERT_TRUE(proxy.params_get_value(
          static_cast<clap_id>(std::stoul(changed->unique_id().str())), value));
      EXPECT_NEAR(changed->range().convertTo0To1(static_cast<float>(value)), target, 1e-6);
    }
    // Every other value the host left alone is still the plug-in's own.
    for (const auto &[info, before] : own_values) {
      double value = 0;
      // Read-only parameters and the changed one are skipped; every other value must match
      // exactly.
      if ((info.flags & CLAP_PARAM_IS_READONLY) == 0 &&
          (changed == nullptr || changed->unique_id().str() != std::to_string(info.id))) {
        ASSERT_TRUE(proxy.params_get_value(info.id, value));
        EXPECT_EQ(value, before) << info.name;
      }
    }

    plugin.unload_plugin();
    EXPECT_FALSE(plugin.plugin_loaded());
    // The proxy object outlives the unload but no longer holds a plug-in.
    EXPECT_EQ(proxy.plugin(), nullptr);

    // Loading again keeps the ports and the parameters it made before.
    const auto first_parameter = plugin.params().back().id();
    // This second load passes false as the third argument.
    ASSERT_TRUE(plugin.load_plugin(zam_path(row.name), row.unique_id, false));
    // Compares port pointers, so the same port objects are reused.
    EXPECT_EQ(ports_of<dsp::AudioPort>(plugin.input_ports()), inputs);
    EXPECT_EQ(plugin.params().back().id(), first_parameter);
    plugin.prepare_for_processing(nullptr, 48000, zam_block_length);
    expect_sound(process_blocks(plugin));
    plugin.release_resources();
    // The unload emitted false and each load emitted true, with nothing else in between.
    EXPECT_EQ(loaded_signals, (std::vector<bool>{true, false, true}));
  }
}

TEST_F(ClapPluginZam, ZamCompHasAMainInputAndASidechainInputAfterEveryLoad) {
  ClapPlugin plugin{ports_, params_, "ZamComp"};
  // Loaded twice without an unload; the second load must not duplicate the ports.
  ASSERT_TRUE(plugin.load_plugin(zam_path("ZamComp"), 540266628, true));
  ASSERT_TRUE(plugin.load_plugin(zam_path("ZamComp"), 540266628, true));
  ASSERT_EQ(ports_of<dsp::AudioPort>(plugin.output_ports()).size(), 1u);
  const auto inputs = ports_of<dsp::AudioPort>(plugin.input_ports());
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0]->label(), "Audio Input");
  EXPECT_EQ(inputs[0]->purpose(), dsp::AudioPort::Purpose::Main);
  EXPECT_EQ(inputs[1]->label(), "Sidechain Input");
  EXPECT_EQ(inputs[1]->purpose(), dsp::AudioPort::Purpose::Sidechain);
  EXPECT_TRUE(ports_of<dsp::MidiPort>(plugin.input_ports()).empty());
}

} // namespace
} // namespace movena::plugins
