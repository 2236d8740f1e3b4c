/*
 * Turns the descriptors of a CLAP plug-in factory into juce::PluginDescription records.
 * describe_clap_plugin maps one descriptor's texts, features and id onto a description tied to the
 * module file. DescriptionFactory::enumerate walks the factory's indices and passes each result to
 * the virtual add_description. DescriptionLister implements add_description by keeping a heap copy
 * of each description.
 */
#include "plugins/clap_description_factory.h"

#include "plugins/clap_abi/plugin_features.h"
#include "plugins/clap_plugin_id_hash.h"

namespace movena::plugins {

namespace {

// A null text becomes an empty string instead of being passed to fromUTF8.
juce::String text_of(const char *text) {
  return text == nullptr ? juce::String{} : juce::String::fromUTF8(text);
}

juce::StringArray features_of(const clap_plugin_descriptor &descriptor) {
  juce::StringArray features;
  // The walk stops at the terminating null entry. A null features array gives an empty list.
  for (auto feature = descriptor.features; feature != nullptr && *feature != nullptr; ++feature) {
    features.add(juce::String::fromUTF8(*feature));
  }
  return features;
}

} // namespace

juce::PluginDescription
describe_clap_plugin(const clap_plugin_descriptor &descriptor, const juce::File &plugin_file) {
  const auto features = features_of(descriptor);

  juce::PluginDescription description;
  description.name = text_of(descriptor.name);
  description.descriptiveName = text_of(descriptor.description);
  description.pluginFormatName = "CLAP";
  // For features {"audio-effect", "delay"} the category is "delay"; for {"instrument"} it is
  // "instrument".
  description.category = features.size() >= 2 ? features[1] : features[0]; // [0] of none is empty
  description.manufacturerName = text_of(descriptor.vendor);
  description.version = text_of(descriptor.version);
  description.fileOrIdentifier = plugin_file.getFullPathName();
  description.lastFileModTime = plugin_file.getLastModificationTime();
  description.lastInfoUpdateTime = juce::Time::getCurrentTime();
  // The unique id is a hash of the descriptor's id text. enumerate passes over null ids, so only
  // direct callers reach the empty-text case.
  description.uniqueId = clap_plugin_id_hash(descriptor.id == nullptr ? "" : descriptor.id);
  description.deprecatedUid = 0;
  // The second argument of StringArray::contains ignores case, so "Instrument" also counts.
  description.isInstrument = features.contains(CLAP_PLUGIN_FEATURE_INSTRUMENT, true);
  // The channel counts are fixed at two in and two out; they are not read from the plug-in.
  description.numInputChannels = 2;
  description.numOutputChannels = 2;
  description.hasSharedContainer = false;
  description.hasARAExtension = false;
  return description;
}

DescriptionFactory::DescriptionFactory(const clap_plugin_factory *factory) : factory_{factory} {}

void DescriptionFactory::enumerate(const juce::File &plugin_file) {
  // A null factory or a missing function leaves nothing described and reports nothing.
  if (factory_ == nullptr || factory_->get_plugin_count == nullptr ||
      factory_->get_plugin_descriptor == nullptr) {
    return;
  }
  const auto count = factory_->get_plugin_count(factory_);
  for (std::uint32_t index = 0; index < count; ++index) {
    const auto *descriptor = factory_->get_plugin_descriptor(factory_, index);
    if (descriptor == nullptr || descriptor->id == nullptr) {
      continue;
    }
    // After the first failed add, the remaining indices are not described.
    if (add_description(describe_clap_plugin(*descriptor, plugin_file)).failed()) {
      return;
    }
  }
}

juce::Result DescriptionLister::add_description(const juce::PluginDescription &description) {
  // The OwnedArray takes ownership of the copy and deletes it with the lister. This override never
  // fails.
  descriptions_.add(new juce::PluginDescription{description});
  return juce::Result::ok();
}

} // namespace movena::plugins
