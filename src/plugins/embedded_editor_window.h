// An editor window made of the workstation's host window, the one CLAP editors are embedded in.
#pragma once

#include "plugins/editor_window.h"
#include "plugins/plugin_editor_window.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace movena::plugins {

/// Shows a JUCE editor as a child of a `PluginEditorWindow`, sized to the editor.
class EmbeddedEditorWindow : public EditorWindow {
public:
  explicit EmbeddedEditorWindow(std::unique_ptr<PluginEditorWindow> host);
  /// Takes the editor off the host window before the host window goes.
  ~EmbeddedEditorWindow() override;

  /// Resizes the host window to the editor, embeds the editor in it and shows it.
  void set_editor(juce::Component &editor) override;

private:
  std::unique_ptr<PluginEditorWindow> host_;
  juce::Component::SafePointer<juce::Component> editor_;
};

} // namespace movena::plugins
