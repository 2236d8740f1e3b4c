// What the JUCE-format host's tests share: JUCE's message thread on the test's main thread, a Qt
// application, the registries, real format lookups and JucePlugin objects loaded through them.
#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QCoreApplication>

#include "plugins/juce_plugin.h"
#include "support/event_pump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movena::plugins::testing {

/// One per test binary (JUCE's singletons outlive a test): make it once, in SetUpTestSuite.
class JuceHostRig {
public:
  JuceHostRig();
  ~JuceHostRig();

  juce::AudioPluginFormatManager &formats() noexcept { return formats_; }

  /// The description of the plug-in at `index` in the file (or LV2 URI); fails the test when
  /// there is none.
  juce::PluginDescription
  find(const juce::String &format_name, const juce::String &file_or_id, int index = 0);

  /// A configuration whose descriptor names `description`.
  static std::unique_ptr<PluginConfiguration>
  configuration_for(const juce::PluginDescription &description);

  /// Creates through the format manager's asynchronous creation.
  JucePlugin::CreatePluginInstanceAsyncFunc real_creation();

  /// A plug-in with `creation`, 48 kHz, 256 frames, and windows from `windows` (unset by default).
  std::unique_ptr<JucePlugin> make_plugin(
      JucePlugin::CreatePluginInstanceAsyncFunc creation,
      JucePlugin::TopLevelWindowProvider windows = {});

  /// Gives `plugin` the configuration for `description` and pumps events until the creation
  /// finished; returns whether it succeeded, or nothing on a time-out.
  static std::optional<bool> load(
      JucePlugin &plugin, const juce::PluginDescription &description,
      bool generate_new_plugin_ports_and_params = true);

  dsp::PortRegistry ports;
  dsp::ParameterRegistry params;

private:
  juce::ScopedJuceInitialiser_GUI juce_;
  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
  juce::AudioPluginFormatManager formats_;
};

/// The parameters a JUCE plug-in added to the base's bypass and gain, in order.
inline std::vector<dsp::ProcessorParameter *> hosted_params(const JucePlugin &plugin) {
  std::vector<dsp::ProcessorParameter *> found;
  for (std::size_t i = 2; i < plugin.params().size(); ++i)
    found.push_back(plugin.params()[i].get_object_as<dsp::ProcessorParameter>());
  return found;
}

/// "<Name>.vst3", the folder a host is given for a bundle whose module file is `module_file`.
inline std::string bundle_of(const std::filesystem::path &module_file) {
  return module_file.parent_path().parent_path().parent_path().string();
}

} // namespace movena::plugins::testing
