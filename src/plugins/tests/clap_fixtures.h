// Where the test modules built from fixtures/ are.
#pragma once

#include <juce_core/juce_core.h>

namespace movena::plugins::testing {

inline juce::File clap_fixture(const char *name) {
  return juce::File{MOVENA_CLAP_FIXTURE_DIR}.getChildFile(juce::String{name} + ".clap");
}

inline const juce::File &system_clap_directory() {
  static const juce::File directory{"/usr/lib/clap"};
  return directory;
}

} // namespace movena::plugins::testing
