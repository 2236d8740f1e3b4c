/*
 * Tests ClapPluginProxy, which forwards host calls to a CLAP plug-in. Before forwarding, it checks
 * the calling thread's main or audio flag and the proxy's activated and processing state. A failed
 * check reports host misbehaviour through the host log, calls the replaceable terminator, and
 * leaves the plug-in uncalled. State calls move the flags, and destroy forgets the plug-in so that
 * later calls reach nothing. query_extensions drops any extension with a null function and reports
 * that as plug-in misbehaviour. The fixture installs a counting terminator, so a report does not
 * end the process.
 */
#include "plugins/clap_plugin_proxy.h"

#include "plugins/clap_thread_flags.h"
#include "recording_clap_plugin.h"
#include "support/capturing_logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace movena::plugins {
namespace {

using testing::RecordingPlugin;

// The defaulted == lets whole vectors of reports be compared in one check.
struct Report {
  clap_log_severity severity;
  std::string text;
  bool operator==(const Report &) const = default;
};

// A host whose log keeps every report.
class RecordingHost : public ClapHostBase {
public:
  bool has_host_log() const override { return true; }
  // write_host_log is const, which is why reports is mutable.
  void write_host_log(clap_log_severity severity, std::string_view text) const override {
    reports.push_back({severity, std::string{text}});
  }
  mutable std::vector<Report> reports;
};

// Installed as the host-misbehaviour terminator, so the number of terminations can be checked
// instead of ending the process.
int terminations = 0;
void count_termination() {
  ++terminations;
}

enum class Thread { Main, Audio, Unmarked };

// The flags are per thread. Unmarked clears both, which fails every thread check.
void mark_thread(Thread thread) {
  set_main_thread_flag(thread == Thread::Main);
  set_audio_thread_flag(thread == Thread::Audio);
}

class ClapPluginProxyTest : public ::testing::Test {
protected:
  void SetUp() override {
    terminations = 0;
    // The previous terminator is kept so that TearDown can put it back.
    previous_terminator_ = set_host_misbehaviour_terminator(count_termination);
    mark_thread(Thread::Main);
    // Extensions are queried once, on the main thread, so the proxy knows what the recording
    // plug-in offers.
    proxy_.query_extensions();
  }
  void TearDown() override {
    set_host_misbehaviour_terminator(previous_terminator_);
    mark_thread(Thread::Unmarked);
  }

  // Brings the proxy to the state through its own calls, then forgets those calls.
  void bring_to(bool activated, bool processing) {
    // Activation runs on the main thread, and start_processing on the audio thread. When
    // processing is requested, the thread is left marked Audio.
    mark_thread(Thread::Main);
    if (activated) {
      ASSERT_TRUE(proxy_.activate(48000.0, 1, 512));
    }
    if (processing) {
      mark_thread(Thread::Audio);
      ASSERT_TRUE(proxy_.start_processing());
    }
    // Clearing the calls means each check sees only the calls made under test.
    plugin_.calls.clear();
  }

