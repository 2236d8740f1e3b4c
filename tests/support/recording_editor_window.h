// An editor window double that records what its plug-in does with it, and optionally shows the
// editor for real in another window.
#pragma once

#include "plugins/editor_window.h"
#include "plugins/plugin_editor_window.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace movena::test {

/// What happened to the windows a provider made.
struct EditorWindowLog {
  int made = 0;
  int alive = 0;
  /// Per closed window: whether its editor still existed when the window went.
  std::vector<bool> editor_alive_at_close;
};

class RecordingEditorWindow : public plugins::EditorWindow {
public:
  explicit RecordingEditorWindow(
      EditorWindowLog &log, std::unique_ptr<plugins::EditorWindow> shown_in = nullptr)
      : log_{log},
        shown_in_{std::move(shown_in)} {
    ++log_.made;
    ++log_.alive;
  }
  ~RecordingEditorWindow() override {
    log_.editor_alive_at_close.push_back(editor_ != nullptr);
    shown_in_.reset();
    --log_.alive;
  }
  void set_editor(juce::Component &editor) override {
    editor_ = &editor;
    if (shown_in_)
      shown_in_->set_editor(editor);
  }
  juce::Component *editor() const { return editor_.getComponent(); }

private:
  EditorWindowLog &log_;
  std::unique_ptr<plugins::EditorWindow> shown_in_;
  juce::Component::SafePointer<juce::Component> editor_;
};

/// A host window that is a top-level JUCE window on the current X server.
class DesktopHostWindow : public plugins::PluginEditorWindow {
public:
  DesktopHostWindow() {
    window_.setSize(64, 64);
    window_.addToDesktop(0);
  }
  void resize(std::uint32_t width, std::uint32_t height) override {
    window_.setSize(static_cast<int>(width), static_cast<int>(height));
  }
  void set_visible(bool visible) override { window_.setVisible(visible); }
  unsigned long native_window_id() const override {
    return reinterpret_cast<unsigned long>(window_.getWindowHandle());
  }
  const juce::Component &component() const { return window_; }

private:
  juce::Component window_;
};

} // namespace movena::test
