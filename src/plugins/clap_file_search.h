// Finding ".clap" files on disk.
#pragma once

#include <juce_core/juce_core.h>

namespace movena::plugins {

/// True when the file's extension is ".clap", in any letter case.
bool has_clap_extension(const juce::File &file);

/// Appends the full path of every ".clap" file (not directory) in `directory`, hidden ones
/// included, in directory order; with `recursive`, sub-directories (symbolic links followed) are
/// searched where they are met. Each real directory is searched once, so link loops end.
void collect_clap_files(const juce::File &directory, juce::StringArray &results, bool recursive);

} // namespace movena::plugins
