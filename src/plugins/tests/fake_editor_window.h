// A host window for plug-in editors that only logs what is done to it.
#pragma once

#include "plugins/plugin_editor_window.h"

#include <cstdint>
#include <string>
#include <vector>

namespace movena::plugins::testing {

// What happened to the windows a factory made.
struct WindowLog {
  int made = 0;
  int alive = 0;
  std::vector<std::string> calls;
};

class FakeWindow : public PluginEditorWindow {
public:
  explicit FakeWindow(WindowLog &log) : log_{log} { ++log_.alive; }
  ~FakeWindow() override { --log_.alive; }
  void resize(std::uint32_t width, std::uint32_t height) override {
    log_.calls.push_back("resize " + std::to_string(width) + "x" + std::to_string(height));
  }
  void set_visible(bool visible) override { log_.calls.push_back(visible ? "show" : "hide"); }
  unsigned long native_window_id() const override { return 0x4200; }

private:
  WindowLog &log_;
};

} // namespace movena::plugins::testing
