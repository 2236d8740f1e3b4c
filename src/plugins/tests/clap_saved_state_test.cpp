/*
 * Tests how saved CLAP state reaches a plug-in. ClapStateReader serves a byte array through a clap
 * input stream, and apply_saved_state hands an optional byte array to a proxy over a
 * RecordingPlugin. Each case prepares the plug-in before the proxy queries its extensions, then
 * checks that the state is consumed, the exact log messages and the level of the last record.
 */
#include "plugins/clap_saved_state.h"

#include "plugins/clap_thread_flags.h"
#include "recording_clap_plugin.h"
#include "support/capturing_logger.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace movena::plugins {
namespace {

using testing::RecordingPlugin;

// Reading 10 bytes in 4-byte chunks gives 4, 4 and 2 bytes, then 0 once the data is used up, and
// the joined bytes equal the input.
TEST(ClapStateReader, HandsOutTheBytesFromTheFrontUntilNoneIsLeft) {
  const ClapStateReader reader{QByteArray{"0123456789"}};
  const auto &stream = reader.stream();
  char buffer[4];
  std::vector<std::int64_t> counts;
  std::string read;
  for (int i = 0; i < 4; ++i) {
    const auto count = stream.read(&stream, buffer, sizeof buffer);
    counts.push_back(count);
    // A negative count is clamped to 0, so append never receives a huge size_t.
    read.append(buffer, static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
  }
  EXPECT_EQ(counts, (std::vector<std::int64_t>{4, 4, 2, 0}));
  EXPECT_EQ(read, "0123456789");
}

// One scenario: a change applied to the plug-in before the extensions are queried, the state to
// apply, the expected messages in order, and the level of the final log record.
struct SavedStateCase {
  const char *name;
  std::function<void(RecordingPlugin &)> prepare;
  std::optional<QByteArray> state;
  std::vector<std::string> messages;
  utils::LogLevel last_level;
};

// In the refused and no-extension cases, the bytes are warned about and dropped. When nothing is
// saved, only a debug line is logged.
TEST(ApplySavedState, GivesTheBytesToThePluginOnceAndWarnsWhenTheyAreLost) {
  const SavedStateCase cases[] = {
      {"taken",
       [](RecordingPlugin &) {},
       QByteArray{"0123456789"},
       {"CLAP: applying saved state (10 bytes)"},
       utils::LogLevel::Debug},
      {"refused",
       [](RecordingPlugin &p) { p.state_accepted = false; },
       QByteArray{"abc"},
       {"CLAP: applying saved state (3 bytes)",
        "CLAP: the plugin refused its saved state (3 bytes)"},
       utils::LogLevel::Warn},
      {"no state extension",
       [](RecordingPlugin &p) { p.state.save = nullptr; },
       QByteArray{"abc"},
       {"clap_plugin_state is partially implemented", "CLAP: applying saved state (3 bytes)",
        "CLAP: the plugin has no state extension; 3 bytes of saved state are dropped"},
       utils::LogLevel::Warn},
      {"nothing saved",
       [](RecordingPlugin &) {},
       std::nullopt,
       {"CLAP: no saved state to apply"},
       utils::LogLevel::Debug},
  };
  // The main-thread flag is held for the whole loop and cleared after the last case.
  set_main_thread_flag(true);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const test::ScopedCapturingLogger logger;
    RecordingPlugin plugin;
    c.prepare(plugin);
    ClapHostBase host;
    ClapPluginProxy proxy{host, plugin.plugin()};
    // Extensions are queried after prepare, so a cleared save pointer makes the proxy see a
    // partial state extension and log that first.
    proxy.query_extensions();
    auto state = c.state;

    apply_saved_state(proxy, state);

    EXPECT_FALSE(state.has_value()) << "the state is consumed";
    EXPECT_EQ(logger->messages(), c.messages);
    EXPECT_EQ(logger->records().back().level, c.last_level);
    if (std::string{c.name} == "taken") {
      EXPECT_EQ(plugin.loaded_state, "0123456789");
    }
  }
  set_main_thread_flag(false);
}

} // namespace
} // namespace movena::plugins
