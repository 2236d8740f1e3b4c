// The hosting library's hand-offs between the main thread and others: the usage gate, the CLAP
// main-thread requests and the plug-in's pending parameter values. Built with ThreadSanitizer,
// which reports any access the hand-off does not order.
#include "plugins/clap_log_ring.h"
#include "plugins/clap_main_thread_services.h"
#include "plugins/usage_gate.h"
#include "support/bounded_wait.h"
#include "test_plugin.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace movena::plugins {
namespace {

/// Runs the main thread's Qt events until `done`, for at most 20 seconds.
::testing::AssertionResult process_events_until(const std::function<bool()> &done) {
  // Each poll pumps the main thread's Qt events for at most 1 ms, so queued main-thread deliveries
  // run between the checks of `done`.
  return test::wait_until(done, std::chrono::seconds{20}, [] {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  });
}

class MainThreadStress : public ::testing::Test {
protected:
  int argc_ = 0;
  // argc_ is declared before app_, so it is initialized first; QCoreApplication keeps a reference
  // to argc, so argc_ must outlive app_. The application gives the test thread the event loop that
  // the hand-offs deliver through.
  QCoreApplication app_{argc_, nullptr};
};

// Two user threads keep entering the gate while this thread closes it over and over and rewrites
// the vector. A user that reads elements that differ from one another counts as torn.
TEST(UsageGateStress, UsersNeverSeeWhatTheCloserChanges) {
  UsageGate gate;
  std::vector<int> shared(4, 0); // changed only while the gate is closed
  std::atomic<bool> stop{false};
  std::atomic<int> entries{0};
  std::atomic<int> torn{0};
  auto use = [&] {
    while (!stop.load()) {
      const UsageGate::Entry entry{gate};
      // A false entry means the gate is closed at that moment, so the user just tries again.
      if (!entry)
        continue;
      ++entries;
      for (int value : shared) {
        if (value != shared.front())
          ++torn;
      }
    }
  };
  std::thread first(use);
  std::thread second(use);
  // Runs at least 2000 rounds and keeps going until the users have entered 100 times in total, so
  // a pass cannot come only from the closer starving the users.
  for (int round = 1; round <= 2000 || entries.load() < 100; ++round) {
    const UsageGate::Closed closed{gate};
    // The size cycles through 4, 5 and 6, so the vector reallocates. For example, round 5 gives
    // six elements, all equal to 5. A user reading during a rewrite would then see mixed values or
    // a freed buffer.
    shared.assign(4 + round % 3, round);
  }
  // Set only after the last Closed has gone out of scope, so every rewrite is finished before the
  // users stop.
  stop = true;
  first.join();
  second.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_GE(entries.load(), 100);
}

// Each request carries a plain value that the main thread must see once the request is delivered.
class HandOffListener : public ClapMainThreadListener {
public:
  // Each handler copies its plain payload into an atomic. If delivery does not order the
  // requester's write before this read, ThreadSanitizer reports the plain read.
  void on_callback_requested() override { callback_seen.store(callback_payload); }
  void on_flush_requested() override { flush_seen.store(flush_payload); }
  void on_process_error_reported() override { error_seen.store(error_payload); }
  void on_log_delivery_requested() override { log_seen.store(log_payload); }
  void on_start_failure_reported() override { start_failure_seen.store(start_failure_payload); }
  void on_timer(clap_id) override {}
  void on_fd(int, clap_posix_fd_flags_t) override {}

