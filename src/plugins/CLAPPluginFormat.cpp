/*
 * Makes CLAP modules a JUCE AudioPluginFormat. Scanning collects .clap files from the search
 * directories. findAllTypesForFile loads a module, initialises its clap_entry, gets the plug-in
 * factory and copies one description per plug-in into the results. Whether a plug-in needs
 * rescanning depends on its file's modification time. Creating an instance always reports failure
 * through the callback.
 */
#include "plugins/CLAPPluginFormat.h"

#include "plugins/clap_abi/plugin_factory.h"
#include "plugins/clap_description_factory.h"
#include "plugins/clap_file_search.h"
#include "plugins/clap_module.h"
#include "utils/log_at.h"
#include "utils/qstring_formatter.h"

namespace movena::plugins {

void CLAPPluginFormat::findAllTypesForFile(
    juce::OwnedArray<juce::PluginDescription> &results, const juce::String &fileOrIdentifier) {
  // The normalised path is both what gets loaded and what the descriptions report, so a relative
  // or "~" identifier is never searched along the library path.
  const juce::File file{fileOrIdentifier};
  // Anything without the CLAP extension is skipped before loading, so results stay as they were.
  if (!has_clap_extension(file)) {
    return;
  }
  const auto path = file.getFullPathName();
  const auto identifier = fileOrIdentifier.toStdString();
  using utils::LogLevel;

  QLibrary library; // going out of scope does not unload the module
  if (!load_library(library, path.toStdString())) {
    utils::log_at(
        LogLevel::Warn, "Failed to load plugin '{}': {}", identifier, library.errorString());
    return;
  }
  const auto *entry = resolve_clap_entry(library);
  if (entry == nullptr) {
    utils::log_at(LogLevel::Warn, "Unable to resolve entry point 'clap_entry' in '{}'", identifier);
    return;
  }
  // init receives the module's full path, not the identifier as the caller gave it.
  if (!init_clap_entry(*entry, path.toRawUTF8())) {
    utils::log_at(LogLevel::Warn, "clap_entry->init() failed for '{}'", identifier);
    return;
  }
  // A null get_factory is treated the same as a factory that is missing.
  const auto *factory =
      entry->get_factory == nullptr
          ? nullptr
          : static_cast<const clap_plugin_factory *>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
  if (factory == nullptr) {
    utils::log_at(LogLevel::Warn, "failed to get plugin factory for {}", identifier);
    return;
  }

  // The lister keeps its own descriptions, so each one is copied into a new object that the
  // OwnedArray results then owns.
  DescriptionLister lister{factory};
  lister.enumerate(file);
  for (const auto *description : lister.descriptions()) {
    results.add(new juce::PluginDescription{*description});
  }
}

bool CLAPPluginFormat::fileMightContainThisPluginType(const juce::String &fileOrIdentifier) {
  return has_clap_extension(juce::File{fileOrIdentifier});
}

// The identifier is the file path, which also serves as the name.
juce::String CLAPPluginFormat::getNameOfPluginFromIdentifier(const juce::String &fileOrIdentifier) {
  return fileOrIdentifier;
}

// Any difference in modification time, earlier or later, counts as needing a rescan.
bool CLAPPluginFormat::pluginNeedsRescanning(const juce::PluginDescription &description) {
  return juce::File{description.fileOrIdentifier}.getLastModificationTime() !=
         description.lastFileModTime;
}

bool CLAPPluginFormat::doesPluginStillExist(const juce::PluginDescription &description) {
  // An empty identifier is rejected before the filesystem is checked.
  return description.fileOrIdentifier.isNotEmpty() &&
         juce::File{description.fileOrIdentifier}.exists();
}

// The asynchronous-instantiation flag is ignored. Each directory is searched in order, and every
// match is appended to one list.
juce::StringArray CLAPPluginFormat::searchPathsForPlugins(
    const juce::FileSearchPath &directoriesToSearch, bool recursive, bool) {
  juce::StringArray files;
  for (int i = 0; i < directoriesToSearch.getNumPaths(); ++i) {
    collect_clap_files(directoriesToSearch[i], files, recursive);
  }
  return files;
}

juce::FileSearchPath CLAPPluginFormat::getDefaultLocationsToSearch() {
  // Two default directories, separated by ';' so that FileSearchPath splits them.
  return juce::FileSearchPath{"~/.clap/;/usr/lib/clap/"};
}

void CLAPPluginFormat::createPluginInstance(
    const juce::PluginDescription &, double, int, PluginCreationCallback callback) {
  callback(nullptr, "unsupported");
}

} // namespace movena::plugins
