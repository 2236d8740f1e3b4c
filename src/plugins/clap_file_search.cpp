/*
 * Gathers the paths of .clap files in a directory, and with recursive set in its sub-directories
 * too. The public entry makes a fresh set of visited directories for each search and hands it to a
 * recursive helper. That helper skips any directory whose resolved path it has already seen before
 * it lists any entries.
 */
#include "plugins/clap_file_search.h"

#include <filesystem>
#include <set>

namespace movena::plugins {

namespace {

// Resolves links so that two routes to one directory compare equal; when canonical fails, for
// example on a missing directory, the path is used as written.
std::filesystem::path real_path(const juce::File &directory) {
  const std::filesystem::path path{directory.getFullPathName().toStdString()};
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved;
}

void collect_once(
    const juce::File &directory, juce::StringArray &results, bool recursive,
    std::set<std::filesystem::path> &visited) {
  // The second member of insert's result is false for a path already seen, so a link back to an
  // ancestor returns here instead of recursing forever.
  if (!visited.insert(real_path(directory)).second) {
    return;
  }
  for (const auto &entry :
       juce::RangedDirectoryIterator{directory, false, "*", juce::File::findFilesAndDirectories}) {
    const auto &file = entry.getFile();
    if (!entry.isDirectory()) {
      if (has_clap_extension(file)) {
        results.add(file.getFullPathName());
      }
    } else if (recursive) {
      collect_once(file, results, recursive, visited);
    }
  }
}

} // namespace

bool has_clap_extension(const juce::File &file) {
  return file.hasFileExtension(".clap");
}

void collect_clap_files(const juce::File &directory, juce::StringArray &results, bool recursive) {
  std::set<std::filesystem::path> visited;
  collect_once(directory, results, recursive, visited);
}

} // namespace movena::plugins
