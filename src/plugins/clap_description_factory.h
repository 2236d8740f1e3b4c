// Turning the plug-ins of a CLAP plug-in factory into JUCE plug-in descriptions.
#pragma once

#include "plugins/clap_abi/plugin_factory.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace movena::plugins {

/// The description of one plug-in of the module file `plugin_file`.
juce::PluginDescription
describe_clap_plugin(const clap_plugin_descriptor &descriptor, const juce::File &plugin_file);

/// Walks a CLAP plug-in factory and hands a description of each of its plug-ins to add_description.
class DescriptionFactory {
public:
  explicit DescriptionFactory(const clap_plugin_factory *factory);
  virtual ~DescriptionFactory() = default;

  /// Describes the factory's plug-ins in index order, stopping at the first failed add_description.
  /// Missing descriptors and descriptors without an id are passed over.
  void enumerate(const juce::File &plugin_file);

  virtual juce::Result add_description(const juce::PluginDescription &description) = 0;

private:
  const clap_plugin_factory *factory_;

  JUCE_DECLARE_NON_COPYABLE(DescriptionFactory)
};

/// Collects every description of the factory.
class DescriptionLister : public DescriptionFactory {
public:
  using DescriptionFactory::DescriptionFactory;
  ~DescriptionLister() override = default;

  juce::Result add_description(const juce::PluginDescription &description) override;

  const juce::OwnedArray<juce::PluginDescription> &descriptions() const { return descriptions_; }

private:
  juce::OwnedArray<juce::PluginDescription> descriptions_;
};

} // namespace movena::plugins
