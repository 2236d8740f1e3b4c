// A fresh directory under the system's temporary folder, deleted with everything in it.
#pragma once

#include <juce_core/juce_core.h>

namespace movena::plugins::testing {

class TemporaryDirectory
{
public:
    TemporaryDirectory()
        : directory_{juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getNonexistentChildFile("movena-clap-test", "", false)}
    {
        directory_.createDirectory();
    }
    ~TemporaryDirectory() { directory_.deleteRecursively(false); }

    const juce::File& file() const { return directory_; }

    // Creates an empty file (and its parent folders) at the relative path.
    juce::File create_file(const juce::String& relative_path) const
    {
        auto file = directory_.getChildFile(relative_path);
        file.create();
        return file;
    }

    juce::File create_directory(const juce::String& relative_path) const
    {
        auto directory = directory_.getChildFile(relative_path);
        directory.createDirectory();
        return directory;
    }

private:
    juce::File directory_;

    JUCE_DECLARE_NON_COPYABLE(TemporaryDirectory)
};

}  // namespace movena::plugins::testing
