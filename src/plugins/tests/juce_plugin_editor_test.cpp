// Editors of JUCE-format plug-ins, shown for real in windows of the test's own X server.
// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QVariant>

#include "fake_juce_instance.h"
#include "juce_host_rig.h"
#include "plugins/embedded_editor_window.h"
#include "support/capturing_logger.h"
#include "support/recording_editor_window.h"
#include "support/xvfb_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Last: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

namespace movena::plugins {
namespace {

using testing::FakeJuceInstance;
using testing::JuceHostRig;

// Swallows every X error: returning 0 keeps Xlib's default handler, which exits the process, out
// of the way.
int ignore_x_error(Display *, XErrorEvent *) {
  return 0;
}

// The X parent of `window`, asked on a connection of our own.
unsigned long x_parent_of(unsigned long window) {
  // A connection of its own, so JUCE's connection is left untouched. 0 comes back when no display
  // can be opened.
  Display *display = XOpenDisplay(nullptr);
  if (display == nullptr)
    return 0;
  Window root = 0;
  Window parent = 0;
  Window *children = nullptr;
  unsigned int count = 0;
  // If the query fails, parent keeps its initial 0, so the caller sees 0 in that case too.
  XQueryTree(display, window, &root, &parent, &children, &count);
  // XQueryTree allocates the list of children, and Xlib requires XFree for it.
  if (children != nullptr)
    XFree(children);
  XCloseDisplay(display);
  return parent;
}

// One Xvfb server and one rig for the whole suite. The server comes first so that JUCE's GUI
// initialiser finds a display, and they are torn down in the opposite order.
class JucePluginEditor : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    xvfb_ = std::make_unique<test::XvfbServer>();
    // JUCE 7 outside a JUCE application sets no X error handler, and without a window manager its
    // first window dies with BadAtom.
    XSetErrorHandler(ignore_x_error);
    rig_ = std::make_unique<JuceHostRig>();
  }
  static void TearDownTestSuite() {
    // The rig goes first, so JUCE shuts down while the X server is still there.
    rig_.reset();
    xvfb_.reset();
  }

  // A fatal failure in SetUp skips the test body, so no test runs without a server.
  void SetUp() override { ASSERT_TRUE(xvfb_->running()); }

  /// Windows that record, each showing its editor in a top-level window of the X server.
  JucePlugin::TopLevelWindowProvider windows() {
    // Each call builds a DesktopHostWindow inside an EmbeddedEditorWindow inside a
    // RecordingEditorWindow that counts into log_. last_host_ and last_window_ point into objects
    // the plug-in comes to own, so they are only valid while that window lives.
    return [this](JucePlugin &) -> std::unique_ptr<EditorWindow> {
      auto host = std::make_unique<test::DesktopHostWindow>();
      last_host_ = host.get();
      auto shown_in = std::make_unique<EmbeddedEditorWindow>(std::move(host));
      auto window = std::make_unique<test::RecordingEditorWindow>(log_, std::move(shown_in));
      last_window_ = window.get();
      return window;
    };
  }

  std::unique_ptr<JucePlugin> load_real(const char *format, const std::string &file_or_id) {
    auto plugin = rig_->make_plugin(rig_->real_creation(), windows());
    // EXPECT rather than ASSERT so that a failed load still returns the plug-in; callers then
    // check juce_plugin().
    EXPECT_EQ(JuceHostRig::load(*plugin, rig_->find(format, file_or_id)), true);
    return plugin;
  }

  std::unique_ptr<JucePlugin> load_fake(const FakeJuceInstance::Setup &setup) {
    auto plugin = rig_->make_plugin(testing::immediate_fake_creation(setup), windows());
    EXPECT_EQ(JuceHostRig::load(*plugin, testing::fake_description()), true);
    return plugin;
  }

  // One parameter and an editor of the fake's own.
  static FakeJuceInstance::Setup fake_with_editor() {
    FakeJuceInstance::Setup setup;
    setup.parameters = {{.id = "a"}};
    setup.own_editor = true;
    return setup;
  }

  // Counts windows made and alive, and whether each editor was still alive when its window closed.
  test::EditorWindowLog log_;
  test::RecordingEditorWindow *last_window_ = nullptr;
  test::DesktopHostWindow *last_host_ = nullptr;
  static inline std::unique_ptr<test::XvfbServer> xvfb_;
  static inline std::unique_ptr<JuceHostRig> rig_;
};

