/*
 * Tests ClapHostBase through RecordingHost, a subclass that records every hook the base calls. The
 * tests use the clap_host struct and its extension tables the way a plugin would, calling from the
 * test thread (marked as the main thread) and from jthreads marked as audio threads. Deliveries
 * happen only while the test pumps the Qt event loop with pump_until or pump_briefly. The suite's
 * one QCoreApplication lives for the whole run. The tests check which hooks ran, how often and on
 * which thread, that audio-thread requests allocate nothing, and that stopping the main-thread
 * services drops requests until the services start again.
 */
#include "plugins/clap_host_base.h"

#include "plugins/clap_thread_flags.h"
#include "support/allocation_counter.h"
#include "support/bounded_wait.h"
#include "support/capturing_logger.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace movena::plugins {
namespace {

using FdEvent = std::pair<int, clap_posix_fd_flags_t>;

// A host that records what reaches it on which thread.
class RecordingHost : public ClapHostBase {
public:
  // Services start at construction, so each test begins with them running; the using-declarations
  // let the stop test turn them off and on.
  RecordingHost() { start_main_thread_services(); }
  using ClapHostBase::start_main_thread_services;
  using ClapHostBase::stop_main_thread_services;

  // Stores the main-thread flag at delivery time, so tests can show the callback ran on the main
  // thread.
  void on_callback_requested() override { callbacks.push_back(main_thread_flag()); }
  void on_flush_requested() override { ++flushes; }
  void on_process_error_reported() override { ++process_errors; }
  void on_timer(clap_id timer_id) override {
    timer_ids.push_back(timer_id);
    // Lets a test act from inside a tick, such as unregistering the timer that is ticking.
    if (on_timer_hook) {
      on_timer_hook(timer_id);
    }
  }
  void on_fd(int fd, clap_posix_fd_flags_t flags) override { fd_events.push_back({fd, flags}); }
  void on_params_rescan(clap_param_rescan_flags flags) override { rescans.push_back(flags); }

  // Fetches a host extension table through get_extension as a plugin would, and records a failure
  // naming the id if it is absent.
  template <typename Extension>
  const Extension &extension(const char *id) const {
    const auto *host = clap_host_struct();
    const auto *extension = static_cast<const Extension *>(host->get_extension(host, id));
    EXPECT_NE(extension, nullptr) << id;
    return *extension;
  }

  std::vector<bool> callbacks; // the main-thread flag at each delivery
  int flushes = 0;
  int process_errors = 0;
  std::vector<clap_id> timer_ids;
  std::function<void(clap_id)> on_timer_hook;
  std::vector<FdEvent> fd_events;
  std::vector<clap_param_rescan_flags> rescans;
};

class ClapHostBaseTest : public ::testing::Test {
protected:
  // QCoreApplication is created once for the suite and never destroyed. argc and argv are static
  // because Qt keeps references to them for the application's lifetime.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "clap_host_base_test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application{argc, argv};
  }
  // The flag is cleared again in TearDown so it does not carry over to other tests run on the same
  // thread.
  void SetUp() override { set_main_thread_flag(true); }
  void TearDown() override { set_main_thread_flag(false); }

  // Runs the main loop until the condition holds, for at most two seconds.
  static ::testing::AssertionResult pump_until(const std::function<bool()> &condition) {
    // Each round handles queued events for up to 5 ms before the condition is checked again.
    return test::wait_until(condition, std::chrono::seconds{2}, [] {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    });
  }
  // Pumps for about 30 ms with no condition, so tests can show that a delivery came only once or
  // not at all.
  static void pump_briefly() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds{30};
    pump_until([&] { return std::chrono::steady_clock::now() > until; });
  }

  RecordingHost host_;
  // host_ is declared before clap_ and so is constructed first, which makes its struct available
  // here.
  const clap_host *clap_ = host_.clap_host_struct();
};

