// ZamComp's own editor embedded in an Xlib window of the test's own X server, through the editor
// alone and through the hosted plug-in.
#include <QCoreApplication>

#include "plugins/clap_editor.h"

#include "plugins/clap_host_base.h"
#include "plugins/clap_plugin.h"
#include "plugins/clap_plugin_id_hash.h"
#include "plugins/clap_plugin_proxy.h"
#include "plugins/clap_thread_flags.h"
#include "plugins/plugin_configuration.h"
#include "plugins/plugin_descriptor.h"
#include "clap_fixtures.h"
#include "clap_session.h"
#include "support/capturing_logger.h"
#include "support/event_pump.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Last: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace movena::plugins {
namespace {

// Returning here replaces Xlib's default handler, which ends the process. Errors such as querying
// a window that is already destroyed are then ignored, and the tests rely on this to check that a
// window is gone.
int ignore_x_error(Display *, XErrorEvent *) {
  return 0;
}

// A top-level window on its own connection, mapped when made.
class XlibEditorWindow : public PluginEditorWindow {
public:
  // Starts at 64x64 so the tests can tell whether the size the plug-in asks for was applied.
  explicit XlibEditorWindow(Display *display)
      : display_{display},
        window_{XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0)} {
    // Each request is followed by XSync, so the server has applied it before the test queries the
    // window.
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~XlibEditorWindow() override {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
  }
  void resize(std::uint32_t width, std::uint32_t height) override {
    XResizeWindow(display_, window_, width, height);
    XSync(display_, False);
  }
  void set_visible(bool visible) override {
    visible ? XMapWindow(display_, window_) : XUnmapWindow(display_, window_);
    XSync(display_, False);
  }
  unsigned long native_window_id() const override { return window_; }

private:
  Display *display_;
  Window window_;
};

// Children of the window, and how many of them are mapped.
std::pair<int, int> children_of(Display *display, Window window) {
  // Flushes pending requests first, so the tree reflects every change made so far.
  XSync(display, False);
  Window root = 0;
  Window parent = 0;
  Window *children = nullptr;
  unsigned int count = 0;
  // XQueryTree returns 0 on failure, for example for a window that is already gone. That counts as
  // no children.
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) {
    return {0, 0};
  }
  int mapped = 0;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // Viewable children count as mapped, and so do children that are mapped under an unmapped
    // ancestor; only IsUnmapped is left out.
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
        attributes.map_state != IsUnmapped) {
      ++mapped;
    }
  }
  if (children != nullptr) {
    XFree(children);
  }
  return {static_cast<int>(count), mapped};
}

// A host that passes the plug-in's timers on, counting the ticks that came on the main thread.
class TimerHost : public ClapHostBase {
public:
  // Starts the services that deliver timers, file descriptors and callbacks, which the overrides
  // below pass on to the proxy.
  TimerHost() { start_main_thread_services(); }
  void on_timer(clap_id timer_id) override {
    (main_thread_flag() ? main_thread_ticks : other_thread_ticks)++;
    // proxy is null before the session's plug-in is known and after the test clears it, so late
    // events are dropped.
    if (proxy != nullptr) {
      proxy->on_timer(timer_id);
    }
  }
  void on_fd(int fd, clap_posix_fd_flags_t flags) override {
    if (proxy != nullptr) {
      proxy->on_fd(fd, flags);
    }
  }
  void on_callback_requested() override {
    if (proxy != nullptr) {
      proxy->on_main_thread();
    }
  }
  ClapPluginProxy *proxy = nullptr;
  int main_thread_ticks = 0;
  int other_thread_ticks = 0;
};

