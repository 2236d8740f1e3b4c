// A scripted JUCE plug-in format: fixed candidates, each holding a fixed number of plug-in types.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace movena::plugins::testing {

// A candidate pairs the identifier that searchPathsForPlugins returns with the number of
// descriptions its scan yields; 0 gives an empty scan.
struct FakeCandidate {
  std::string identifier;
  int types = 0;
};

// Scans are recorded under a mutex because they run on a scan thread while tests read them.
class FakePluginFormat : public juce::AudioPluginFormat {
public:
  FakePluginFormat(std::string name, std::vector<FakeCandidate> candidates)
      : name_(std::move(name)),
        candidates_(std::move(candidates)) {}

  /// Runs on the scan thread while candidates are listed, and inside each candidate's scan.
  std::function<void()> on_search;
  std::function<void(const std::string &identifier)> on_scan;
  /// Makes known candidates scanned again, as JUCE's LV2 format does.
  bool needs_rescanning = false;

  // Returns a copy taken under the lock, so the caller never shares the vector with a running
  // scan.
  std::vector<std::string> scanned() const {
    const std::lock_guard lock(mutex_);
    return scanned_;
  }

  juce::String getName() const override { return name_; }

  void findAllTypesForFile(
      juce::OwnedArray<juce::PluginDescription> &results,
      const juce::String &fileOrIdentifier) override {
    const auto identifier = fileOrIdentifier.toStdString();
    {
      const std::lock_guard lock(mutex_);
      // Every call is recorded before on_scan runs, including calls for unknown identifiers, so
      // scanned() lists each scan attempt in order.
      scanned_.push_back(identifier);
    }
    if (on_scan)
      on_scan(identifier);
    // Only the first candidate with a matching identifier is used. For example, {"a", 2} gives
    // descriptions named "a 0" and "a 1" with unique ids 0 and 1.
    for (const auto &candidate : candidates_) {
      if (candidate.identifier != identifier)
        continue;
      for (int i = 0; i < candidate.types; ++i) {
        auto *description = results.add(new juce::PluginDescription);
        description->name = fileOrIdentifier + " " + juce::String(i);
        description->pluginFormatName = name_;
        description->fileOrIdentifier = fileOrIdentifier;
        description->uniqueId = i;
      }
      return;
    }
  }

  bool fileMightContainThisPluginType(const juce::String &) override { return true; }
  juce::String getNameOfPluginFromIdentifier(const juce::String &id) override { return id; }
  bool pluginNeedsRescanning(const juce::PluginDescription &) override { return needs_rescanning; }
  bool doesPluginStillExist(const juce::PluginDescription &) override { return true; }
  bool canScanForPlugins() const override { return true; }
  bool isTrivialToScan() const override { return true; }

  // The search path and both flags are ignored, and the identifiers come back in candidate order,
  // duplicates included.
  juce::StringArray searchPathsForPlugins(const juce::FileSearchPath &, bool, bool) override {
    if (on_search)
      on_search();
    juce::StringArray identifiers;
    for (const auto &candidate : candidates_)
      identifiers.add(candidate.identifier);
    return identifiers;
  }

  juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
  bool
  requiresUnblockedMessageThreadDuringCreation(const juce::PluginDescription &) const override {
    return false;
  }

private:
  // Every creation fails at once with an error and no instance.
  void createPluginInstance(
      const juce::PluginDescription &, double, int, PluginCreationCallback callback) override {
    callback(nullptr, "not a real format");
  }

  std::string name_;
  std::vector<FakeCandidate> candidates_;
  // This is mutable so that the const scanned() can lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> scanned_;
};

} // namespace movena::plugins::testing