TEST_F(ClapHostBaseTest, OffersTheHostExtensionsPluginsNeed) {
  for (const char *id :
       {CLAP_EXT_LOG, CLAP_EXT_THREAD_CHECK, CLAP_EXT_PARAMS, CLAP_EXT_AUDIO_PORTS,
        CLAP_EXT_NOTE_PORTS, CLAP_EXT_LATENCY, CLAP_EXT_STATE, CLAP_EXT_GUI, CLAP_EXT_TIMER_SUPPORT,
        CLAP_EXT_POSIX_FD_SUPPORT}) {
    EXPECT_NE(clap_->get_extension(clap_, id), nullptr) << id;
  }
  // The render extension is not offered, and a null id yields null instead of a crash.
  EXPECT_EQ(clap_->get_extension(clap_, CLAP_EXT_RENDER), nullptr);
  EXPECT_EQ(clap_->get_extension(clap_, nullptr), nullptr);
  EXPECT_EQ(std::string{clap_->name}, "Movena");
  EXPECT_TRUE(clap_version_is_compatible(clap_->clap_version));
}

TEST_F(ClapHostBaseTest, RequestsFromAnyThreadRunOnceOnTheMainThreadWithoutAllocating) {
  // Starts at -1 so the check fails if the thread body never stored a count.
  long allocations = -1;
  // The temporary jthread joins at the end of this statement, so allocations and the restart flag
  // are set before the checks below.
  std::jthread{[&] {
    set_audio_thread_flag(true);
    const long before = test::allocations_on_this_thread();
    // A hundred rounds of each request collapse into one callback, one flush and one error report
    // once the loop is pumped.
    for (int i = 0; i < 100; ++i) {
      clap_->request_callback(clap_);
      clap_->request_restart(clap_);
      host_.extension<clap_host_params>(CLAP_EXT_PARAMS).request_flush(clap_);
      host_.report_process_error();
    }
    allocations = test::allocations_on_this_thread() - before;
  }};
  EXPECT_EQ(allocations, 0);
  // The restart request is readable at once, without pumping.
  EXPECT_TRUE(host_.restart_requested());

  // Waits for the first delivery, then pumps a little longer so that any duplicate would show up.
  ASSERT_TRUE(pump_until([&] { return !host_.callbacks.empty(); }));
  pump_briefly();
  EXPECT_EQ(host_.callbacks, std::vector<bool>{true});
  EXPECT_EQ(host_.flushes, 1);
  EXPECT_EQ(host_.process_errors, 1);

  // Once delivered, a new request is delivered again rather than being merged with the old one.
  clap_->request_callback(clap_);
  ASSERT_TRUE(pump_until([&] { return host_.callbacks.size() == 2; }));
}

