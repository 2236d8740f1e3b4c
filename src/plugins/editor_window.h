// The window in which a JUCE-format plug-in's editor is shown; the workstation makes it.
#pragma once

namespace juce {
class Component;
}

namespace movena::plugins {

/// Shows one editor; destroying the window closes it. The editor outlives its window.
class EditorWindow {
public:
  virtual ~EditorWindow() = default;
  /// Shows `editor` in this window.
  virtual void set_editor(juce::Component &editor) = 0;
};

} // namespace movena::plugins
