// A CLAP plug-in's own editor, embedded in a host window on X11 (or floating over it when the
// plug-in cannot embed).
#pragma once

#include "plugins/clap_plugin_proxy.h"
#include "plugins/plugin_editor_window.h"

#include <functional>
#include <memory>
#include <source_location>

namespace movena::plugins {

class ClapEditor {
public:
  using WindowFactory = std::function<std::unique_ptr<PluginEditorWindow>()>;

  enum class ShowResult {
    /// The editor is visible (or was already).
    Shown,
    /// Nothing to show: no GUI extension or no suitable API.
    NotShown,
    /// No window was made, or the plug-in refused to create its GUI, or its size or its parent
    /// after creating it (the GUI is then destroyed and the window hidden): the editor should be
    /// marked invisible.
    Refused,
  };

  /// Shows the editor, creating the GUI anew in a new window from the factory (an empty factory
  /// throws std::bad_function_call; a null window is warned about and refused).
  ShowResult show(ClapPluginProxy &proxy, const WindowFactory &make_window);
  /// Hides a visible editor and its window; its GUI stays created.
  void hide(ClapPluginProxy &proxy);
  /// Destroys the GUI if it exists and hides the window; the window stays until close_window().
  void destroy_gui(ClapPluginProxy &proxy);
  /// Forgets the window; destroy the GUI first.
  void close_window() noexcept { window_.reset(); }
  /// Resizes the window at the plug-in's request, never to a zero side.
  bool resize(std::uint32_t width, std::uint32_t height);

  bool created() const noexcept { return created_; }
  bool visible() const noexcept { return visible_; }
  bool floating() const noexcept { return floating_; }
  PluginEditorWindow *window() const noexcept { return window_.get(); }

private:
  ShowResult undo_after_refusal(
      ClapPluginProxy &proxy, const char *warning,
      std::source_location location = std::source_location::current());
  void hide_window();

  const char *api_ = nullptr;
  bool created_ = false;
  bool visible_ = false;
  bool floating_ = false;
  std::unique_ptr<PluginEditorWindow> window_;
  // A window is shown when made, and stays hidden once hidden.
  bool window_shown_ = false;
};

} // namespace movena::plugins
