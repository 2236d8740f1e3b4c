// Ports and parameters that a JucePlugin makes for real plug-ins and for fake instances.
#include "fake_juce_instance.h"
#include "juce_host_rig.h"
#include "support/without_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace movena::plugins {
namespace {

using testing::fake_description;
using testing::FakeJuceInstance;
using testing::FakeJuceParameter;
using testing::hosted_params;
using testing::JuceHostRig;
using Range = dsp::ParameterRange;

// "label:flow:layout:channels:purpose" for audio ports, "label:flow" for MIDI ports.
std::string describe(const dsp::PortRegistry::ReferenceType &reference) {
  // Turns one registry reference into text. get_object() yields a variant of an AudioPort or
  // MidiPort pointer; an audio port gives all five fields, so a stereo main input labelled "Main"
  // reads "Main:in:stereo:2:main".
  const auto port = reference.get_object();
  // std::get_if hands back a pointer to the stored pointer, hence the double const pointer and the
  // double dereference below.
  if (const auto *const *audio = std::get_if<dsp::AudioPort *>(&port)) {
    const auto &p = **audio;
    return p.label().str() + (p.flow() == dsp::PortFlow::Input ? ":in:" : ":out:") +
           (p.bus_layout() == dsp::AudioPort::BusLayout::Stereo ? "stereo:" : "mono:") +
           std::to_string(p.num_channels()) +
           (p.purpose() == dsp::AudioPort::Purpose::Main ? ":main" : ":side");
  }
  // Whatever is not an audio port is read as MIDI; if the variant held any other alternative,
  // std::get would throw std::bad_variant_access.
  const auto &midi = *std::get<dsp::MidiPort *>(port);
  return midi.label().str() + (midi.flow() == dsp::PortFlow::Input ? ":in" : ":out");
}

// Keeps the registry's order, so the tests compare the order of ports as well as which ports there
// are.
std::vector<std::string> describe(const std::vector<dsp::PortRegistry::ReferenceType> &ports) {
  std::vector<std::string> described;
  for (const auto &reference : ports)
    described.push_back(describe(reference));
  return described;
}

// Shares one JuceHostRig across the whole suite: it is made before the first test and destroyed
// after the last, so JUCE's singletons live for the suite.
class JucePluginBinding : public ::testing::Test {
protected:
  static void SetUpTestSuite() { rig_ = std::make_unique<JuceHostRig>(); }
  static void TearDownTestSuite() { rig_.reset(); }

  /// A plug-in whose every creation yields a fake with `setup`.
  std::unique_ptr<JucePlugin> make_fake_plugin(FakeJuceInstance::Setup setup) {
    // The setup is moved into the creation function, which keeps it for each creation the plug-in
    // asks for.
    return rig_->make_plugin(testing::immediate_fake_creation(std::move(setup)));
  }

  // Static so the rig outlives each test object; it is null outside SetUpTestSuite and
  // TearDownTestSuite.
  static inline std::unique_ptr<JuceHostRig> rig_;
};

// Expected ports, in describe()'s form and in the order the plug-in lists them.
struct PortsCase {
  const char *name;
  const char *format;
  std::string file_or_id;
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
};

TEST_F(JucePluginBinding, RealPluginsGetOnePortPerEnabledBusInBusOrder) {
  const std::vector<PortsCase> cases{
      // The disabled "Sidechain Input" bus gets no port.
      {"ZamComp VST3",
       "VST3",
       "/usr/lib/vst3/ZamComp.vst3",
       {"Audio Input:in:mono:1:main"},
       {"Audio Output:out:mono:1:main"}},
      {"ZamCompX2 VST3",
       "VST3",
       "/usr/lib/vst3/ZamCompX2.vst3",
       {"Audio Input:in:stereo:2:main"},
       {"Audio Output:out:stereo:2:main"}},
      // JUCE 7 gives LV2 and LADSPA buses discrete channel sets, and LV2 buses no names: mono
      // ports with more channels, unless the set is JUCE's stereo one.
      {"ZamComp LV2", "LV2", "urn:zamaudio:ZamComp", {":in:mono:2:main"}, {":out:mono:1:main"}},
      {"ZamCompX2 LV2", "LV2", "urn:zamaudio:ZamCompX2", {":in:mono:3:main"}, {":out:mono:2:main"}},
      {"ZamCompX2 LADSPA",
       "LADSPA",
       "/usr/lib/ladspa/ZamCompX2-ladspa.so",
       {"Input:in:mono:3:main"},
       {"Output:out:stereo:2:main"}},
      {"amp_mono LADSPA",
       "LADSPA",
       "/usr/lib/ladspa/amp.so",
       {"Input:in:mono:1:main"},
       {"Output:out:mono:1:main"}},
#ifdef MOVENA_STACK_SYNTH_MODULE
      {"Stack Synth",
       "VST3",
       testing::bundle_of(MOVENA_STACK_SYNTH_MODULE),
       {"midi_in:in"},
       {"Output:out:stereo:2:main"}},
#endif
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.name);
    // A new plug-in for each row, so no row sees ports left by another.
    auto plugin = rig_->make_plugin(rig_->real_creation());
    // load() gives std::optional<bool>; comparing with true fails on a failed creation and on a
    // time-out (nullopt) alike, and the ASSERT ends the test there.
    ASSERT_EQ(JuceHostRig::load(*plugin, rig_->find(row.format, row.file_or_id)), true);
    EXPECT_EQ(describe(plugin->input_ports()), row.inputs);
    EXPECT_EQ(describe(plugin->output_ports()), row.outputs);
    EXPECT_TRUE(plugin->plugin_loaded());
    // The base's status must agree with plugin_loaded() once creation succeeded.
    EXPECT_EQ(plugin->instantiationStatus(), Plugin::InstantiationStatus::Successful);
  }
}

