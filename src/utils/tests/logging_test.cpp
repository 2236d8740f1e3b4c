/*
 * Tests the global logging front end. log_message and log_formatted send records through an
 * installed LoggerHolder to its Logger. The Logger keeps every record in its backtrace while that
 * is enabled, and sinks the ones at or above its threshold. Nothing is formatted while no holder
 * is installed, but formatting still happens below the threshold. Records carry the logger name,
 * wall time, source location and kernel thread id. Sink exceptions never reach the caller, holders
 * can be swapped while other threads log, and an installed holder is destroyed at process exit.
 */
#include "utils/logging.h"

#include "support/capturing_logger.h"
#include "utils/thread_id.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unistd.h>
#include <vector>

namespace movena::utils {
namespace {

using test::CapturingLogger;
using test::ScopedCapturingLogger;

// Counts how often fmt formats it.
struct CountedArgument {
  // The counter is shared by pointer; the formatter increments it and prints the new value, so "1"
  // in the output means one formatting.
  std::atomic<int> *format_count;
};

} // namespace
} // namespace movena::utils

template <>
struct fmt::formatter<movena::utils::CountedArgument> : fmt::formatter<int> {
  template <typename FormatContext>
  auto format(const movena::utils::CountedArgument &argument, FormatContext &ctx) const {
    // Pre-increment makes the first formatting print 1, which is the message the first test
    // expects.
    return fmt::formatter<int>::format(++*argument.format_count, ctx);
  }
};

namespace movena::utils {
namespace {

// Requires that no earlier test left a holder installed, since the point is the path with no
// logger.
TEST(LoggingTest, WithoutLoggerNothingIsFormatted) {
  ASSERT_FALSE(has_global_logger());
  std::atomic<int> format_count = 0;
  log_formatted(
      std::source_location::current(), LogLevel::Error, "{}", CountedArgument{&format_count});
  log_message(std::source_location::current(), LogLevel::Error, "dropped");
  EXPECT_EQ(format_count, 0);

  const ScopedCapturingLogger logger;
  log_formatted(
      std::source_location::current(), LogLevel::Error, "{}", CountedArgument{&format_count});
  EXPECT_EQ(format_count, 1);
  EXPECT_EQ(logger->messages(), std::vector<std::string>{"1"});
}

// Level filtering comes after formatting, so a Trace message is formatted even under an Error
// threshold and then dropped.
TEST(LoggingTest, MessagesBelowTheThresholdAreStillFormatted) {
  const ScopedCapturingLogger logger(LogLevel::Error);
  std::atomic<int> format_count = 0;
  log_formatted(
      std::source_location::current(), LogLevel::Trace, "{}", CountedArgument{&format_count});
  EXPECT_EQ(format_count, 1);
  EXPECT_TRUE(logger->records().empty());
}

// A holder around nullptr counts as installed, yet logging through it must make no record and must
// not fail.
TEST(LoggingTest, HolderWithoutLoggerMakesNoRecord) {
  install_global_logger(std::make_unique<LoggerHolder>(nullptr));
  EXPECT_TRUE(has_global_logger());
  log_message(std::source_location::current(), LogLevel::Error, "nobody listens");
  log_formatted(std::source_location::current(), LogLevel::Error, "{}", 1);
  uninstall_global_logger();
  EXPECT_FALSE(has_global_logger());
}

// One row holds the logger threshold, whether the backtrace is on, the message level, and whether
// the message should reach the sink and the backtrace.
struct FilterCase {
  LogLevel threshold;
  bool backtrace_on;
  LogLevel level;
  bool sunk;
  bool kept;
};

// gtest calls this to name a failing row instead of dumping its bytes.
void PrintTo(const FilterCase &c, std::ostream *os) {
  *os << "threshold " << int(c.threshold) << (c.backtrace_on ? " backtrace on" : " backtrace off")
      << " level " << int(c.level);
}

class LevelFilterTest : public testing::TestWithParam<FilterCase> {};

TEST_P(LevelFilterTest, SinksAtOrAboveThresholdAndKeepsWhileBacktraceIsOn) {
  const auto &c = GetParam();
  const ScopedCapturingLogger logger(c.threshold);
  if (c.backtrace_on)
    logger->backtrace().enable(8);
  log_message(std::source_location::current(), c.level, "message");

  const auto sunk = logger->records();
  ASSERT_EQ(sunk.size(), c.sunk ? 1u : 0u);
  const auto kept = logger->backtrace().records();
  ASSERT_EQ(kept.size(), c.kept ? 1u : 0u);
  if (c.sunk) {
    EXPECT_EQ(sunk[0].level, c.level);
    // The backtrace was still empty when the record was sunk, so sinking happens before the copy
    // into the backtrace.
    EXPECT_EQ(sunk[0].backtrace_size_when_sunk, 0u) << "sunk before it is kept";
  }
  if (c.kept) {
    EXPECT_EQ(kept[0].record().message, "message");
  }
}

// Sinking depends only on level against threshold, but an enabled backtrace keeps every level,
// even Trace under an Error threshold.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelFilterTest,
    testing::Values(
        FilterCase{LogLevel::Info, false, LogLevel::Debug, false, false},
        FilterCase{LogLevel::Info, false, LogLevel::Info, true, false},
        FilterCase{LogLevel::Info, false, LogLevel::Error, true, false},
        FilterCase{LogLevel::Info, true, LogLevel::Debug, false, true},
        FilterCase{LogLevel::Info, true, LogLevel::Warn, true, true},
        FilterCase{LogLevel::Trace, false, LogLevel::Trace, true, false},
        FilterCase{LogLevel::Error, false, LogLevel::Warn, false, false},
        FilterCase{LogLevel::Error, true, LogLevel::Trace, false, true}));

// Under a Warn threshold the warning is sunk; after raising the threshold to Error, the second
// warning is dropped and the count stays at one.
TEST(LoggingTest, WarningIsLevelThree) {
  const ScopedCapturingLogger logger(LogLevel::Warn);
  log_warning_message(std::source_location::current(), "careful");
  ASSERT_EQ(logger->records().size(), 1u);
  EXPECT_EQ(logger->records()[0].level, LogLevel::Warn);

  logger->set_level(LogLevel::Error);
  log_warning_message(std::source_location::current(), "careful");
  EXPECT_EQ(logger->records().size(), 1u);
}

// Two clock readings around the call bracket the record's time.
TEST(LoggingTest, RecordCarriesLoggerNameTimeAndSourceLocation) {
  const ScopedCapturingLogger logger;
  const auto before = std::chrono::system_clock::now();
  const auto location = std::source_location::current();
  log_formatted(location, LogLevel::Info, "created object of type {} with ID {}", "Port", 7);
  const auto after = std::chrono::system_clock::now();

  const auto records = logger->records();
  ASSERT_EQ(records.size(), 1u);
  const auto &record = records[0];
  EXPECT_EQ(record.logger_name, "test");
  EXPECT_EQ(record.message, "created object of type Port with ID 7");
  EXPECT_EQ(record.file_name, location.file_name());
  EXPECT_EQ(record.line, static_cast<std::int32_t>(location.line()));
  EXPECT_EQ(record.function_name, location.function_name());
  EXPECT_GE(record.time, before);
  EXPECT_LE(record.time, after);
}

TEST(LoggingTest, RecordWithoutSourceLocationHasEmptyNamesAndLineZero) {
  const ScopedCapturingLogger logger;
  log_message(std::nullopt, LogLevel::Info, "nowhere");
  const auto records = logger->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].file_name, "");
  EXPECT_EQ(records[0].line, 0);
  EXPECT_EQ(records[0].function_name, "");
}

