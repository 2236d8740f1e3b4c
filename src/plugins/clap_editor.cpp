/*
 * Drives a CLAP plug-in's GUI extension through ClapPluginProxy for one editor window. show picks
 * the X11 API, embedded if supported and floating otherwise, makes a window from the factory and
 * creates the GUI. It then either makes the GUI transient over the window, or sizes it and parents
 * it into the window, and finally shows it. created_, visible_ and window_shown_ record what must
 * be undone. hide, destroy_gui and the refusal path all end in hide_window, so the window and
 * visibility flags are reset together.
 */
#include "plugins/clap_editor.h"

#include "utils/logging.h"

#include <source_location>

namespace movena::plugins {

namespace {

// The default argument captures the caller's location, so the log names the call site.
// undo_after_refusal forwards its own caller's location here.
void warn(const char *text, std::source_location location = std::source_location::current()) {
  utils::log_warning_message(location, text);
}

} // namespace

ClapEditor::ShowResult ClapEditor::show(ClapPluginProxy &proxy, const WindowFactory &make_window) {
  if (visible_) {
    return ShowResult::Shown;
  }
  if (proxy.extensions().gui == nullptr) {
    return ShowResult::NotShown;
  }
  // Any GUI left from an earlier show is destroyed first. The old window is then replaced by the
  // factory's new one.
  destroy_gui(proxy);

  api_ = CLAP_WINDOW_API_X11;
  floating_ = false;
  // Embedding (false) is tried first; floating is used only when embedding is unsupported.
  if (!proxy.gui_is_api_supported(api_, false)) {
    if (!proxy.gui_is_api_supported(api_, true)) {
      warn("could not find a suitable gui api");
      return ShowResult::NotShown;
    }
    floating_ = true;
  }

  window_ = make_window();
  window_shown_ = window_ != nullptr;
  if (window_ == nullptr) {
    warn("could not make the editor window");
    return ShowResult::Refused;
  }
  clap_window clap_window{.api = api_, .x11 = window_->native_window_id()};

  if (!proxy.gui_create(api_, floating_)) {
    warn("could not create the plugin gui");
    hide_window();
    return ShowResult::Refused;
  }
  created_ = true;

  if (floating_) {
    proxy.gui_set_transient(clap_window);
    proxy.gui_suggest_title("using clap-host suggested title");
  } else {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!proxy.gui_get_size(width, height)) {
      // Once creation has succeeded, a failed size or parent request destroys the GUI again and
      // hides the window. The floating path never asks for a size.
      return undo_after_refusal(proxy, "could not get the size of the plugin gui");
    }
    // The result is ignored: a zero side leaves the window at its current size.
    resize(width, height);
    if (!proxy.gui_set_parent(clap_window)) {
      return undo_after_refusal(proxy, "could not embbed the plugin gui");
    }
  }

  if (created_ && !visible_) {
    proxy.gui_show();
    visible_ = true;
  }
  return ShowResult::Shown;
}

ClapEditor::ShowResult ClapEditor::undo_after_refusal(
    ClapPluginProxy &proxy, const char *warning, std::source_location location) {
  warn(warning, location);
  created_ = false;
  proxy.gui_destroy();
  hide_window();
  return ShowResult::Refused;
}

// gui_hide is called only for a GUI that is both created and visible; either way, the window is
// hidden and the GUI stays created.
void ClapEditor::hide(ClapPluginProxy &proxy) {
  if (visible_ && created_) {
    proxy.gui_hide();
  }
  hide_window();
}

void ClapEditor::destroy_gui(ClapPluginProxy &proxy) {
  if (created_) {
    proxy.gui_destroy();
    created_ = false;
  }
  hide_window();
}

void ClapEditor::hide_window() {
  if (window_ != nullptr && window_shown_) {
    window_->set_visible(false);
  }
  window_shown_ = false;
  visible_ = false;
}

// A missing window or a zero width or height is refused, and false is returned.
bool ClapEditor::resize(std::uint32_t width, std::uint32_t height) {
  if (window_ == nullptr || width == 0 || height == 0) {
    return false;
  }
  window_->resize(width, height);
  return true;
}

} // namespace movena::plugins
