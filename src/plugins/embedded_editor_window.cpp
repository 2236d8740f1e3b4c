#include "plugins/embedded_editor_window.h"

#include <cstdint>
#include <utility>

namespace movena::plugins {

EmbeddedEditorWindow::EmbeddedEditorWindow(std::unique_ptr<PluginEditorWindow> host)
    : host_{std::move(host)} {}

EmbeddedEditorWindow::~EmbeddedEditorWindow() {
  if (editor_ != nullptr)
    editor_->removeFromDesktop();
}

void EmbeddedEditorWindow::set_editor(juce::Component &editor) {
  if (editor_ != nullptr)
    editor_->removeFromDesktop();
  editor_ = &editor;
  host_->resize(
      static_cast<std::uint32_t>(editor.getWidth()),
      static_cast<std::uint32_t>(editor.getHeight()));
  // The host window's X11 id is the parent JUCE attaches the editor's window to.
  editor.addToDesktop(0, reinterpret_cast<void *>(host_->native_window_id()));
  host_->set_visible(true);
}

} // namespace movena::plugins