TEST_F(JucePluginEditor, OwnAndGenericEditorsShowOnceAndCloseOnHide) {
  struct Case {
    const char *name;
    const char *format;
    std::string file_or_id;
    bool generic;
  };
  const std::vector<Case> cases{
      {"ZamComp VST3", "VST3", "/usr/lib/vst3/ZamComp.vst3", false},
#ifdef MOVENA_TREBLE_CUT_MODULE
      // The bundles have no editor of their own.
      {"Treble Cut", "VST3", testing::bundle_of(MOVENA_TREBLE_CUT_MODULE), true},
#endif
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.name);
    // Clears the counts, so each row is judged on its own windows.
    log_ = {};
    auto plugin = load_real(row.format, row.file_or_id);
    ASSERT_NE(plugin->juce_plugin(), nullptr);

    plugin->setUiVisible(true);
    // Calling the handler a second time must not make a second window: made stays at 1.
    plugin->on_ui_visibility_changed();
    EXPECT_EQ(log_.made, 1);
    ASSERT_TRUE(plugin->editor_visible());
    auto *editor = last_window_->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isOnDesktop());
    EXPECT_TRUE(editor->isVisible());
    // Only a plug-in without its own editor should get JUCE's generic one.
    EXPECT_EQ(dynamic_cast<juce::GenericAudioProcessorEditor *>(editor) != nullptr, row.generic);
    // The predicate never holds, so this just runs the event loop for 50 ms and lets the X server
    // finish embedding the editor before its parent is asked.
    test::pump_events_until([] { return false; }, std::chrono::milliseconds{50});
    // Embedded in the host window, at the editor's size.
    EXPECT_EQ(
        x_parent_of(reinterpret_cast<unsigned long>(editor->getWindowHandle())),
        last_host_->native_window_id());
    EXPECT_EQ(last_host_->component().getWidth(), editor->getWidth());
    EXPECT_EQ(last_host_->component().getHeight(), editor->getHeight());

    // Hiding closes the window while the editor still exists, then deletes the editor: none alive,
    // one close recorded with its editor alive, and no active editor left on the instance.
    plugin->setUiVisible(false);
    EXPECT_FALSE(plugin->editor_visible());
    EXPECT_EQ(log_.alive, 0);
    EXPECT_EQ(log_.editor_alive_at_close, std::vector<bool>{true});
    EXPECT_EQ(plugin->juce_plugin()->getActiveEditor(), nullptr);

    // Shown again: a new editor.
    plugin->setUiVisible(true);
    // Showing again builds a second window instead of reusing the first.
    EXPECT_EQ(log_.made, 2);
    EXPECT_TRUE(plugin->editor_visible());
  }
}

// uiVisible was never set, so the handler has nothing to hide and must make no window.
TEST_F(JucePluginEditor, HidingAnEditorNeverShownDoesNothing) {
  auto plugin = load_fake(fake_with_editor());
  plugin->on_ui_visibility_changed();
  EXPECT_EQ(log_.made, 0);
  EXPECT_FALSE(plugin->editor_visible());
  EXPECT_EQ(plugin->juce_plugin()->getActiveEditor(), nullptr);
}

TEST_F(JucePluginEditor, InstanceOutlivesEditorWindowAndListenersAtAConfigurationChange) {
  const auto setup = fake_with_editor();
  auto plugin = load_fake(setup);
  plugin->setUiVisible(true);
  ASSERT_TRUE(plugin->editor_visible());

  // false keeps the existing ports and parameters; the old instance must go only after its editor,
  // window and listeners.
  plugin->set_configuration(JuceHostRig::configuration_for(testing::fake_description()), false);

  // The record is shared with the fake, so it can still be read after the instance is gone.
  EXPECT_TRUE(setup.record->destroyed);
  EXPECT_FALSE(setup.record->editor_open_at_destruction);
  EXPECT_EQ(log_.editor_alive_at_close, std::vector<bool>{true});
  EXPECT_EQ(log_.alive, 0);
  // The configuration change also resets the visible flag.
  EXPECT_FALSE(plugin->uiVisible());
  // The fake reported 0.25 from its parameter as it went: no listener was left to hear it.
  EXPECT_NE(plugin->juce_param_bindings().at(0).param->baseValue(), 0.25f);

  // The new instance (made at once) shows an editor again.
  plugin->setUiVisible(true);
  EXPECT_TRUE(plugin->editor_visible());
  // made counts both windows, the one before the change and the new one.
  EXPECT_EQ(log_.made, 2);
}