TEST_F(ClapHostBaseTest, AudioThreadMessagesAreCutToTheirRoomAndDroppedOnlyWhenTheRingIsFull) {
  test::ScopedCapturingLogger logger;
  const auto &log = host_.extension<clap_host_log>(CLAP_EXT_LOG);
  constexpr std::size_t room = ClapLogRing::text_capacity;
  // room - 1 bytes followed by a two-byte UTF-8 character: cutting at room would split the
  // character, so it is dropped whole and room - 1 bytes are written.
  const std::string accented = std::string(room - 1, 'a') + "\xc3\xa9";
  const struct {
    const char *what;
    std::string text;
    std::size_t written_size;
  } cases[] = {
      {"just under the room", std::string(room - 1, 'a'), room - 1},
      {"at the room", std::string(room, 'a'), room},
      {"just over the room", std::string(room + 1, 'a'), room},
      {"a character across the edge", accented, room - 1},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    logger->clear();
    std::jthread{[&] {
      set_audio_thread_flag(true);
      log.log(clap_, CLAP_LOG_ERROR, row.text.c_str());
    }}.join();
    // A message logged on the audio thread passes through the ring and is written only when the
    // main loop runs.
    EXPECT_TRUE(logger->records().empty()) << "written on the main thread";
    ASSERT_TRUE(pump_until([&] { return !logger->records().empty(); }));
    const auto records = logger->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, utils::LogLevel::Error);
    EXPECT_EQ(records[0].message, row.text.substr(0, row.written_size));
  }

  // Logs count numbered messages from an audio thread, then waits for at most slot_count messages
  // plus one drop notice.
  const auto log_on_audio_thread = [&](std::size_t count) {
    logger->clear();
    std::jthread{[&] {
      set_audio_thread_flag(true);
      for (std::size_t i = 0; i < count; ++i) {
        log.log(clap_, CLAP_LOG_INFO, std::to_string(i).c_str());
      }
    }}.join();
    pump_until(
        [&] { return logger->records().size() >= std::min(count, ClapLogRing::slot_count + 1); });
    pump_briefly();
    return logger->messages();
  };
  std::vector<std::string> numbers;
  for (std::size_t i = 0; i < ClapLogRing::slot_count; ++i) {
    numbers.push_back(std::to_string(i));
  }
  // Exactly slot_count messages fit, so all arrive in order and no notice follows.
  EXPECT_EQ(log_on_audio_thread(ClapLogRing::slot_count), numbers);
  numbers.push_back("CLAP: messages that the plugin logged on the audio thread were dropped: 1");
  // With one message more than the slots hold, the first slot_count arrive and a single notice
  // then reports one drop.
  EXPECT_EQ(log_on_audio_thread(ClapLogRing::slot_count + 1), numbers);

  // Elsewhere than on an audio thread a message is written at once, whole.
  logger->clear();
  // Here the test thread is not an audio thread, so a message longer than room is written whole
  // and at once.
  const std::string long_text(room + 1, 'b');
  log.log(clap_, CLAP_LOG_WARNING, long_text.c_str());
  EXPECT_EQ(logger->messages(), std::vector<std::string>{long_text});
}

TEST_F(ClapHostBaseTest, NothingIsDeliveredOnceStopped) {
  clap_id timer_id = CLAP_INVALID_ID;
  const auto &timers = host_.extension<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT);
  ASSERT_TRUE(timers.register_timer(clap_, 1, &timer_id));
  clap_->request_callback(clap_);
  // Stopping drops the callback requested just before it and keeps the registered timer from
  // firing.
  host_.stop_main_thread_services();
  EXPECT_FALSE(timers.register_timer(clap_, 1, &timer_id));
  clap_->request_callback(clap_);
  pump_briefly();
  EXPECT_TRUE(host_.callbacks.empty());
  EXPECT_TRUE(host_.timer_ids.empty());

  // After a restart, only the request made now is delivered.
  host_.start_main_thread_services();
  clap_->request_callback(clap_);
  ASSERT_TRUE(pump_until([&] { return !host_.callbacks.empty(); }));
  pump_briefly();
  EXPECT_EQ(host_.callbacks.size(), 1u) << "requests made while stopped are dropped";
}

