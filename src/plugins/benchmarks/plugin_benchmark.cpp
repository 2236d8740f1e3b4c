// Descriptor XML against JUCE's own XML of the same description, and an internal plug-in's block
// against copying that block from port to port.
#include "test_plugin.h"

#include "plugins/plugin_descriptor.h"

#include "support/benchmark_ratio_table.h"
#include "support/processing_context.h"

#include <QCoreApplication>

#include <juce_audio_processors/juce_audio_processors.h>

#include <benchmark/benchmark.h>

namespace movena::plugins {
namespace {

constexpr std::uint32_t block_length = 256;

// Builds one fixed CLAP description, so every XML row serialises the same content.
std::unique_ptr<PluginDescriptor> make_descriptor() {
  auto descriptor = std::make_unique<PluginDescriptor>();
  descriptor->protocol_ = Protocol::ProtocolType::CLAP;
  descriptor->path_or_id_ = std::filesystem::path{"/usr/lib/clap/ZamDelay.clap"};
  descriptor->unique_id_ = -430979410;
  descriptor->name_ = "ZamDelay";
  descriptor->vendor_ = "Damien Zammit";
  descriptor->category_text_ = "delay";
  return descriptor;
}

// Parses the text and loads it into a PluginDescription. If parsing or loading fails, the run is
// marked as an error instead of timing a failed read.
void read_back(const juce::String &text, benchmark::State &state) {
  const auto xml = juce::parseXML(text);
  juce::PluginDescription description;
  if (xml == nullptr || !description.loadFromXml(*xml))
    state.SkipWithError("no description read back");
  benchmark::DoNotOptimize(description);
}

void SerializeToString(benchmark::State &state) {
  const auto descriptor = make_descriptor();
  for (auto _ : state)
    benchmark::DoNotOptimize(descriptor->serializeToString());
}
BENCHMARK(SerializeToString);

void JuceXmlToString(benchmark::State &state) {
  // The baseline for SerializeToString: the same descriptor converted to JUCE's description and
  // written with JUCE's own XML.
  const auto description = to_juce_description(*make_descriptor());
  for (auto _ : state)
    benchmark::DoNotOptimize(description->createXml()->toString());
}
BENCHMARK(JuceXmlToString);

void SerializeToStringRoundTrip(benchmark::State &state) {
  const auto descriptor = make_descriptor();
  for (auto _ : state) {
    // The string is converted to UTF-8 and into a juce::String before read_back, so this round
    // trip also times that conversion.
    const QByteArray text = descriptor->serializeToString().toUtf8();
    read_back(juce::String::fromUTF8(text.constData(), static_cast<int>(text.size())), state);
  }
}
BENCHMARK(SerializeToStringRoundTrip);

void JuceXmlRoundTrip(benchmark::State &state) {
  const auto description = to_juce_description(*make_descriptor());
  for (auto _ : state)
    read_back(description->createXml()->toString(), state);
}
BENCHMARK(JuceXmlRoundTrip);

QCoreApplication &application() {
  // argc is static because QCoreApplication keeps a reference to it for its whole life. The
  // function-local static creates one application, shared by every StereoPlugin.
  static int argc = 0;
  static QCoreApplication app(argc, nullptr); // the plug-in's timer needs one
  return app;
}

/// A prepared stereo internal plug-in.
struct StereoPlugin {
  // A bypassed plug-in gets 1 as the bypass base value, otherwise 0. It is then prepared for 48
  // kHz blocks of block_length frames.
  explicit StereoPlugin(bool bypassed) {
    plugin.bypass_parameter().setBaseValue(bypassed ? 1.0f : 0.0f);
    plugin.prepare_for_processing(nullptr, 48000, block_length);
  }

  /// Every block clears the inputs: give them a signal again.
  void fill_input() { input.buffer()->setSample(0, 0, 0.5f); }

  // Members are initialised in declaration order: the application, the registries, the plug-in
  // that uses them, then its stereo ports. All of this happens before the constructor body
  // prepares the plug-in.
  QCoreApplication &app = application();
  dsp::PortRegistry ports;
  dsp::ParameterRegistry params;
  testing::TestPlugin plugin{ports, params, "bench"};
  dsp::AudioPort &input = plugin.add_stereo_input();
  dsp::AudioPort &output = plugin.add_stereo_output();
};

void InternalPluginBlock(benchmark::State &state) {
  // Argument 0 times a processed block and argument 1 a bypassed one.
  const bool bypassed = state.range(0) != 0;
  StereoPlugin stereo{bypassed};
  test::ProcessingContext context;
  const auto block = test::ProcessingContext::block(0, block_length);
  for (auto _ : state) {
    stereo.fill_input();
    stereo.plugin.process_block(block, context.transport, context.tempo_map);
  }
  state.SetLabel(bypassed ? "bypassed" : "processed");
}
BENCHMARK(InternalPluginBlock)->Arg(0)->Arg(1);

void CopyAudioFromPort(benchmark::State &state) {
  // The baseline: only a port-to-port copy of the same stereo block, with nothing processed by the
  // plug-in.
  StereoPlugin stereo{true};
  const auto block = test::ProcessingContext::block(0, block_length);
  for (auto _ : state) {
    stereo.fill_input();
    stereo.output.copy_audio_from(stereo.input, block);
    // Nothing reads the output, so ClobberMemory stops the copy's writes from being optimised
    // away.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(CopyAudioFromPort);

// Each pair compares a row with its baseline: the descriptor's XML with JUCE's, and both
// internal-plug-in rows with the bare port copy.
[[maybe_unused]] const bool ratios_added = test::add_ratio_rows({
    {"SerializeToString", "JuceXmlToString"},
    {"SerializeToStringRoundTrip", "JuceXmlRoundTrip"},
    {"InternalPluginBlock/0", "CopyAudioFromPort"},
    {"InternalPluginBlock/1", "CopyAudioFromPort"},
});

} // namespace
} // namespace movena::plugins
