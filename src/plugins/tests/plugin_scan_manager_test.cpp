/*
 * Runs PluginScanManager over in-memory fake formats to check its log lines, cancellation,
 * publishing of candidate names, blacklisting, error handling, refused restarts and destruction
 * mid-scan. The fixture builds one manager lazily over shared format, known-list and search-path
 * objects and counts its scanningFinished signals; start_over discards them all between the cases
 * of a table. The scan runs on a worker thread, so tests pump Qt events until the count is
 * reached, while Gate lets a hook on the worker pause it at a chosen point as the main thread
 * acts. Watchdog aborts the process when a test hangs.
 */
#include "plugins/plugin_scan_manager.h"

#include "fake_plugin_format.h"
#include "support/capturing_logger.h"
#include "support/event_pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace movena::plugins {
namespace {

using testing::FakeCandidate;
using testing::FakePluginFormat;

/// Holds the scan thread inside a hook until the test releases it.
class Gate {
public:
  // Marks the gate as entered and wakes any waiter before waiting, so wait_entered cannot miss the
  // entry; if release came first, the predicate lets this return at once.
  void block() {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  // The predicate covers a block() that ran before this wait began.
  void wait_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  bool entered() {
    const std::lock_guard lock(mutex_);
    return entered_;
  }
  // Setting released_ under the lock before notifying keeps the blocked thread from missing the
  // wake-up.
  void release() {
    const std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

/// Ends the process when a test hangs, which a deadlock in the manager would do.
class Watchdog {
public:
  // wait_for with a predicate returns false only when the limit passes with done_ still false,
  // which is the one path to the abort.
  explicit Watchdog(std::chrono::seconds limit)
      : thread_([this, limit] {
          std::unique_lock lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fputs("watchdog: the test hung\n", stderr);
            std::abort();
          }
        }) {}
  // done_ is set under the lock so the watchdog thread cannot check it and then sleep through the
  // notification; the join keeps the lambda's this valid to the end.
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }

private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  // Declared last, so the mutex, condition variable and flag exist before the thread starts using
  // them and are destroyed only after the join.
  std::thread thread_;
};

class PluginScanManagerTest : public ::testing::Test {
protected:
  // The format manager takes ownership of the new format; the returned reference stays usable
  // while formats_ holds it.
  FakePluginFormat &add_format(std::string name, std::vector<FakeCandidate> candidates) {
    auto *format = new FakePluginFormat(std::move(name), std::move(candidates));
    formats_->addFormat(format);
    return *format;
  }

  /// A new manager over new formats and an empty list, for the next case of a table.
  void start_over() {
    // The manager goes first, before the formats and list it was built over are replaced.
    manager_.reset();
    logger_->clear();
    formats_ = std::make_shared<juce::AudioPluginFormatManager>();
    known_ = std::make_shared<juce::KnownPluginList>();
    finished_count_ = 0;
  }

  // Built on first use over the fixture's current list, provider and formats, so tests set these
  // up before the first call; each finished signal increments the count.
  PluginScanManager &manager() {
    if (!manager_) {
      manager_ = std::make_unique<PluginScanManager>(known_, provider_, formats_);
      QObject::connect(
          manager_.get(), &PluginScanManager::scanningFinished, [this] { ++finished_count_; });
    }
    return *manager_;
  }

  ::testing::AssertionResult wait_finished(int count = 1) {
    return test::pump_events_until([&] { return finished_count_ >= count; });
  }

  // ASSERT_TRUE in a void helper returns only from the helper, so a caller keeps running after a
  // timed-out scan.
  void scan() {
    manager().beginScan();
    ASSERT_TRUE(wait_finished());
  }

  std::vector<std::string> messages() const { return logger_->messages(); }

  // Counts exact matches of the whole message.
  long count_of(const std::string &message) const {
    const auto all = messages();
    return std::count(all.begin(), all.end(), message);
  }

  // The function that logged the first message starting with `start`.
  std::string function_that_logged(const std::string &start) const {
    for (const auto &record : logger_->records()) {
      if (record.message.starts_with(start))
        return record.function_name;
    }
    ADD_FAILURE() << "nothing logged starting with " << start;
    return {};
  }

  std::vector<std::string> messages_at(utils::LogLevel level) const {
    std::vector<std::string> selected;
    for (const auto &record : logger_->records()) {
      if (record.level == level)
        selected.push_back(record.message);
    }
    return selected;
  }

