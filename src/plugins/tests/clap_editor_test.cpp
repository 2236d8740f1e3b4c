/*
 * Drives ClapEditor against a RecordingPlugin, which logs each GUI call by name and can be made to
 * refuse any step. A fake window factory counts the windows made and still alive and logs what is
 * asked of them. Every show goes through the fixture's show helper, which rebuilds the plugin
 * proxy, queries its extensions and clears the call log, so only the editor's own calls remain.
 * The tests check the call order for embedded and floating GUIs and that a visible editor is left
 * alone. They also check that a show after hide recreates the GUI in a new window, and that each
 * refusal leaves nothing shown and logs one warning.
 */
#include "plugins/clap_editor.h"

#include "plugins/clap_thread_flags.h"
#include "fake_editor_window.h"
#include "recording_clap_plugin.h"
#include "support/capturing_logger.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace movena::plugins {
namespace {

using testing::RecordingPlugin;

using testing::FakeWindow;
using testing::WindowLog;

class ClapEditorTest : public ::testing::Test {
protected:
  // Marks the test thread as the main thread for the editor's checks. TearDown clears the mark so
  // no later test inherits it.
  void SetUp() override { set_main_thread_flag(true); }
  void TearDown() override { set_main_thread_flag(false); }

  ClapEditor::ShowResult show(RecordingPlugin &plugin) {
    // A fresh proxy for each show, so a plugin from an earlier case is never reached through an
    // old proxy.
    proxy_.emplace(host_, plugin.plugin());
    proxy_->query_extensions();
    plugin.calls.clear();
    return editor_.show(*proxy_, factory_);
  }

