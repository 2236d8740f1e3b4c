// The host window in which a plug-in's own editor is embedded; the workstation makes it.
#pragma once

#include <cstdint>

namespace movena::plugins {

class PluginEditorWindow {
public:
  virtual ~PluginEditorWindow() = default;
  /// Sets the size of the window's client area, in pixels.
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  virtual void set_visible(bool visible) = 0;
  /// The X11 window id handed to the plug-in as its parent.
  virtual unsigned long native_window_id() const = 0;
};

} // namespace movena::plugins
