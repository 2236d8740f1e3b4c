#pragma once
// A built plug-in loaded through JUCE's VST3 hosting, and the plug-in's own state (path and value
// pairs) read from and written into the host's state format and compared after a round trip.
#include "built_bundles.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace movena::builtin::testing {

using ControlValues = std::vector<std::pair<std::string, float>>;

inline std::unique_ptr<juce::AudioPluginInstance>
load_plugin(const PluginSettings &settings, double rate = 48000, int block = 8192) {
  juce::VST3PluginFormat format;
  juce::OwnedArray<juce::PluginDescription> types;
  format.findAllTypesForFile(types, juce::String(bundle_directory(settings).string()));
  if (types.isEmpty()) {
    return nullptr;
  }
  juce::String error;
  auto instance = format.createInstanceFromDescription(*types[0], rate, block, error);
  if (instance != nullptr) {
    instance->enableAllBuses();
    instance->prepareToPlay(rate, block);
  }
  return instance;
}

// The host parameter of the control at `path` (its identifier is built from the path), if any.
inline juce::AudioProcessorParameter *
parameter(juce::AudioPluginInstance &plugin, const std::string &path) {
  const auto id = juce::String(juce::String(path).hashCode() & 0x7fffffff);
  for (auto *p : plugin.getParameters()) {
    if (auto *hosted = dynamic_cast<juce::HostedAudioProcessorParameter *>(p);
        hosted && hosted->getParameterID() == id) {
      return p;
    }
  }
  return nullptr;
}

// The pairs of the plug-in's state inside the host's state, in their order.
inline ControlValues control_values(juce::AudioPluginInstance &plugin) {
  juce::MemoryBlock host_state;
  plugin.getStateInformation(host_state);
  ControlValues values;
  auto xml =
      juce::AudioProcessor::getXmlFromBinary(host_state.getData(), int(host_state.getSize()));
  auto *component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;
  juce::MemoryBlock bytes;
  if (component == nullptr || !bytes.fromBase64Encoding(component->getAllSubText())) {
    return values;
  }
  juce::MemoryInputStream stream(bytes, false);
  for (auto path = stream.readString(); path.isNotEmpty(); path = stream.readString()) {
    values.emplace_back(path.toStdString(), stream.readFloat());
  }
  return values;
}

// Restores a plug-in state made of these pairs, in the host's state format.
inline void restore(juce::AudioPluginInstance &plugin, const ControlValues &values) {
  juce::MemoryOutputStream bytes;
  for (const auto &[path, value] : values) {
    bytes.writeString(juce::String::fromUTF8(path.c_str()));
    bytes.writeFloat(value);
  }
  juce::XmlElement state("VST3PluginState");
  state.createNewChildElement("IComponent")
      ->addTextElement(bytes.getMemoryBlock().toBase64Encoding());
  juce::MemoryBlock host_state;
  juce::AudioProcessor::copyXmlToBinary(state, host_state);
  plugin.setStateInformation(host_state.getData(), int(host_state.getSize()));
}

// Restored values may come back from the host once the plug-in has reported them (the host's
// normalised value turned back into the control's range), so they agree up to rounding.
inline constexpr float restored_tolerance = 1e-5f;

inline void expect_same_controls(const ControlValues &actual, const ControlValues &expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].first, expected[i].first);
    EXPECT_NEAR(
        actual[i].second, expected[i].second,
        restored_tolerance * std::max(1.0f, std::abs(expected[i].second)))
        << expected[i].first;
  }
}

inline float value_of(const ControlValues &values, const std::string &path) {
  for (const auto &[p, v] : values) {
    if (p == path) {
      return v;
    }
  }
  throw std::invalid_argument("no control " + path);
}

} // namespace movena::builtin::testing