  juce::ScopedJuceInitialiser_GUI juce_;
  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
  test::ScopedCapturingLogger logger_;
  std::shared_ptr<juce::KnownPluginList> known_ = std::make_shared<juce::KnownPluginList>();
  std::shared_ptr<juce::AudioPluginFormatManager> formats_ =
      std::make_shared<juce::AudioPluginFormatManager>();
  PluginScanManager::SearchPathsProvider provider_ = [](Protocol::ProtocolType) {
    return std::vector<std::filesystem::path>{"/nonexistent"};
  };
  std::unique_ptr<PluginScanManager> manager_;
  int finished_count_ = 0;
};

TEST_F(PluginScanManagerTest, LogsEachFormatOfAScanThatFindsNothing) {
  // Zero, one and three formats: each format logs one "Scanning plugins for format" line between
  // the start and end lines, followed by a dump of the known list as XML.
  const std::vector<std::vector<std::string>> cases{{}, {"VST3"}, {"VST3", "LADSPA", "CLAP"}};
  for (const auto &names : cases) {
    start_over();
    for (const auto &name : names)
      add_format(name, {});
    scan();

    std::vector<std::string> expected{"Scanning for plugins..."};
    for (const auto &name : names)
      expected.push_back("Scanning plugins for format " + name);
    expected.push_back("Scanning in thread finished");
    auto logged = messages();
    // The XML dump is the one line beyond expected, so it is checked and dropped before the rest
    // is compared.
    ASSERT_EQ(logged.size(), expected.size() + 1) << names.size() << " formats";
    EXPECT_TRUE(logged.back().starts_with("Plugins:\n<?xml")) << logged.back();
    EXPECT_NE(logged.back().find("<KNOWNPLUGINS"), std::string::npos);
    logged.pop_back();
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(finished_count_, 1);
  }
}

TEST_F(PluginScanManagerTest, StopsAtTheNextCheck) {
  enum class StopPoint { BeforeFirstScan, WhileListing, DuringSecondCandidate, InLastCandidate };
  struct Case {
    StopPoint point;
    long cancelled_lines;
    std::vector<std::string> scanned_vst3;
    std::vector<std::string> scanned_clap;
  };
  // Traced: a stop before beginScan is cleared by it and everything is scanned; a stop in VST3's
  // search scans nothing and logs cancellation twice; a stop while scanning "b" keeps "a" and "b"
  // but skips "c" and CLAP, also twice; a stop inside "d", the last candidate, scans everything
  // and logs once.
  const std::vector<Case> cases{
      {StopPoint::BeforeFirstScan, 0, {"a", "b", "c"}, {"d"}},
      {StopPoint::WhileListing, 2, {}, {}},
      {StopPoint::DuringSecondCandidate, 2, {"a", "b"}, {}},
      {StopPoint::InLastCandidate, 1, {"a", "b", "c"}, {"d"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.point));
    start_over();
    // Each candidate pairs an identifier with the number of types it yields; "a", "b" and "c"
    // belong to VST3 and "d" to CLAP.
    auto &vst3 = add_format("VST3", {{"a", 1}, {"b", 1}, {"c", 1}});
    auto &clap = add_format("CLAP", {{"d", 1}});
    Gate gate;
    if (c.point == StopPoint::WhileListing)
      vst3.on_search = [&] { gate.block(); };
    if (c.point == StopPoint::DuringSecondCandidate)
      vst3.on_scan = [&](const std::string &id) {
        if (id == "b")
          gate.block();
      };
    if (c.point == StopPoint::InLastCandidate)
      clap.on_scan = [&](const std::string &) { gate.block(); };

    if (c.point == StopPoint::BeforeFirstScan) {
      manager().requestStop();
      manager().beginScan();
    } else {
      manager().beginScan();
      // Stopping only after the hook is entered places the stop at a known point of the worker's
      // progress; releasing lets the worker reach its next check.
      gate.wait_entered();
      manager().requestStop();
      gate.release();
    }
    ASSERT_TRUE(wait_finished());
    EXPECT_EQ(count_of("Scanning cancelled"), c.cancelled_lines);
    EXPECT_EQ(vst3.scanned(), c.scanned_vst3);
    EXPECT_EQ(clap.scanned(), c.scanned_clap);
    EXPECT_EQ(finished_count_, 1);
  }
}

TEST_F(PluginScanManagerTest, PublishesEachNewCandidateNameOnce) {
  add_format("VST3", {{"x", 1}, {"x", 1}, {"y", 1}});
  std::mutex mutex;
  std::vector<QString> published;
  // DirectConnection runs the lambda on the scan's thread, hence the mutex around published.
  QObject::connect(
      &manager(), &PluginScanManager::currentlyScanningPluginChanged, &manager(),
      [&](const QString &plugin) {
        const std::lock_guard lock(mutex);
        published.push_back(plugin);
      },
      Qt::DirectConnection);
  EXPECT_TRUE(manager().currentlyScanningPlugin().isEmpty());
  scan();
  // The second "x" publishes nothing, and the last published name stays readable after the scan.
  EXPECT_EQ(published, (std::vector<QString>{"x", "y"}));
  EXPECT_EQ(manager().currentlyScanningPlugin(), "y");
}

TEST_F(PluginScanManagerTest, AddsFoundTypesAndBlacklistsEmptyCandidates) {
  // "two" yields 2 types; "none" yields none, so it is blacklisted with one warning.
  auto &format = add_format("VST3", {{"two", 2}, {"none", 0}});
  scan();
  EXPECT_EQ(known_->getNumTypes(), 2);
  EXPECT_TRUE(known_->getBlacklistedFiles().contains("none"));
  EXPECT_EQ(count_of("Found new plugins for identifier 'two' (total types 2)"), 1);
  EXPECT_EQ(
      messages_at(utils::LogLevel::Warn), std::vector<std::string>{"Blacklisting plugin: none"});

  // Known and unchanged: neither rescanned nor new; blacklisted: not scanned, logged again.
  logger_->clear();
  finished_count_ = 0;
  scan();
  // scanned() accumulates over scans, so these two entries are the first scan's alone.
  EXPECT_EQ(format.scanned(), (std::vector<std::string>{"two", "none"}));
  EXPECT_EQ(count_of("Found new plugins for identifier 'two' (total types 2)"), 0);
  EXPECT_EQ(
      messages_at(utils::LogLevel::Warn), std::vector<std::string>{"Blacklisting plugin: none"});
}

TEST_F(PluginScanManagerTest, AFailingFormatIsLoggedAndTheNextOneScanned) {
  struct Case {
    std::string first_format;
    bool provider_set;
    std::string error_start;
    std::size_t errors;
  };
  // Internal and Bogus fail on their protocol type yet the VST3 format after them is scanned; with
  // no provider both formats fail, giving two errors.
  const std::vector<Case> cases{
      {"Internal", true,
       "Scanning plugins for format Internal failed: Unknown protocol type: Internal", 1},
      {"Bogus", true, "Scanning plugins for format Bogus failed: Unknown protocol type: Bogus", 1},
      // Without a provider every format fails, each on its own.
      {"LV2", false, "Scanning plugins for format LV2 failed: ", 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first_format);
    start_over();
    add_format(c.first_format, {{"a", 1}});
    auto &next = add_format("VST3", {{"b", 1}});
    // start_over discarded the manager, so scan() builds a new one with whatever provider_ holds
    // now; the saved provider is restored for the next case.
    const auto saved_provider = provider_;
    if (!c.provider_set)
      provider_ = nullptr;
    scan();
    provider_ = saved_provider;
    const auto errors = messages_at(utils::LogLevel::Error);
    ASSERT_EQ(errors.size(), c.errors);
    EXPECT_TRUE(errors[0].starts_with(c.error_start)) << errors[0];
    // Logged where the format was scanned.
    EXPECT_EQ(
        function_that_logged(c.error_start),
        function_that_logged("Scanning plugins for format " + c.first_format));
    if (c.provider_set) {
      EXPECT_EQ(next.scanned(), std::vector<std::string>{"b"});
    }
    EXPECT_EQ(finished_count_, 1);
  }
}

TEST_F(PluginScanManagerTest, AThrowingCandidateIsLoggedBlacklistedAndTheNextOneScanned) {
  struct Case {
    const char *name;
    std::function<void()> fail;
    std::string error;
  };
  // A std::exception adds its what() text after a colon; anything else leaves the message bare.
  const Case cases[] = {
      {"standard exception", [] { throw std::runtime_error("bad module"); },
       "Scanning plugin throws failed: bad module"},
      {"anything else", [] { throw 42; }, "Scanning plugin throws failed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    start_over();
    // "a" and "c" yield 1 and 2 types, the 3 expected; "throws" yields none and is blacklisted.
    auto &format = add_format("VST3", {{"a", 1}, {"throws", 1}, {"c", 2}});
    format.on_scan = [&](const std::string &id) {
      if (id == "throws")
        c.fail();
    };
    scan();
    EXPECT_EQ(format.scanned(), (std::vector<std::string>{"a", "throws", "c"}));
    EXPECT_EQ(known_->getNumTypes(), 3);
    EXPECT_TRUE(known_->getBlacklistedFiles().contains("throws"));
    EXPECT_EQ(messages_at(utils::LogLevel::Error), std::vector<std::string>{c.error});
    EXPECT_EQ(
        messages_at(utils::LogLevel::Warn),
        std::vector<std::string>{"Blacklisting plugin: throws"});
    // Logged where the candidate was scanned, as its blacklisting is.
    EXPECT_EQ(function_that_logged(c.error), function_that_logged("Blacklisting plugin: throws"));
    EXPECT_EQ(finished_count_, 1);
  }
}

TEST_F(PluginScanManagerTest, BeginScanDuringAScanStartsNothing) {
  auto &format = add_format("VST3", {{"a", 1}});
  // Marked for rescanning, "a" would be scanned again by any scan that really started.
  format.needs_rescanning = true;
  Gate gate;
  format.on_scan = [&](const std::string &) { gate.block(); };
  manager().beginScan();
  gate.wait_entered();
  // Refused while the worker sits in the gate; each refused begin logs one warning, two in all
  // with the one in the handler below.
  manager().beginScan();
  gate.release();

  // A receiver of the end of the scan still meets the running scan.
  int begun_in_handler = 0;
  // Connected before wait_finished pumps the events through which the end of the scan is
  // delivered.
  const auto connection = QObject::connect(&manager(), &PluginScanManager::scanningFinished, [&] {
    manager().beginScan();
    ++begun_in_handler;
  });
  ASSERT_TRUE(wait_finished());
  QObject::disconnect(connection);
  EXPECT_EQ(begun_in_handler, 1);
  EXPECT_EQ(format.scanned(), std::vector<std::string>{"a"});
  EXPECT_EQ(messages_at(utils::LogLevel::Warn).size(), 2u);

  // After the end, a new scan runs; its worker starts without the old cancel flag.
  format.on_scan = nullptr;
  manager().requestStop();
  // requestStop right before beginScan must not cancel the new scan: no "Scanning cancelled" line,
  // and "a" is scanned a second time.
  manager().beginScan();
  // finished_count_ was not reset, so the second end makes it 2.
  ASSERT_TRUE(wait_finished(2));
  EXPECT_EQ(format.scanned(), (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(count_of("Scanning cancelled"), 0);
}

TEST_F(PluginScanManagerTest, DestructionDuringAScanNeitherHangsNorFinishes) {
  enum class BlockedIn { FinishedDelivery, MainThreadMessage };
  // Two places where the worker waits on the main thread: delivering the end of the scan, or a
  // callAsync issued from the hook.
  for (const auto where : {BlockedIn::FinishedDelivery, BlockedIn::MainThreadMessage}) {
    SCOPED_TRACE(static_cast<int>(where));
    start_over();
    auto &format = add_format("VST3", {{"a", 1}, {"b", 1}});
    std::atomic_bool waiting_for_main{false};
    if (where == BlockedIn::MainThreadMessage) {
      // As JUCE's LADSPA format does off the message thread.
      format.on_scan = [&](const std::string &) {
        juce::WaitableEvent done;
        juce::MessageManager::callAsync([&] { done.signal(); });
        waiting_for_main = true;
        done.wait();
      };
    }
    // Aborts the process if destroying the manager hangs for 30 s; the watchdog is destroyed at
    // the end of each pass.
    const Watchdog watchdog{std::chrono::seconds{30}};
    manager().beginScan();
    // No events are pumped here, so the worker ends up waiting for this thread.
    if (where == BlockedIn::FinishedDelivery) {
      while (count_of("Scanning in thread finished") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    } else {
      while (!waiting_for_main)
        std::this_thread::sleep_for(std::chrono::milliseconds{1});
    }
    // Extra time for the worker to reach its wait after the observed point.
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
    // Destroying the manager while its worker waits on this thread must return, and no finished
    // signal may reach the counter afterwards.
    manager_.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished_count_, 0);
    if (where == BlockedIn::MainThreadMessage) {
      // "b" is not scanned, as the worker was still inside the hook for "a" when the manager went.
      EXPECT_EQ(format.scanned(), std::vector<std::string>{"a"});
    }
  }
}

} // namespace
} // namespace movena::plugins