// Processes Qt events for the whole duration, waiting at most 5 ms per round, so the plug-in's
// timers and X traffic get handled.
void pump_for(std::chrono::milliseconds duration) {
  const auto until = std::chrono::steady_clock::now() + duration;
  while (std::chrono::steady_clock::now() < until) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

// Its own X server, a Qt application and a connection to the server.
class ClapEditorX11 : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.running()) << "Xvfb did not start";
    // Installed before the connection is opened, so no X error can end the process.
    XSetErrorHandler(ignore_x_error);
    display_ = XOpenDisplay(xvfb_.display().c_str());
    ASSERT_NE(display_, nullptr);
    set_main_thread_flag(true);
  }
  void TearDown() override {
    set_main_thread_flag(false);
    // SetUp may have stopped before opening the display, leaving it null.
    if (display_ != nullptr) {
      XCloseDisplay(display_);
    }
  }

  // Declared first, so the server starts before the application and the connection, and is stopped
  // after them.
  test::XvfbServer xvfb_;
  int argc_ = 0;
  QCoreApplication application_{argc_, nullptr};
  Display *display_ = nullptr;
};

TEST_F(ClapEditorX11, ZamCompShowsItsEditorInTheHostWindow) {
  Display *display = display_;
  {
    TimerHost host;
    testing::ClapSession session{
        testing::system_clap_directory()
            .getChildFile("ZamComp.clap")
            .getFullPathName()
            .toStdString(),
        host};
    ASSERT_NE(session.proxy(), nullptr);
    host.proxy = session.proxy();
    ClapEditor editor;
    const ClapEditor::WindowFactory factory = [display] {
      return std::make_unique<XlibEditorWindow>(display);
    };

    ASSERT_EQ(editor.show(*session.proxy(), factory), ClapEditor::ShowResult::Shown);
    pump_for(std::chrono::milliseconds{300});
    const Window window = editor.window()->native_window_id();
    // One mapped child of the host window means the plug-in's GUI was embedded and shown.
    EXPECT_EQ(children_of(display, window), std::make_pair(1, 1));
    // Timers ticked during the pump, and all of them ran on the main thread.
    EXPECT_GT(host.main_thread_ticks, 0);
    EXPECT_EQ(host.other_thread_ticks, 0);

    editor.hide(*session.proxy());
    pump_for(std::chrono::milliseconds{50});
    EXPECT_FALSE(editor.visible());
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    // Hiding unmaps the host window itself.
    EXPECT_EQ(attributes.map_state, IsUnmapped);

    ASSERT_EQ(editor.show(*session.proxy(), factory), ClapEditor::ShowResult::Shown);
    pump_for(std::chrono::milliseconds{200});
    EXPECT_EQ(children_of(display, editor.window()->native_window_id()), std::make_pair(1, 1))
        << "the GUI was made anew in the new window";

    // Unloaded while open: the GUI goes first, then the plug-in, then the window.
    editor.destroy_gui(*session.proxy());
    // Cleared before the session, and then the host, leave the block in reverse order of
    // declaration, so no event reaches a proxy that is being destroyed.
    host.proxy = nullptr;
  }
}

TEST_F(ClapEditorX11, TheHostedZamCompShowsHidesRecreatesAndIsDestroyedWhileOpen) {
  // Host misbehaviour becomes a test failure here; the previous terminator is put back at the end.
  const auto previous =
      set_host_misbehaviour_terminator([] { ADD_FAILURE() << "host misbehaviour"; });
  dsp::PortRegistry ports;
  dsp::ParameterRegistry params;
  Window last_window = 0;
  auto plugin =
      std::make_unique<ClapPlugin>(ports, params, "ZamComp", [this, &last_window](ClapPlugin &) {
        auto window = std::make_unique<XlibEditorWindow>(display_);
        last_window = window->native_window_id();
        return window;
      });
  ASSERT_TRUE(plugin->load_plugin(
      testing::system_clap_directory().getChildFile("ZamComp.clap").getFullPathName().toStdString(),
      540266628, true));

  plugin->setUiVisible(true);
  pump_for(std::chrono::milliseconds{300});
  ASSERT_NE(last_window, 0u);
  EXPECT_TRUE(plugin->uiVisible());
  EXPECT_EQ(children_of(display_, last_window), std::make_pair(1, 1));
  XWindowAttributes attributes{};
  XGetWindowAttributes(display_, last_window, &attributes);
  // Its 0x0 answer is not applied; the size it asks for afterwards is.
  EXPECT_GT(attributes.width, 64);
  EXPECT_GT(attributes.height, 64);

  plugin->setUiVisible(false);
  pump_for(std::chrono::milliseconds{50});
  XGetWindowAttributes(display_, last_window, &attributes);
  EXPECT_EQ(attributes.map_state, IsUnmapped);

  const Window first_window = last_window;
  plugin->setUiVisible(true);
  pump_for(std::chrono::milliseconds{200});
  // Reopening after hide made a new window rather than remapping the old one.
  EXPECT_NE(last_window, first_window);
  EXPECT_EQ(children_of(display_, last_window), std::make_pair(1, 1))
      << "the GUI was made anew in the new window";

  // Destroyed while open: the GUI goes, then the plug-in, then the window.
  plugin.reset();
  pump_for(std::chrono::milliseconds{50});
  // A zero return means the window is destroyed. The BadWindow error this raises is swallowed by
  // ignore_x_error.
  EXPECT_EQ(XGetWindowAttributes(display_, last_window, &attributes), 0) << "the window is gone";
  set_host_misbehaviour_terminator(previous);
}