  RecordingPlugin plugin_;
  RecordingHost host_;
  // Declared after plugin_ and host_, so both exist when the proxy is built from them.
  ClapPluginProxy proxy_{host_, plugin_.plugin()};
  HostMisbehaviourTerminator previous_terminator_ = nullptr;
};

TEST_F(ClapPluginProxyTest, StartsWithoutStateAndWithTheQueriedExtensions) {
  // A proxy that never queried its extensions has none.
  ClapPluginProxy fresh{host_, plugin_.plugin()};
  EXPECT_FALSE(fresh.activated());
  EXPECT_FALSE(fresh.processing());
  EXPECT_EQ(fresh.extensions().params, nullptr);

  EXPECT_EQ(proxy_.extensions().params, &plugin_.params);
  EXPECT_EQ(proxy_.extensions().gui, &plugin_.gui);
  // The recording plug-in offers no render extension, so that pointer stays null.
  EXPECT_EQ(proxy_.extensions().render, nullptr);
  EXPECT_TRUE(proxy_.can_use_params());
  EXPECT_TRUE(host_.reports.empty());
}

struct CheckedCall {
  const char *name;
  Thread thread;
  bool activated;
  bool processing;
  std::function<void(ClapPluginProxy &)> call;
  const char *plugin_call; // what the plug-in sees when the checks pass
  std::string report;      // empty when the checks pass
};

TEST_F(ClapPluginProxyTest, ChecksThreadAndStateBeforeEachCall) {
  const clap_input_events in{};
  const clap_output_events out{};
  const clap_istream stream{};
  const auto flush = [&](ClapPluginProxy &p) { p.params_flush(in, out); };
  const auto stop = [](ClapPluginProxy &p) { p.stop_processing(); };
  // Every thread report is "Host called the method ", then the method name, then one of these two
  // endings.
  const std::string main_only = "() on wrong thread! It must be called on main thread!";
  const std::string audio_only = "() on wrong thread! It must be called on audio thread!";
  const std::string called = "Host called the method ";

  // params.flush must be called on the main thread while deactivated and on the audio thread while
  // activated. The other calls keep one fixed thread or check only state.
  const CheckedCall cases[] = {
      {"state.load on main", Thread::Main, false, false,
       [&](ClapPluginProxy &p) { p.state_load(stream); }, "state.load", ""},
      {"state.load on audio", Thread::Audio, false, false,
       [&](ClapPluginProxy &p) { p.state_load(stream); }, "state.load",
       called + "state.load" + main_only},
      {"params.get_value on audio", Thread::Audio, true, true,
       [](ClapPluginProxy &p) {
         double value = 0;
         p.params_get_value(1, value);
       },
       "params.get_value", called + "params.get_value" + main_only},
      {"audio_ports.count unmarked", Thread::Unmarked, false, false,
       [](ClapPluginProxy &p) { p.audio_ports_count(true); }, "audio_ports.count",
       called + "audio_ports.count" + main_only},
      {"gui.create on audio", Thread::Audio, false, false,
       [](ClapPluginProxy &p) { p.gui_create(CLAP_WINDOW_API_X11, false); }, "gui.create",
       called + "gui.create" + main_only},
      {"params.flush deactivated on main", Thread::Main, false, false, flush, "params.flush", ""},
      {"params.flush deactivated on audio", Thread::Audio, false, false, flush, "params.flush",
       called + "params.flush" + main_only},
      {"params.flush activated on audio", Thread::Audio, true, false, flush, "params.flush", ""},
      {"params.flush activated on main", Thread::Main, true, false, flush, "params.flush",
       called + "params.flush" + audio_only},
      {"stop_processing while processing", Thread::Audio, true, true, stop, "stop_processing", ""},
      {"stop_processing deactivated", Thread::Audio, false, false, stop, "stop_processing",
       called + "clap_plugin.stop_processing() while the plugin was deactivated! It must be "
                "activated!\n"},
      {"stop_processing not processing", Thread::Audio, true, false, stop, "stop_processing",
       called + "clap_plugin.stop_processing() while the plugin was not processing! It must be "
                "processing!\n"},
      {"start_processing while processing", Thread::Audio, true, true,
       [](ClapPluginProxy &p) { p.start_processing(); }, "start_processing",
       called + "clap_plugin.start_processing() while the plugin was processing! It must not be "
                "processing!\n"},
      {"process not processing", Thread::Audio, true, false,
       [](ClapPluginProxy &p) { p.process(clap_process{}); }, "process",
       called + "clap_plugin.process() while the plugin was not processing! It must be "
                "processing!\n"},
      {"deactivate deactivated", Thread::Main, false, false,
       [](ClapPluginProxy &p) { p.deactivate(); }, "deactivate",
       called +
           "clap_plugin.deactivate() while the plugin was deactivated! It must be activated!\n"},
      {"destroy activated", Thread::Main, true, false, [](ClapPluginProxy &p) { p.destroy(); },
       "destroy",
       called + "clap_plugin.destroy() while the plugin was activated! It must be deactivated!\n"},
      {"destroy deactivated", Thread::Main, false, false, [](ClapPluginProxy &p) { p.destroy(); },
       "destroy", ""},
  };

  // Each case builds its own plug-in, host and proxy, so reports and calls don't carry over from
  // one case to the next.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPlugin plugin;
    RecordingHost host;
    ClapPluginProxy proxy{host, plugin.plugin()};
    mark_thread(Thread::Main);
    proxy.query_extensions();
    // The state is reached on the threads each step requires, and only then is the case's own
    // thread marked.
    if (c.activated) {
      ASSERT_TRUE(proxy.activate(44100.0, 1, 256));
    }
    if (c.processing) {
      mark_thread(Thread::Audio);
      ASSERT_TRUE(proxy.start_processing());
    }
    plugin.calls.clear();
    terminations = 0;
    mark_thread(c.thread);

    c.call(proxy);

    if (c.report.empty()) {
      EXPECT_TRUE(host.reports.empty());
      EXPECT_EQ(terminations, 0);
      EXPECT_EQ(plugin.calls, std::vector<std::string>{c.plugin_call});
    } else {
      // A failed check gives exactly one host-misbehaviour report and one termination, and the
      // plug-in sees no call.
      EXPECT_EQ(host.reports, (std::vector<Report>{{CLAP_LOG_HOST_MISBEHAVING, c.report}}));
      EXPECT_EQ(terminations, 1);
      EXPECT_TRUE(plugin.calls.empty()) << "the checked call went through";
    }
  }
}

