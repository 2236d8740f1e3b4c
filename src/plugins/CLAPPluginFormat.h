// CLAP plug-ins as a format of JUCE's plug-in format manager: finding and describing them.
// Instances are not created here; the CLAP host does that.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace movena::plugins {

class CLAPPluginFormat : public juce::AudioPluginFormat {
public:
  CLAPPluginFormat() = default;
  ~CLAPPluginFormat() override = default;

  juce::String getName() const override { return "CLAP"; }

  /// Appends one description per plug-in of the module; leaves `results` as it was on any failure.
  void findAllTypesForFile(
      juce::OwnedArray<juce::PluginDescription> &results,
      const juce::String &fileOrIdentifier) override;

  bool fileMightContainThisPluginType(const juce::String &fileOrIdentifier) override;
  juce::String getNameOfPluginFromIdentifier(const juce::String &fileOrIdentifier) override;
  bool pluginNeedsRescanning(const juce::PluginDescription &description) override;
  bool doesPluginStillExist(const juce::PluginDescription &description) override;
  bool canScanForPlugins() const override { return true; }
  bool isTrivialToScan() const override { return false; }
  juce::StringArray searchPathsForPlugins(
      const juce::FileSearchPath &directoriesToSearch, bool recursive,
      bool allowPluginsWhichRequireAsynchronousInstantiation = false) override;
  juce::FileSearchPath getDefaultLocationsToSearch() override;
  bool
  requiresUnblockedMessageThreadDuringCreation(const juce::PluginDescription &) const override {
    return false;
  }

protected:
  /// Always answers "unsupported" without an instance.
  void createPluginInstance(
      const juce::PluginDescription &description, double initialSampleRate, int initialBufferSize,
      PluginCreationCallback callback) override;
};

} // namespace movena::plugins