TEST_F(JucePluginEditor, InstanceOutlivesEditorWindowAndListenersAtDestruction) {
  const auto setup = fake_with_editor();
  auto plugin = load_fake(setup);
  plugin->setUiVisible(true);
  ASSERT_TRUE(plugin->editor_visible());
  // Keeps the parameter after the plug-in's references go.
  const auto param_reference = plugin->params().at(2);

  // Destroying the plug-in alone must close the window before the editor goes and destroy the
  // instance with its editor already closed.
  plugin.reset();

  EXPECT_TRUE(setup.record->destroyed);
  EXPECT_FALSE(setup.record->editor_open_at_destruction);
  // Never prepared for processing, so never released either.
  EXPECT_EQ(setup.record->released, 0);
  EXPECT_EQ(log_.editor_alive_at_close, std::vector<bool>{true});
  EXPECT_EQ(log_.alive, 0);
  EXPECT_NE(param_reference.get_object_as<dsp::ProcessorParameter>()->baseValue(), 0.25f);
}

// The same sequence on a real VST3: a reload with ports kept, then destruction, each with the
// editor open.
TEST_F(JucePluginEditor, ZamCompClosesWithTheConfigurationChangeAndDestruction) {
  auto plugin = load_real("VST3", "/usr/lib/vst3/ZamComp.vst3");
  plugin->setUiVisible(true);
  ASSERT_TRUE(plugin->editor_visible());
  ASSERT_EQ(
      JuceHostRig::load(*plugin, rig_->find("VST3", "/usr/lib/vst3/ZamComp.vst3"), false), true);
  EXPECT_EQ(log_.alive, 0);
  EXPECT_FALSE(plugin->uiVisible());

  plugin->setUiVisible(true);
  // Showing after the reload makes one live window again.
  EXPECT_EQ(log_.alive, 1);
  plugin.reset();
  EXPECT_EQ(log_.alive, 0);
  // Both closes happened while their editors were still alive.
  EXPECT_EQ(log_.editor_alive_at_close, (std::vector<bool>{true, true}));
}

// Three ways for an editor not to appear; each must leave uiVisible false and log exactly one
// warning.
TEST_F(JucePluginEditor, EditorThatDoesNotAppearWarnsAndClearsUiVisible) {
  struct Case {
    const char *name;
    std::function<std::unique_ptr<JucePlugin>()> make;
  };
  // Loads ZamComp with the given window provider; an empty provider stands for "no window
  // function".
  const auto zam_comp_with = [this](JucePlugin::TopLevelWindowProvider windows) {
    auto plugin = rig_->make_plugin(rig_->real_creation(), std::move(windows));
    EXPECT_EQ(JuceHostRig::load(*plugin, rig_->find("VST3", "/usr/lib/vst3/ZamComp.vst3")), true);
    return plugin;
  };
  const std::vector<Case> cases{
      {"no window function", [&] { return zam_comp_with({}); }},
      {"a function that gives no window",
       [&] {
         return zam_comp_with(
             [](JucePlugin &) -> std::unique_ptr<EditorWindow> { return nullptr; });
       }},
      {"an instance that reports an editor and makes none",
       [this] {
         auto setup = fake_with_editor();
         // The fake says it has an editor but returns none; this row uses windows(), so its
         // provider must not be called.
         setup.editor_made = false;
         return load_fake(setup);
       }},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.name);
    // A logger per row, so each row's warning is counted alone.
    test::ScopedCapturingLogger logger;
    auto plugin = row.make();
    ASSERT_NE(plugin->juce_plugin(), nullptr);

    // As QML sets the property.
    EXPECT_TRUE(plugin->setProperty("uiVisible", QVariant{true}));
    // The property was set, then cleared again when no editor came.
    EXPECT_FALSE(plugin->uiVisible());
    EXPECT_FALSE(plugin->editor_visible());
    EXPECT_EQ(plugin->juce_plugin()->getActiveEditor(), nullptr);
    const auto messages = logger->messages();
    EXPECT_EQ(
        std::count_if(
            messages.begin(), messages.end(),
            [](const std::string &message) {
              return message.starts_with("JUCE: could not show the plugin editor: ");
            }),
        1);
  }
  // made counts only windows built by windows(); the third row is the only one given it, so this
  // shows no window is built before an editor exists.
  EXPECT_EQ(log_.made, 0) << "no window is made for an editor that is not there";
}

} // namespace
} // namespace movena::plugins
