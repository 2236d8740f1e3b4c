// What a hosted CLAP plug-in logs on the audio thread reaches the log on the main thread, and the
// audio thread takes no lock and allocates nothing for it, even while the main thread copies the
// logger's backtrace.
#include <QCoreApplication>

#include "plugins/clap_plugin.h"
#include "plugins/clap_plugin_id_hash.h"
#include "plugins/clap_thread_flags.h"
#include "utils/thread_id.h"

#include "clap_fixtures.h"
#include "support/allocation_counter.h"
#include "support/capturing_logger.h"
#include "support/event_pump.h"
#include "support/lock_counter.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace movena::plugins {
namespace {

constexpr std::uint32_t log_block_length = 64;
const std::string dropped_prefix =
    "CLAP: messages that the plugin logged on the audio thread were dropped: ";

// The texts the fixture logs in its block `block`, at their levels.
std::vector<std::pair<utils::LogLevel, std::string>> block_texts(int block) {
  auto long_text = "block " + std::to_string(block) + " long ";
  long_text.resize(400, '.');
  return {
      {utils::LogLevel::Info, "block " + std::to_string(block)},
      {utils::LogLevel::Warn, long_text}};
}

class ClapPluginLog : public ::testing::Test {
protected:
  void SetUp() override {
    set_main_thread_flag(true);
    // Held by the test too, so that one instance's unload leaves the module to the other.
    module_ = dlopen(fixture_path().c_str(), RTLD_NOW);
    ASSERT_NE(module_, nullptr) << dlerror();
  }
  void TearDown() override {
    set_main_thread_flag(false);
    if (module_ != nullptr) {
      dlclose(module_);
    }
  }

  static std::string fixture_path() {
    return testing::clap_fixture("logs_in_process").getFullPathName().toStdString();
  }

  std::unique_ptr<ClapPlugin> load_fixture() {
    auto plugin = std::make_unique<ClapPlugin>(ports_, params_, "logs");
    EXPECT_TRUE(plugin->load_plugin(
        fixture_path(), clap_plugin_id_hash("org.movena.fixture.logs-in-process"), true));
    return plugin;
  }

  static void run_blocks(ClapPlugin &plugin, int count) {
    test::ProcessingContext context;
    for (int block = 0; block < count; ++block) {
      plugin.process_block(
          test::ProcessingContext::block(0, log_block_length), context.transport,
          context.tempo_map);
    }
  }

  // The fixture's block texts that reached the log, and the sum of the dropped counts.
  std::pair<std::vector<test::CapturedRecord>, unsigned long> delivered() const {
    std::vector<test::CapturedRecord> blocks;
    unsigned long dropped = 0;
    for (const auto &record : logger_->records()) {
      if (record.message.starts_with("block ")) {
        blocks.push_back(record);
      } else if (record.message.starts_with(dropped_prefix)) {
        dropped += std::stoul(record.message.substr(dropped_prefix.size()));
      }
    }
    return {blocks, dropped};
  }

