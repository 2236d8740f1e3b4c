#pragma once

#include <string>
#include <sys/types.h>

namespace movena::test {

// An X server of the test's own, started with "Xvfb -displayfd" so that it picks a free display;
// it is stopped when this object dies. DISPLAY is set to it while it runs.
class XvfbServer {
public:
  XvfbServer();
  ~XvfbServer();
  XvfbServer(const XvfbServer &) = delete;
  XvfbServer &operator=(const XvfbServer &) = delete;

  // Whether the server started and named its display.
  bool running() const noexcept { return !display_.empty(); }
  // The display name, for example ":1"; empty when the server did not start.
  const std::string &display() const noexcept { return display_; }

private:
  pid_t pid_ = -1;
  std::string display_;
  std::string previous_display_;
  bool had_display_ = false;
};

} // namespace movena::test