TEST_F(JucePluginBinding, SideChainAfterDisabledBusAndMidiOutput) {
  FakeJuceInstance::Setup setup;
  // The third argument false marks "Off" as disabled: it gets no port, and "Side", the enabled
  // input after the main one, is tagged side.
  setup.buses = FakeJuceInstance::BusesProperties()
                    .withInput("Main", juce::AudioChannelSet::stereo())
                    .withInput("Off", juce::AudioChannelSet::mono(), false)
                    .withInput("Side", juce::AudioChannelSet::mono())
                    .withOutput("Out", juce::AudioChannelSet::stereo());
  // With MIDI in and out, midi_in and midi_out ports follow the audio ports on each side.
  setup.accepts_midi = true;
  setup.produces_midi = true;
  auto plugin = make_fake_plugin(setup);

  // fake_description() only names the plug-in; the fake creation ignores where it points.
  ASSERT_EQ(JuceHostRig::load(*plugin, fake_description()), true);

  EXPECT_EQ(
      describe(plugin->input_ports()),
      (std::vector<std::string>{"Main:in:stereo:2:main", "Side:in:mono:1:side", "midi_in:in"}));
  EXPECT_EQ(
      describe(plugin->output_ports()),
      (std::vector<std::string>{"Out:out:stereo:2:main", "midi_out:out"}));
}

// A parameter expected by label; expect_params always expects a minimum and zero value of 0.
struct ParamCase {
  const char *name;
  Range::Type type;
  float max_value;
  float default_value;
};

// Looks each expected row up by label among found. A missing label ends the helper at the ASSERT,
// so later rows go unchecked while the calling test goes on.
void expect_params(
    const std::vector<dsp::ProcessorParameter *> &found, const std::vector<ParamCase> &expected) {
  for (const auto &row : expected) {
    SCOPED_TRACE(row.name);
    // Labels are QStrings; the row names are UTF-8.
    const auto match = std::find_if(found.begin(), found.end(), [&](const auto *parameter) {
      return parameter->label() == QString::fromUtf8(row.name);
    });
    ASSERT_NE(match, found.end());
    const auto range = (*match)->range();
    EXPECT_EQ(range.type_, row.type);
    EXPECT_EQ(range.min_value_, 0.0f);
    EXPECT_EQ(range.max_value_, row.max_value);
    // Only the default is compared with a float tolerance; type, minimum, maximum and zero must
    // match exactly.
    EXPECT_FLOAT_EQ(range.default_value_, row.default_value);
    EXPECT_EQ(range.zero_value_, 0.0f);
  }
}