  void *module_ = nullptr;
  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
  test::ScopedCapturingLogger logger_{utils::LogLevel::Trace};
  dsp::PortRegistry ports_;
  dsp::ParameterRegistry params_;
};

TEST_F(ClapPluginLog, AudioThreadMessagesTakeNoLockAndNoAllocationAndAllAreAccountedFor) {
  // The workstation's backtrace, copied by the main thread while the blocks run.
  logger_->backtrace().enable(4096);
  auto plugin = load_fixture();
  plugin->prepare_for_processing(nullptr, 48000, log_block_length);
  EXPECT_EQ(logger_->messages().back(), "activated") << "a main-thread message is written at once";

  constexpr int warm_up_blocks = 4;
  constexpr int counted_blocks = 200;
  std::atomic<bool> reading{false};
  std::atomic<bool> done{false};
  long allocations = -1;
  long locks = -1;
  std::jthread audio{[&] {
    set_audio_thread_flag(true);
    run_blocks(*plugin, warm_up_blocks);
    // The counted blocks start once the reader copies, so the two overlap on a loaded machine too.
    while (!reading) {
      std::this_thread::yield();
    }
    const long allocations_before = test::allocations_on_this_thread();
    const long locks_before = test::mutex_locks_on_this_thread();
    run_blocks(*plugin, counted_blocks);
    allocations = test::allocations_on_this_thread() - allocations_before;
    locks = test::mutex_locks_on_this_thread() - locks_before;
    done = true;
  }};
  std::size_t copies = 0;
  while (!done) {
    copies += logger_->backtrace().records().empty() ? 0 : 1;
    reading = true;
  }
  audio.join();
  EXPECT_GT(copies, 0u);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(locks, 0);

  constexpr unsigned long logged = 2 * (warm_up_blocks + counted_blocks);
  ASSERT_TRUE(test::pump_events_until([&] {
    const auto [blocks, dropped] = delivered();
    return blocks.size() + dropped == logged;
  }));
  const auto [blocks, dropped] = delivered();
  EXPECT_GT(blocks.size(), 0u);
  // What arrived is the oldest messages, whole and in order, written on the main thread.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const auto expected = block_texts(static_cast<int>(i / 2))[i % 2];
    EXPECT_EQ(blocks[i].level, expected.first);
    EXPECT_EQ(blocks[i].message, expected.second);
    EXPECT_EQ(blocks[i].thread_id, utils::current_thread_id());
  }
  plugin->release_resources();
}

TEST_F(ClapPluginLog, WaitingMessagesAreWrittenAtUnloadAndEachInstanceKeepsItsOwn) {
  auto first = load_fixture();
  auto second = load_fixture();
  for (auto *plugin : {first.get(), second.get()}) {
    plugin->prepare_for_processing(nullptr, 48000, log_block_length);
  }
  std::jthread{[&] {
    set_audio_thread_flag(true);
    run_blocks(*first, 3);
    run_blocks(*second, 2);
  }}.join();
  const auto texts_of_blocks = [](int count) {
    std::vector<std::pair<utils::LogLevel, std::string>> texts;
    for (int block = 0; block < count; ++block) {
      for (auto &text : block_texts(block)) {
        texts.push_back(std::move(text));
      }
    }
    return texts;
  };
  const auto written = [&] {
    std::vector<std::pair<utils::LogLevel, std::string>> texts;
    for (const auto &record : delivered().first) {
      texts.emplace_back(record.level, record.message);
    }
    return texts;
  };
  EXPECT_TRUE(written().empty()) << "the messages wait for the main thread";

  // Unloaded before the main thread ran: the first plug-in's messages are written then.
  first->release_resources();
  first->unload_plugin();
  EXPECT_EQ(written(), texts_of_blocks(3));

  // The second plug-in's arrive through the main loop; a reload of the first starts anew.
  ASSERT_TRUE(first->load_plugin(
      fixture_path(), clap_plugin_id_hash("org.movena.fixture.logs-in-process"), true));
  first->prepare_for_processing(nullptr, 48000, log_block_length);
  std::jthread{[&] {
    set_audio_thread_flag(true);
    run_blocks(*first, 1);
  }}.join();
  const auto joined = [](std::vector<std::vector<std::pair<utils::LogLevel, std::string>>> parts) {
    std::vector<std::pair<utils::LogLevel, std::string>> texts;
    for (auto &part : parts) {
      texts.insert(texts.end(), part.begin(), part.end());
    }
    return texts;
  };
  const auto unloaded = texts_of_blocks(3);
  const auto second_then_reloaded = joined({unloaded, texts_of_blocks(2), texts_of_blocks(1)});
  const auto reloaded_then_second = joined({unloaded, texts_of_blocks(1), texts_of_blocks(2)});
  ASSERT_TRUE(
      test::pump_events_until([&] { return written().size() >= second_then_reloaded.size(); }));
  // The two instances' deliveries may come in either order.
  const auto texts = written();
  EXPECT_TRUE(texts == second_then_reloaded || texts == reloaded_then_second);
  EXPECT_EQ(delivered().second, 0u);
  for (auto *plugin : {first.get(), second.get()}) {
    plugin->release_resources();
  }
}

} // namespace
} // namespace movena::plugins