// What is on screen of the host windows a factory made: those mapped with the plug-in's GUI in
// them, and those mapped empty. Windows that are gone or unmapped count for neither.
struct Screen {
  int editors = 0;
  int empty_windows = 0;
  // The defaulted comparison lets EXPECT_EQ compare whole screens.
  bool operator==(const Screen &) const = default;
};

Screen screen_of(Display *display, const std::vector<Window> &windows) {
  XSync(display, False);
  Screen screen;
  for (const Window window : windows) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 ||
        attributes.map_state == IsUnmapped) {
      continue;
    }
    // A mapped window with at least one mapped child holds a GUI; a mapped window without one is
    // empty.
    ++(children_of(display, window).second > 0 ? screen.editors : screen.empty_windows);
  }
  return screen;
}

std::filesystem::path zam_clap(const char *name) {
  return testing::system_clap_directory()
      .getChildFile(juce::String{name} + ".clap")
      .getFullPathName()
      .toStdString();
}

std::filesystem::path fixture_clap(const char *name) {
  return testing::clap_fixture(name).getFullPathName().toStdString();
}

// Builds a configuration that names a plug-in both by path and by the hash of its id.
std::unique_ptr<PluginConfiguration>
configuration_of(const std::filesystem::path &path, const char *id) {
  auto descriptor = std::make_unique<PluginDescriptor>();
  descriptor->path_or_id_ = path;
  descriptor->unique_id_ = clap_plugin_id_hash(id);
  auto configuration = std::make_unique<PluginConfiguration>();
  configuration->set_descriptor(std::move(descriptor));
  return configuration;
}

class ClapEditorFollowsItsPlugin : public ClapEditorX11 {
protected:
  void SetUp() override {
    ClapEditorX11::SetUp();
    previous_terminator_ =
        set_host_misbehaviour_terminator([] { ADD_FAILURE() << "host misbehaviour"; });
  }
  void TearDown() override {
    set_host_misbehaviour_terminator(previous_terminator_);
    ClapEditorX11::TearDown();
  }

  // Every window the plug-in's editor asks for is appended to windows_, so screen_of sees old and
  // new windows alike.
  std::unique_ptr<ClapPlugin> make_plugin() {
    return std::make_unique<ClapPlugin>(ports_, params_, "followed", [this](ClapPlugin &) {
      auto window = std::make_unique<XlibEditorWindow>(display_);
      windows_.push_back(window->native_window_id());
      return window;
    });
  }

  // Waits for the screen to show `expected`; the screen as it was last seen.
  Screen wait_for_screen(const Screen &expected) {
    // Pumps for up to 5 s. Returning the last screen seen lets EXPECT_EQ print what was actually
    // shown on a mismatch.
    test::pump_events_until(
        [&] { return screen_of(display_, windows_) == expected; }, std::chrono::seconds{5});
    return screen_of(display_, windows_);
  }

  // Captures warnings and above, which the refused-GUI test reads.
  test::ScopedCapturingLogger logger_{utils::LogLevel::Warn};
  dsp::PortRegistry ports_;
  dsp::ParameterRegistry params_;
  std::vector<Window> windows_;
  HostMisbehaviourTerminator previous_terminator_ = nullptr;
};