TEST_F(ClapPluginProxyTest, StateCallsMoveTheFlags) {
  bring_to(true, true);
  EXPECT_TRUE(proxy_.activated());
  EXPECT_TRUE(proxy_.processing());
  proxy_.stop_processing();
  EXPECT_TRUE(proxy_.activated());
  EXPECT_FALSE(proxy_.processing());
  mark_thread(Thread::Main);
  proxy_.deactivate();
  EXPECT_FALSE(proxy_.activated());
  proxy_.destroy();
  EXPECT_EQ(plugin_.calls, (std::vector<std::string>{"stop_processing", "deactivate", "destroy"}));
  // After destroy, the proxy holds no plug-in and its extensions are cleared.
  EXPECT_EQ(proxy_.plugin(), nullptr);
  EXPECT_EQ(proxy_.extensions().gui, nullptr);
  EXPECT_TRUE(host_.reports.empty());
}

TEST_F(ClapPluginProxyTest, AForgottenPluginIsNeverCalled) {
  proxy_.destroy();
  plugin_.calls.clear();
  // Once forgotten, each call returns its failure value, false or 0, and a second destroy adds no
  // plug-in call.
  EXPECT_FALSE(proxy_.activate(48000.0, 1, 64));
  EXPECT_EQ(proxy_.audio_ports_count(true), 0u);
  EXPECT_FALSE(proxy_.gui_show());
  proxy_.destroy();
  EXPECT_TRUE(plugin_.calls.empty());
}

TEST_F(ClapPluginProxyTest, AThreadWithoutFlagsFailsEveryMainThreadCheck) {
  std::vector<std::string> passed;
  // A new thread starts with neither flag set. The jthread joins at the end of the statement,
  // before the checks.
  std::jthread{[&] {
    for (const char *method : {"gui.show", "state.load", "params.get_value"}) {
      if (proxy_.ensure_main_thread(method)) {
        passed.emplace_back(method);
      }
    }
    EXPECT_FALSE(proxy_.ensure_audio_thread("params.flush"));
  }};
  EXPECT_TRUE(passed.empty());
  // Three failed main-thread checks plus one failed audio-thread check give four reports.
  EXPECT_EQ(host_.reports.size(), 4u);
  // Flags belong to each thread, so this thread's main flag from SetUp still holds.
  EXPECT_TRUE(proxy_.ensure_main_thread("gui.show")) << "the main thread's own flag is untouched";
}

int present_extensions(const ClapPluginExtensions &e) {
  // Counts the eight extension pointers. Dropping one incomplete extension leaves 7.
  const void *const extensions[] = {e.audio_ports, e.gui,   e.latency,       e.note_ports,
                                    e.params,      e.state, e.timer_support, e.posix_fd_support};
  return static_cast<int>(std::count_if(
      std::begin(extensions), std::end(extensions), [](const void *x) { return x != nullptr; }));
}

struct Incomplete {
  const char *text;
  std::function<void(RecordingPlugin &)> break_extension;
  std::function<bool(const ClapPluginExtensions &)> absent;
};