  int callback_payload = 0; // written by the requesting thread only before its request
  int flush_payload = 0;
  int error_payload = 0;
  int log_payload = 0;
  int start_failure_payload = 0;
  std::atomic<int> callback_seen{0};
  std::atomic<int> flush_seen{0};
  std::atomic<int> error_seen{0};
  std::atomic<int> log_seen{0};
  std::atomic<int> start_failure_seen{0};
};

// Five requester threads, one for each request kind, run 500 rounds each while this thread pumps
// events and so acts as the main thread.
TEST_F(MainThreadStress, EveryRequestFromAnotherThreadIsDeliveredWithWhatCameBeforeIt) {
  constexpr int rounds = 500;
  HandOffListener listener;
  ClapMainThreadServices services{listener};
  std::atomic<int> finished{0};
  using Request = void (ClapMainThreadServices::*)() noexcept;
  // Each round writes the payload, sends the request and waits until the main thread has seen that
  // round's value. So every request carries a new value, and a request merged into an earlier one
  // cannot pass unnoticed.
  auto requester = [&](int &payload, const std::atomic<int> &seen, Request request) {
    for (int round = 1; round <= rounds; ++round) {
      payload = round;
      (services.*request)();
      // A lost wake-up leaves this round waiting, and the main thread gives up.
      if (!test::wait_until(
              [&] { return seen.load() == round; }, std::chrono::seconds{20},
              [] { std::this_thread::yield(); }))
        break;
    }
    // Counted even when a round gave up, so the main thread's wait still ends and the failure
    // shows in the final counts.
    ++finished;
  };
  const struct {
    int &payload;
    const std::atomic<int> &seen;
    Request request;
  } channels[] = {
      {listener.callback_payload, listener.callback_seen,
       &ClapMainThreadServices::request_callback},
      {listener.flush_payload, listener.flush_seen, &ClapMainThreadServices::request_flush},
      {listener.error_payload, listener.error_seen, &ClapMainThreadServices::report_process_error},
      {listener.log_payload, listener.log_seen, &ClapMainThreadServices::request_log_delivery},
      {listener.start_failure_payload, listener.start_failure_seen,
       &ClapMainThreadServices::report_start_failure},
  };
  std::vector<std::thread> requesters;
  for (const auto &channel : channels) {
    requesters.emplace_back(
        requester, std::ref(channel.payload), std::cref(channel.seen), channel.request);
  }
  // The requesters need the main thread to keep pumping events; joining them before all five have
  // finished would leave their requests undelivered.
  EXPECT_TRUE(process_events_until([&] { return finished.load() == std::ssize(channels); }));
  for (auto &thread : requesters) {
    thread.join();
  }
  for (const auto &channel : channels) {
    // Each channel must have delivered its last round, 500.
    EXPECT_EQ(channel.seen.load(), rounds);
  }
}

// One producer pushes 100000 messages while this thread drains the ring. Messages may be dropped
// while the ring is full, but every drop must be counted.
TEST(ClapLogRingStress, EveryMessageArrivesWholeAndInOrderOrIsCountedAsDropped) {
  constexpr int messages = 100000;
  ClapLogRing ring;
  std::atomic<bool> done{false};
  std::thread producer([&] {
    for (int i = 0; i < messages; ++i) {
      // Texts of varying length, so a torn copy shows as a wrong text.
      const auto text = std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '.');
      ring.push(CLAP_LOG_INFO, text);
    }
    done = true;
  });
  int received = 0;
  int last = -1;
  int out_of_order = 0;
  int torn = 0;
  std::uint64_t dropped = 0;
  const auto drain = [&] {
    while (const auto message = ring.front()) {
      // std::stoi reads the leading digits and stops at the first dot.
      const int number = std::stoi(std::string{message->text});
      // Numbers must strictly increase; a repeated or older number counts as out of order.
      out_of_order += number > last ? 0 : 1;
      torn += message->text == std::to_string(number) +
                                   std::string(static_cast<std::size_t>(number % 97), '.')
                  ? 0
                  : 1;
      last = number;
      ++received;
      ring.pop();
    }
    // The dropped count is taken after each drain and summed across all drains.
    dropped += ring.take_dropped_count();
  };
  while (!done) {
    drain();
  }
  producer.join();
  // A last drain after the join picks up anything pushed after the loop's final check of `done`.
  drain();
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(torn, 0);
  // Every message must be accounted for, either received or counted as dropped.
  EXPECT_EQ(received + static_cast<int>(dropped), messages);
  EXPECT_GT(received, 0);
}

// The audio thread stores four pending parameter values each round while this thread flushes
// continuously. Each round's values must reach the parameters.
TEST_F(MainThreadStress, ValuesStoredOnTheAudioThreadArriveThroughTheFlushes) {
  constexpr int rounds = 20000;
  dsp::PortRegistry ports;
  dsp::ParameterRegistry params;
  testing::TestPlugin plugin{ports, params, "stress"};
  std::array<dsp::ProcessorParameter *, 4> own{};
  for (auto &parameter : own)
    parameter = &plugin.add_parameter("p");
  plugin.prepare_for_processing(nullptr, 48000, 64);
  // Index into the plug-in's pending values, so own[i] sits at slot first_own + i.
  constexpr std::size_t first_own = 2; // after the bypass and gain parameters
  auto value = [](int round, std::size_t index) {
    // For example, round 3 and index 2 give (21 + 2) % 1001 = 23, so 0.023. Values stay in [0, 1].
    return static_cast<float>((round * 7 + static_cast<int>(index)) % 1001) / 1000.0f;
  };

  auto arrived = [&](int round) {
    for (std::size_t i = 0; i < own.size(); ++i) {
      // Exact comparison holds because both sides come from the same computation.
      if (own[i]->baseValue() != value(round, i))
        return false;
    }
    return true;
  };

  // Each round waits for its values to arrive before it stores the next ones, so no later value
  // stands in for one that a flush took and lost.
  std::atomic<bool> done{false};
  std::atomic<int> refused{0};
  std::atomic<int> lost_in_round{-1};
  std::thread audio([&] {
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < own.size(); ++i) {
        if (!plugin.store_pending_parameter_value(first_own + i, value(round, i), true))
          ++refused;
      }
      if (!test::wait_until(
              [&] { return arrived(round); }, std::chrono::seconds{20},
              [] { std::this_thread::yield(); })) {
        // Records the round whose values never arrived, for the failure message.
        lost_in_round = round;
        break;
      }
    }
    done = true;
  });
  int flushes = 0;
  while (!done.load()) {
    plugin.flush_pending_parameter_values();
    ++flushes;
  }
  audio.join();
  // One more flush after the join, so nothing stored late is left pending.
  plugin.flush_pending_parameter_values();

  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(lost_in_round.load(), -1) << "a value stored in that round never arrived";
  EXPECT_GT(flushes, 0);
  const auto &pending = plugin.pending_param_values();
  for (std::size_t i = 0; i < own.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(own[i]->baseValue(), value(rounds - 1, i));
    // After the final flush, each reported value must equal the last round's value, and each
    // pending slot must read -1.0f.
    EXPECT_EQ(pending[first_own + i].reported_value.load(), value(rounds - 1, i));
    EXPECT_EQ(pending[first_own + i].pending_value.load(), -1.0f);
  }
  plugin.release_resources();
}

} // namespace
} // namespace movena::plugins