  ClapHostBase host_;
  test::ScopedCapturingLogger logger_;
  std::optional<ClapPluginProxy> proxy_;
  ClapEditor editor_;
  WindowLog windows_;
  // Each call counts one window made. FakeWindow tracks its own lifetime in windows_, so a
  // replaced window shows up in alive.
  ClapEditor::WindowFactory factory_ = [this] {
    ++windows_.made;
    return std::make_unique<FakeWindow>(windows_);
  };
};

TEST_F(ClapEditorTest, EmbedsTheGuiInANewWindowAndRecreatesItAfterHiding) {
  RecordingPlugin plugin;
  ASSERT_EQ(show(plugin), ClapEditor::ShowResult::Shown);
  EXPECT_EQ(
      plugin.calls,
      (std::vector<std::string>{
          "gui.is_api_supported", "gui.create", "gui.get_size", "gui.set_parent", "gui.show"}));
  EXPECT_EQ(plugin.parent_window, 0x4200u);
  // The window is resized to the GUI's reported 300x200 before the GUI is parented into it.
  EXPECT_EQ(windows_.calls, std::vector<std::string>{"resize 300x200"});
  EXPECT_TRUE(editor_.created());
  EXPECT_TRUE(editor_.visible());
  EXPECT_FALSE(editor_.floating());

  plugin.calls.clear();
  EXPECT_EQ(editor_.show(*proxy_, factory_), ClapEditor::ShowResult::Shown);
  EXPECT_TRUE(plugin.calls.empty()) << "an editor already visible is left alone";

  // Hiding only hides: the GUI stays created, so the next show has to deal with it.
  editor_.hide(*proxy_);
  EXPECT_EQ(plugin.calls, std::vector<std::string>{"gui.hide"});
  EXPECT_TRUE(editor_.created());
  EXPECT_FALSE(editor_.visible());

  plugin.calls.clear();
  // A show after hide first destroys the old GUI and ends by showing a new one in a second window.
  ASSERT_EQ(editor_.show(*proxy_, factory_), ClapEditor::ShowResult::Shown);
  EXPECT_EQ(plugin.calls.front(), "gui.destroy");
  EXPECT_EQ(plugin.calls.back(), "gui.show");
  EXPECT_EQ(windows_.made, 2);
  EXPECT_EQ(windows_.alive, 1) << "the new window replaces the old one";
  EXPECT_TRUE(logger_->messages().empty());
}

TEST_F(ClapEditorTest, FloatsWhenThePluginCannotEmbed) {
  RecordingPlugin plugin;
  plugin.embedded_gui = false;
  ASSERT_EQ(show(plugin), ClapEditor::ShowResult::Shown);
  // When floating there is no get_size and no set_parent. The host window is given only as the
  // transient owner, which is why parent_window matches the embedded case.
  EXPECT_EQ(
      plugin.calls, (std::vector<std::string>{
                        "gui.is_api_supported", "gui.is_api_supported floating", "gui.create",
                        "gui.set_transient", "gui.suggest_title", "gui.show"}));
  EXPECT_TRUE(editor_.floating());
  EXPECT_EQ(plugin.parent_window, 0x4200u);
}

// last_call is the plugin's final GUI call, which shows where the editor stopped or whether it
// cleaned up.
struct Refusal {
  const char *name;
  std::function<void(RecordingPlugin &)> refuse;
  ClapEditor::ShowResult result;
  const char *warning; // null for none
  std::vector<std::string> window_calls;
  const char *last_call;
};

TEST_F(ClapEditorTest, RefusalsLeaveTheEditorHidden) {
  const Refusal cases[] = {
      {"no api",
       [](RecordingPlugin &p) {
         p.embedded_gui = false;
         p.floating_gui = false;
       },
       ClapEditor::ShowResult::NotShown,
       "could not find a suitable gui api",
       {},
       "gui.is_api_supported floating"},
      {"create",
       [](RecordingPlugin &p) { p.gui_creates = false; },
       ClapEditor::ShowResult::Refused,
       "could not create the plugin gui",
       {"hide"},
       "gui.create"},
      {"size",
       [](RecordingPlugin &p) { p.gui_sizes = false; },
       ClapEditor::ShowResult::Refused,
       "could not get the size of the plugin gui",
       {"hide"},
       "gui.destroy"},
      {"parent",
       [](RecordingPlugin &p) { p.gui_embeds = false; },
       ClapEditor::ShowResult::Refused,
       "could not embbed the plugin gui",
       {"resize 300x200", "hide"},
       "gui.destroy"},
      {"zero size",
       [](RecordingPlugin &p) {
         p.gui_width = 0;
         p.gui_height = 0;
       },
       ClapEditor::ShowResult::Shown,
       nullptr,
       {},
       "gui.show"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    logger_->clear();
    windows_.calls.clear();
    // The editor, logger and window log are all reset for each case, so nothing carries over
    // between refusals.
    editor_ = ClapEditor{};
    RecordingPlugin plugin;
    c.refuse(plugin);

    // Refusals after gui.create end with gui.destroy, so a created GUI is never left behind. A 0x0
    // size is shown without any resize of the window.
    EXPECT_EQ(show(plugin), c.result);

    EXPECT_EQ(windows_.calls, c.window_calls);
    EXPECT_EQ(editor_.visible(), c.result == ClapEditor::ShowResult::Shown);
    EXPECT_EQ(editor_.created(), c.result == ClapEditor::ShowResult::Shown);
    EXPECT_EQ(plugin.calls.back(), c.last_call);
    const auto records = logger_->records();
    if (c.warning == nullptr) {
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].level, utils::LogLevel::Warn);
      EXPECT_EQ(records[0].message, c.warning);
    }
  }
}

TEST_F(ClapEditorTest, WithoutGuiOrFactoryNothingIsShown) {
  RecordingPlugin plugin;
  // Removing a single function from the GUI table makes the editor treat the plug-in as having no
  // GUI, before any window is made.
  plugin.gui.show = nullptr; // an incomplete GUI counts as none
  EXPECT_EQ(show(plugin), ClapEditor::ShowResult::NotShown);
  EXPECT_EQ(windows_.made, 0);

  RecordingPlugin complete;
  proxy_.emplace(host_, complete.plugin());
  proxy_->query_extensions();
  // A complete GUI gets as far as calling the factory, and calling an empty std::function throws
  // bad_function_call.
  EXPECT_THROW(editor_.show(*proxy_, ClapEditor::WindowFactory{}), std::bad_function_call);
}

} // namespace
} // namespace movena::plugins
