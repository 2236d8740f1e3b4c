// For test programs that open no editor: JUCE then needs no X server. Without a DISPLAY it would
// fall back to :0, which another test's Xvfb may hold and close mid-test.
#pragma once

#include <cstdlib>

namespace movena::test {

inline const bool without_display = [] { return setenv("DISPLAY", ":none", 1) == 0; }();

} // namespace movena::test