TEST_F(ClapEditorFollowsItsPlugin, AnOpenEditorGoesOrIsReplacedWithItsPlugin) {
  const Screen one_editor{1, 0};
  const Screen nothing{0, 0};
  const struct {
    const char *what;
    std::function<void(ClapPlugin &)> change;
    bool ui_visible;
  } cases[] = {
      {"load of another plug-in",
       [](ClapPlugin &p) {
         EXPECT_TRUE(p.load_plugin(
             zam_clap("ZamDelay"), clap_plugin_id_hash("com.zamaudio.ZamDelay"), true));
       },
       true},
      {"new configuration",
       [](ClapPlugin &p) {
         p.set_configuration(configuration_of(zam_clap("ZamDelay"), "com.zamaudio.ZamDelay"), true);
       },
       true},
      {"new preparation",
       [](ClapPlugin &p) {
         // A new preparation with a different block size must leave the editor open.
         p.prepare_for_processing(nullptr, 48000, 256);
         p.release_resources();
         p.prepare_for_processing(nullptr, 48000, 512);
       },
       true},
      {"unload", [](ClapPlugin &p) { p.unload_plugin(); }, false},
      {"load of a plug-in that refuses its GUI",
       [](ClapPlugin &p) {
         EXPECT_TRUE(p.load_plugin(
             fixture_clap("gui_refuses_create"),
             clap_plugin_id_hash("org.movena.fixture.gui-refuses-create"), true));
       },
       false},
      {"failed load",
       [](ClapPlugin &p) { EXPECT_FALSE(p.load_plugin(fixture_clap("missing"), 0, true)); }, false},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    windows_.clear();
    // A fresh plug-in with its editor open for each row, so every change starts from exactly one
    // visible editor.
    auto plugin = make_plugin();
    ASSERT_TRUE(plugin->load_plugin(
        zam_clap("ZamComp"), clap_plugin_id_hash("com.zamaudio.ZamComp"), true));
    plugin->setUiVisible(true);
    ASSERT_EQ(wait_for_screen(one_editor), one_editor);

    row.change(*plugin);

    // Rows that end with a plug-in that has a GUI keep uiVisible set and show the new GUI in one
    // window. Unload, a refused GUI and a failed load clear it.
    EXPECT_EQ(plugin->uiVisible(), row.ui_visible);
    EXPECT_EQ(
        wait_for_screen(row.ui_visible ? one_editor : nothing),
        row.ui_visible ? one_editor : nothing);
    plugin->setUiVisible(false);
    EXPECT_EQ(wait_for_screen(nothing), nothing) << "hidden";
    plugin->setUiVisible(true);
    // Where the row left no plug-in, or one whose GUI refuses, showing again is refused, so
    // uiVisible stays false.
    EXPECT_EQ(plugin->uiVisible(), row.ui_visible) << "shown again";
    plugin->release_resources();
    plugin.reset();
    // Every window the factory made is gone or unmapped once the plug-in is destroyed.
    EXPECT_EQ(screen_of(display_, windows_), nothing) << "destroyed";
  }
}

TEST_F(ClapEditorFollowsItsPlugin, ARefusedGuiLeavesNoWindowAndClearsUiVisible) {
  auto plugin = make_plugin();
  ASSERT_TRUE(plugin->load_plugin(
      fixture_clap("gui_refuses_create"),
      clap_plugin_id_hash("org.movena.fixture.gui-refuses-create"), true));
  // Two attempts show that the refusal repeats the same way. Each one logs the same single
  // warning, leaves uiVisible false and maps nothing.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    logger_->clear();
    plugin->setUiVisible(true);
    EXPECT_FALSE(plugin->uiVisible());
    EXPECT_EQ(screen_of(display_, windows_), Screen{});
    EXPECT_EQ(logger_->messages(), std::vector<std::string>{"could not create the plugin gui"});
  }
  // The window made for each refused attempt is not reused by the next one.
  EXPECT_EQ(windows_.size(), 2u) << "each attempt made its own window";
}

} // namespace
} // namespace movena::plugins