TEST_F(JucePluginBinding, ZamDelayParametersTakeTheirRowOfTheTable) {
  struct FormatCase {
    const char *format;
    const char *file_or_id;
    std::vector<ParamCase> params;
  };
  // Only the listed parameters are checked; any others the plug-in has are left alone.
  const std::vector<FormatCase> cases{
      {"LV2",
       "urn:zamaudio:ZamDelay",
       {{"Invert", Range::Type::Toggle, 1.0f, 0.0f},
        // Five steps with a normalised default of 0.5: the real default is step 2.
        {"Divisor", Range::Type::Integer, 4.0f, 2.0f},
        {"Feedback", Range::Type::Linear, 1.0f, 0.0f}}},
      // JUCE's VST3 toggles are not boolean: a two-step integer.
      {"VST3",
       "/usr/lib/vst3/ZamDelay.vst3",
       {{"Invert", Range::Type::Integer, 1.0f, 0.0f},
        {"Divisor", Range::Type::Integer, 4.0f, 2.0f}}},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.format);
    auto plugin = rig_->make_plugin(rig_->real_creation());
    ASSERT_EQ(JuceHostRig::load(*plugin, rig_->find(row.format, row.file_or_id)), true);
    const auto found = hosted_params(*plugin);
    // Every parameter after bypass and gain has exactly one binding.
    ASSERT_EQ(found.size(), plugin->juce_param_bindings().size());
    expect_params(found, row.params);
  }
}

// The Divisor range reads 0..4 with default 2, yet resetting lands the base value on 0.5: step 2
// of 0..4 in JUCE's normalised form.
TEST_F(JucePluginBinding, IntegerDefaultResetsToJucesNormalisedDefault) {
  auto plugin = rig_->make_plugin(rig_->real_creation());
  ASSERT_EQ(JuceHostRig::load(*plugin, rig_->find("LV2", "urn:zamaudio:ZamDelay")), true);
  for (auto *parameter : hosted_params(*plugin)) {
    if (parameter->label() != "Divisor")
      continue;
    // Moves the value off its default first, so the reset has something to undo.
    parameter->setBaseValue(1.0f);
    parameter->resetBaseValueToDefault();
    EXPECT_FLOAT_EQ(parameter->baseValue(), 0.5f);
    // Returns once Divisor is checked; reaching FAIL means no parameter carried that label.
    return;
  }
  FAIL() << "no Divisor";
}

TEST_F(JucePluginBinding, FakeParametersDefaultsAndStepCounts) {
  FakeJuceInstance::Setup setup;
  // Each id becomes the label "Fake <id>", as the expected rows show.
  setup.parameters = {
      {.id = "half", .default_value = 0.5f, .boolean = true},
      {.id = "above", .default_value = 0.51f, .boolean = true},
      {.id = "one step", .default_value = 0.7f, .discrete = true, .steps = 1},
      {.id = "no steps", .default_value = 0.3f, .discrete = true, .steps = 0},
      {.id = "three", .default_value = 2.0f, .discrete = true, .steps = 3},
  };
  auto plugin = make_fake_plugin(setup);
  ASSERT_EQ(JuceHostRig::load(*plugin, fake_description()), true);

  // A boolean default of 0.5 becomes toggle 0 while 0.51 becomes 1, so exactly 0.5 counts as off.
  // Three steps give the integer range 0..2.
  expect_params(
      hosted_params(*plugin), {
                                  {"Fake half", Range::Type::Toggle, 1.0f, 0.0f},
                                  {"Fake above", Range::Type::Toggle, 1.0f, 1.0f},
                                  // Fewer than two steps: no integer range to make.
                                  {"Fake one step", Range::Type::Linear, 1.0f, 0.7f},
                                  {"Fake no steps", Range::Type::Linear, 1.0f, 0.3f},
                                  // Clamped into the range.
                                  {"Fake three", Range::Type::Integer, 2.0f, 2.0f},
                              });
  const auto &bindings = plugin->juce_param_bindings();
  // One binding for each of the five fake parameters.
  ASSERT_EQ(bindings.size(), 5u);
  // Bindings follow JUCE's order: juce_index i maps to registry slot i + 2, because slots 0 and 1
  // hold the base's bypass and gain, and param is the very object in that slot.
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    EXPECT_EQ(bindings[i].juce_index, static_cast<int>(i));
    EXPECT_EQ(bindings[i].param_index, i + 2);
    EXPECT_EQ(bindings[i].param, plugin->params()[i + 2].get_object_as<dsp::ProcessorParameter>());
  }
}

} // namespace
} // namespace movena::plugins
