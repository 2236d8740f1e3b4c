// The scanner's timed life: it ends 60 to 120 seconds after start-up, busy or not, with status 0.

#include "plugins/scanner/tests/scanner_session.h"

namespace movena::plugins::scanner::testing {
namespace {

using namespace std::chrono_literals;

// A script that runs the scanner and records its exit status in the directory.
juce::File exit_status_recorder(const juce::File &directory) {
  const auto script = directory.getChildFile("record_exit_status.sh");
  script.replaceWithText(
      "#!/bin/sh\n" + scanner_executable().getFullPathName().quoted() + " \"$@\"\necho $? > " +
          directory.getChildFile("exit_status").getFullPathName().quoted() + "\n",
      false, false, "\n");
  script.setExecutePermission(true);
  return script;
}

TEST(ScannerLife, EndsSixtyToOneHundredTwentySecondsAfterStartWhileRequestsKeepComing) {
  const juce::ScopedJuceInitialiser_GUI juce;
  const ScopedTemporaryDirectory temporary;
  ScannerCoordinator coordinator{exit_status_recorder(temporary.directory())};

  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(coordinator.start());
  // Requests that are queued and rescanned keep arriving up to the end, shutdown included.
  EXPECT_TRUE(test::wait_until(
      [&] { return coordinator.wait_for_connection_lost(50ms); }, 130s,
      [&] {
        coordinator.send_request({"VST", "/nothing/here"});
      }));
  const auto lifetime = std::chrono::steady_clock::now() - start;

  EXPECT_GE(lifetime, 60s);
  EXPECT_LE(lifetime, 121s);

  const auto status = temporary.directory().getChildFile("exit_status");
  EXPECT_TRUE(test::wait_until(
      [&] { return status.existsAsFile(); }, 10s, [] { std::this_thread::sleep_for(50ms); }));
  EXPECT_EQ(status.loadFileAsString().trim(), "0");

  const auto log = temporary.scanner_log();
  EXPECT_TRUE(holds_in_order(
      log, {"Initialized", "Message received", "Subprocess timed out - exiting", "Shutting down"}));
  EXPECT_EQ(std::count(log.begin(), log.end(), juce::String("Connection lost - exiting")), 0);
}

} // namespace
} // namespace movena::plugins::scanner::testing