// Both main-thread records carry the same id, equal to gettid, and the worker's record carries the
// worker's gettid. So the ids are kernel thread ids, not std::thread ids.
TEST(LoggingTest, ThreadIdIsTheKernelsAndDiffersPerThread) {
  const ScopedCapturingLogger logger;
  log_message(std::nullopt, LogLevel::Info, "main");
  log_message(std::nullopt, LogLevel::Info, "main again");
  std::uint64_t other_kernel_id = 0;
  std::thread([&] {
    other_kernel_id = static_cast<std::uint64_t>(::gettid());
    log_message(std::nullopt, LogLevel::Info, "other");
  }).join();

  const auto records = logger->records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].thread_id, static_cast<std::uint64_t>(::gettid()));
  EXPECT_EQ(records[1].thread_id, records[0].thread_id);
  EXPECT_EQ(records[2].thread_id, other_kernel_id);
  EXPECT_NE(records[2].thread_id, records[0].thread_id);
}

class ThrowingLogger : public Logger {
public:
  ThrowingLogger() : Logger("throwing", LogLevel::Trace) {}

protected:
  // Every sink throws, so the logging calls must catch the exception for the caller to return
  // normally.
  void sink_record(const LogRecord &) override { throw std::runtime_error("disk full"); }
};

TEST(LoggingTest, FailingSinkDoesNotReachTheCaller) {
  install_global_logger(std::make_unique<LoggerHolder>(std::make_shared<ThrowingLogger>()));
  EXPECT_NO_THROW(log_message(std::nullopt, LogLevel::Error, "lost"));
  EXPECT_NO_THROW(log_formatted(std::nullopt, LogLevel::Error, "{}", "lost"));
  uninstall_global_logger();
}

// Three threads log in a loop while the main thread installs 200 holders and uninstalls after
// every third one. Afterwards each logger's only owner is the vector, so every holder that held
// one has been destroyed.
TEST(LoggingTest, ReplacingTheLoggerWhileOthersLogIsSafe) {
  std::atomic<bool> stop = false;
  std::vector<std::thread> loggers;
  for (int i = 0; i < 3; ++i)
    loggers.emplace_back([&] {
      while (!stop)
        log_formatted(std::nullopt, LogLevel::Info, "tick {}", 1);
    });
  std::vector<std::shared_ptr<CapturingLogger>> installed;
  for (int i = 0; i < 200; ++i) {
    installed.push_back(std::make_shared<CapturingLogger>());
    install_global_logger(std::make_unique<LoggerHolder>(installed.back()));
    if (i % 3 == 0)
      uninstall_global_logger();
  }
  uninstall_global_logger();
  stop = true;
  for (auto &thread : loggers)
    thread.join();
  for (const auto &logger : installed)
    EXPECT_EQ(logger.use_count(), 1) << "every replaced holder was destroyed";
}

class AnnouncingLogger : public Logger {
public:
  AnnouncingLogger() : Logger("announcing") {}
  ~AnnouncingLogger() override { std::fputs("logger destroyed\n", stderr); }

protected:
  void sink_record(const LogRecord &) override {}
};

// The threadsafe style runs the child in a fresh process, so threads from earlier tests do not
// matter. The child leaves through std::exit, and the destructor's line on stderr proves the
// installed holder was destroyed during exit.
TEST(GlobalLoggerDeathTest, InstalledHolderIsDestroyedAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        install_global_logger(std::make_unique<LoggerHolder>(std::make_shared<AnnouncingLogger>()));
        std::exit(0);
      },
      testing::ExitedWithCode(0), "logger destroyed");
}

} // namespace
} // namespace movena::utils