// Each case nulls one function of one extension, and only that extension should be dropped.
TEST_F(ClapPluginProxyTest, AnIncompleteExtensionIsReportedAndAbsent) {
  const Incomplete cases[] = {
      {"clap_plugin_params is partially implemented",
       [](RecordingPlugin &p) { p.params.flush = nullptr; },
       [](const auto &e) { return e.params == nullptr; }},
      {"clap_plugin_gui is partially implemented",
       [](RecordingPlugin &p) { p.gui.suggest_title = nullptr; },
       [](const auto &e) { return e.gui == nullptr; }},
      {"clap_plugin_state is partially implemented",
       [](RecordingPlugin &p) { p.state.save = nullptr; },
       [](const auto &e) { return e.state == nullptr; }},
      {"clap_plugin_audio_ports is partially implemented",
       [](RecordingPlugin &p) { p.audio_ports.get = nullptr; },
       [](const auto &e) { return e.audio_ports == nullptr; }},
      {"clap_plugin_note_ports is partially implemented",
       [](RecordingPlugin &p) { p.note_ports.count = nullptr; },
       [](const auto &e) { return e.note_ports == nullptr; }},
      {"clap_plugin_latency is partially implemented",
       [](RecordingPlugin &p) { p.latency.get = nullptr; },
       [](const auto &e) { return e.latency == nullptr; }},
      {"clap_plugin_timer_support is partially implemented",
       [](RecordingPlugin &p) { p.timer_support.on_timer = nullptr; },
       [](const auto &e) { return e.timer_support == nullptr; }},
      {"clap_plugin_posix_fd_support is partially implemented",
       [](RecordingPlugin &p) { p.posix_fd_support.on_fd = nullptr; },
       [](const auto &e) { return e.posix_fd_support == nullptr; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    RecordingPlugin plugin;
    c.break_extension(plugin);
    RecordingHost host;
    ClapPluginProxy proxy{host, plugin.plugin()};
    terminations = 0;

    proxy.query_extensions();

    // A plug-in fault is reported at CLAP_LOG_PLUGIN_MISBEHAVING and never calls the terminator.
    EXPECT_EQ(host.reports, (std::vector<Report>{{CLAP_LOG_PLUGIN_MISBEHAVING, c.text}}));
    EXPECT_TRUE(c.absent(proxy.extensions()));
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(present_extensions(proxy.extensions()), 7) << "only the incomplete one is dropped";
  }
  RecordingPlugin plugin;
  // Without count, the params extension is dropped, so can_use_params is false and params_count
  // answers 0.
  plugin.params.count = nullptr;
  RecordingHost host;
  ClapPluginProxy proxy{host, plugin.plugin()};
  proxy.query_extensions();
  EXPECT_FALSE(proxy.can_use_params());
  EXPECT_EQ(proxy.params_count(), 0u);
}

// A plain ClapHostBase passes reports on to the global logger. Host misbehaviour arrives at Error
// and plug-in misbehaviour at Warn, and only the host report terminates.
TEST(ClapPluginProxyReports, GoToTheGlobalLoggerThroughTheHostLog) {
  const test::ScopedCapturingLogger logger;
  const auto previous = set_host_misbehaviour_terminator(count_termination);
  terminations = 0;
  RecordingPlugin plugin;
  ClapHostBase host;
  ClapPluginProxy proxy{host, plugin.plugin()};
  // Clearing the flag makes this thread fail the main-thread check.
  set_main_thread_flag(false);

  EXPECT_FALSE(proxy.ensure_main_thread("gui.hide"));
  proxy.report_plugin_misbehaviour("clap_plugin_gui is partially implemented");

  const auto records = logger->records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, utils::LogLevel::Error);
  EXPECT_EQ(
      records[0].message,
      "Host called the method gui.hide() on wrong thread! It must be called on main thread!");
  EXPECT_EQ(records[1].level, utils::LogLevel::Warn);
  EXPECT_EQ(terminations, 1);
  set_host_misbehaviour_terminator(previous);
}

TEST(ClapPluginProxyReportsDeathTest, WithoutHostLogWritesStandardErrorAndTerminates) {
  // The threadsafe style runs the death test in a freshly started copy of the test binary, the
  // style gtest advises when other threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RecordingPlugin plugin;
  ClapHostBase host;
  ClapPluginProxy proxy{host, plugin.plugin()};
  // With no host log, the report goes to standard error and the default terminator ends the
  // process. The pattern expects the message from its first character, followed by an empty line.
  ASSERT_FALSE(host.has_host_log());
  // A fresh proxy is deactivated, so asking for the activated state fails.
  EXPECT_DEATH(
      proxy.ensure_activated("clap_plugin.deactivate", true),
      "^Host called the method clap_plugin\\.deactivate\\(\\) while the plugin was deactivated! "
      "It must be activated!\n\n");
}

TEST(ClapHostBase, OffersItsLogAndThreadCheckToThePlugin) {
  const test::ScopedCapturingLogger logger;
  ClapHostBase host;
  const clap_host *clap = host.clap_host_struct();
  // from maps the clap_host back to the ClapHostBase that owns it.
  EXPECT_EQ(&ClapHostBase::from(clap), &host);
  const auto *log = static_cast<const clap_host_log *>(clap->get_extension(clap, CLAP_EXT_LOG));
  const auto *threads =
      static_cast<const clap_host_thread_check *>(clap->get_extension(clap, CLAP_EXT_THREAD_CHECK));
  ASSERT_NE(log, nullptr);
  ASSERT_NE(threads, nullptr);

  // CLAP_LOG_WARNING arrives in the logger at Warn.
  log->log(clap, CLAP_LOG_WARNING, "from the plug-in");
  ASSERT_EQ(logger->records().size(), 1u);
  EXPECT_EQ(logger->records()[0].level, utils::LogLevel::Warn);
  EXPECT_EQ(logger->records()[0].message, "from the plug-in");

  set_main_thread_flag(true);
  EXPECT_TRUE(threads->is_main_thread(clap));
  EXPECT_FALSE(threads->is_audio_thread(clap));
  // On a new thread only the audio flag is set, so the answers flip.
  std::jthread{[&] {
    set_audio_thread_flag(true);
    EXPECT_FALSE(threads->is_main_thread(clap));
    EXPECT_TRUE(threads->is_audio_thread(clap));
  }};
  // The main flag is cleared so that later tests in the same process don't run as the main thread.
  set_main_thread_flag(false);
}

} // namespace
} // namespace movena::plugins
