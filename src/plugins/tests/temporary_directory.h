// A fresh directory under the system's temporary folder, deleted with everything in it.
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

namespace movena::plugins::testing {

class TemporaryDirectory {
public:
  /// mkdtemp: ctest runs cases as parallel processes, each needs a directory no other can pick.
  TemporaryDirectory() {
    auto name_template = juce::File::getSpecialLocation(juce::File::tempDirectory)
                             .getChildFile("movena-clap-test-XXXXXX")
                             .getFullPathName()
                             .toStdString();
    const char *created = ::mkdtemp(name_template.data());
    jassert(created != nullptr);
    directory_ = juce::File{juce::String::fromUTF8(created != nullptr ? created : "")};
  }
  ~TemporaryDirectory() { directory_.deleteRecursively(false); }

  const juce::File &file() const { return directory_; }

  /// Creates an empty file (and its parent folders) at the relative path.
  juce::File create_file(const juce::String &relative_path) const {
    auto file = directory_.getChildFile(relative_path);
    file.create();
    return file;
  }

  juce::File create_directory(const juce::String &relative_path) const {
    auto directory = directory_.getChildFile(relative_path);
    directory.createDirectory();
    return directory;
  }

private:
  juce::File directory_;

  JUCE_DECLARE_NON_COPYABLE(TemporaryDirectory)
};

} // namespace movena::plugins::testing
