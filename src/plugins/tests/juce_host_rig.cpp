/*
 * Helpers for tests that host JUCE plug-ins. The rig registers JUCE's default formats, finds a
 * description by format name and file, and turns it into a PluginConfiguration. It wraps real
 * asynchronous creation and builds JucePlugin objects with a fixed 48000 Hz rate and 256-frame
 * blocks. load applies a configuration and pumps events until instantiationFinished reports an
 * outcome.
 */
#include "juce_host_rig.h"

#include <gtest/gtest.h>

#include <utility>

namespace movena::plugins::testing {

namespace {

// Any format name other than VST3 or LV2 maps to LADSPA; for example, "CLAP" gives LADSPA.
Protocol::ProtocolType protocol_of(const juce::String &format_name) {
  if (format_name == "VST3")
    return Protocol::ProtocolType::VST3;
  if (format_name == "LV2")
    return Protocol::ProtocolType::LV2;
  return Protocol::ProtocolType::LADSPA;
}

} // namespace

JuceHostRig::JuceHostRig() {
  formats_.addDefaultFormats();
}

JuceHostRig::~JuceHostRig() = default;

juce::PluginDescription
JuceHostRig::find(const juce::String &format_name, const juce::String &file_or_id, int index) {
  // Uses the first format with a matching name whose scan yields more than `index` descriptions.
  // If none does, the test is marked failed and an empty description comes back.
  for (auto *format : formats_.getFormats()) {
    if (format->getName() != format_name)
      continue;
    juce::OwnedArray<juce::PluginDescription> found;
    format->findAllTypesForFile(found, file_or_id);
    if (index < found.size())
      return *found[index];
  }
  ADD_FAILURE() << "no " << format_name << " plug-in " << index << " in " << file_or_id;
  return {};
}

std::unique_ptr<PluginConfiguration>
JuceHostRig::configuration_for(const juce::PluginDescription &description) {
  auto descriptor = std::make_unique<PluginDescriptor>();
  descriptor->name_ = description.name.toStdString();
  descriptor->vendor_ = description.manufacturerName.toStdString();
  descriptor->category_text_ = description.category.toStdString();
  descriptor->protocol_ = protocol_of(description.pluginFormatName);
  // An LV2 identifier is kept as a UTF-8 string, while other formats keep it as a filesystem path.
  if (descriptor->protocol_ == Protocol::ProtocolType::LV2)
    descriptor->path_or_id_ = utils::Utf8String{description.fileOrIdentifier.toStdString()};
  else
    descriptor->path_or_id_ = std::filesystem::path{description.fileOrIdentifier.toStdString()};
  descriptor->unique_id_ = description.uniqueId;
  descriptor->deprecated_uid_ = description.deprecatedUid;
  auto configuration = std::make_unique<PluginConfiguration>();
  configuration->set_descriptor(std::move(descriptor));
  return configuration;
}

// The lambda captures `this` and uses formats_, so the rig must outlive the function and any
// creation still pending.
JucePlugin::CreatePluginInstanceAsyncFunc JuceHostRig::real_creation() {
  return [this](
             const juce::PluginDescription &description, double sample_rate, int block_size,
             JucePlugin::InstanceCallback callback) {
    formats_.createPluginInstanceAsync(
        description, sample_rate, block_size,
        [callback = std::move(callback)](
            std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String &error) {
          // Moves the created instance, or null with its error, from JUCE's callback on to
          // JucePlugin's callback.
          callback(std::move(instance), error);
        });
  };
}

std::unique_ptr<JucePlugin> JuceHostRig::make_plugin(
    JucePlugin::CreatePluginInstanceAsyncFunc creation,
    JucePlugin::TopLevelWindowProvider windows) {
  // The sample-rate and block-size providers always return 48000 and 256.
  return std::make_unique<JucePlugin>(
      ports, params, "juce plug-in", std::move(creation), [] { return 48000; }, [] { return 256u; },
      std::move(windows));
}

std::optional<bool> JuceHostRig::load(
    JucePlugin &plugin, const juce::PluginDescription &description,
    bool generate_new_plugin_ports_and_params) {
  std::optional<bool> outcome;
  // Connecting before set_configuration means a finish signalled during that call is still caught.
  const auto connection = QObject::connect(
      &plugin, &Plugin::instantiationFinished,
      [&outcome](bool successful, const QString &) { outcome = successful; });
  plugin.set_configuration(configuration_for(description), generate_new_plugin_ports_and_params);
  // The outcome stays empty if no instantiationFinished arrived while events were pumped.
  test::pump_events_until([&] { return outcome.has_value(); });
  // Disconnecting before returning stops the lambda from writing to the local outcome after this
  // frame ends.
  QObject::disconnect(connection);
  return outcome;
}

} // namespace movena::plugins::testing