TEST_F(ClapHostBaseTest, TimersFireOnTheMainThreadUntilUnregistered) {
  const auto &timers = host_.extension<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT);
  clap_id first = CLAP_INVALID_ID;
  clap_id second = CLAP_INVALID_ID;
  ASSERT_TRUE(timers.register_timer(clap_, 1, &first));
  // Two registrations get distinct ids.
  ASSERT_TRUE(timers.register_timer(clap_, 1, &second));
  EXPECT_NE(first, second);
  EXPECT_FALSE(timers.register_timer(clap_, 0, &first)) << "a period of 0";
  bool registered_elsewhere = true;
  // This thread never sets the main-thread flag, so its registration is refused; the join at the
  // end of the statement comes before the check.
  std::jthread{[&] { registered_elsewhere = timers.register_timer(clap_, 1, &first); }};
  EXPECT_FALSE(registered_elsewhere) << "timers are registered on the main thread";

  // The first timer unregisters itself from inside its own tick.
  host_.on_timer_hook = [&](clap_id id) {
    if (id == first) {
      EXPECT_TRUE(timers.unregister_timer(clap_, id));
    }
  };
  // With both periods at 1 ms, three ticks of the second timer give the first timer time to tick
  // again if unregistering it had not worked.
  ASSERT_TRUE(pump_until(
      [&] { return std::count(host_.timer_ids.begin(), host_.timer_ids.end(), second) >= 3; }));
  EXPECT_EQ(std::count(host_.timer_ids.begin(), host_.timer_ids.end(), first), 1);
  // The first timer is already gone, so unregistering it again fails.
  EXPECT_FALSE(timers.unregister_timer(clap_, first));
  EXPECT_TRUE(timers.unregister_timer(clap_, second));
  // After the second timer is unregistered, a further pump must bring no ticks.
  host_.timer_ids.clear();
  pump_briefly();
  EXPECT_TRUE(host_.timer_ids.empty());
}

TEST_F(ClapHostBaseTest, WatchedFdsReportTheirEvents) {
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const auto &fds = host_.extension<clap_host_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);
  ASSERT_TRUE(fds.register_fd(clap_, pipe_ends[0], CLAP_POSIX_FD_READ));
  // A second watch on the same fd, a negative fd and empty flags are all refused.
  EXPECT_FALSE(fds.register_fd(clap_, pipe_ends[0], CLAP_POSIX_FD_READ)) << "already watched";
  EXPECT_FALSE(fds.register_fd(clap_, -1, CLAP_POSIX_FD_READ));
  EXPECT_FALSE(fds.register_fd(clap_, pipe_ends[1], 0));
  // The pipe is empty, so the read end has nothing to report yet.
  pump_briefly();
  EXPECT_TRUE(host_.fd_events.empty());

  // One byte written makes the read end readable.
  ASSERT_EQ(write(pipe_ends[1], "x", 1), 1);
  ASSERT_TRUE(pump_until([&] { return !host_.fd_events.empty(); }));
  EXPECT_EQ(host_.fd_events.front(), FdEvent(pipe_ends[0], CLAP_POSIX_FD_READ));

  ASSERT_TRUE(fds.unregister_fd(clap_, pipe_ends[0]));
  // An fd that is no longer watched cannot be modified.
  EXPECT_FALSE(fds.modify_fd(clap_, pipe_ends[0], CLAP_POSIX_FD_READ));
  ASSERT_TRUE(fds.register_fd(clap_, pipe_ends[1], CLAP_POSIX_FD_READ));
  // The write end of a pipe with room is writable, so the changed watch reports promptly.
  ASSERT_TRUE(fds.modify_fd(clap_, pipe_ends[1], CLAP_POSIX_FD_WRITE));
  host_.fd_events.clear();
  ASSERT_TRUE(pump_until([&] { return !host_.fd_events.empty(); }));
  EXPECT_EQ(host_.fd_events.front(), FdEvent(pipe_ends[1], CLAP_POSIX_FD_WRITE));
  EXPECT_TRUE(fds.unregister_fd(clap_, pipe_ends[1]));
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

TEST_F(ClapHostBaseTest, ParameterRescansReachTheHostOnlyFromTheMainThread) {
  const auto &params = host_.extension<clap_host_params>(CLAP_EXT_PARAMS);
  params.rescan(clap_, CLAP_PARAM_RESCAN_VALUES);
  // The jthread joins before the check, and its rescan never reaches on_params_rescan.
  std::jthread{[&] { params.rescan(clap_, CLAP_PARAM_RESCAN_ALL); }};
  EXPECT_EQ(host_.rescans, std::vector<clap_param_rescan_flags>{CLAP_PARAM_RESCAN_VALUES});
}

} // namespace
} // namespace movena::plugins
