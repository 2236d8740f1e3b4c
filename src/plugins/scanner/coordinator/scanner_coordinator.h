// The coordinator's end of the scanner's connection: starts the scanner as its child worker, sends
// scan requests and collects the replies, which arrive on JUCE's connection thread.
#pragma once

#include "plugins/scanner/scan_protocol.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

#include <sys/types.h>

namespace movena::plugins::scanner {

class ScannerCoordinator final : private juce::ChildProcessCoordinator {
public:
  explicit ScannerCoordinator(juce::File scanner_executable);
  ~ScannerCoordinator() override;

  /// Starts a new scanner, ending the one running before; false when it did not connect.
  bool start();
  /// Closes the connection, which ends the scanner. One that has not exited after
  /// scanner_exit_grace_period (stuck in a plug-in) is killed.
  void stop();

  /// False, sending nothing, when no scanner is connected.
  bool send_request(const ScanRequest &request);
  bool send_block(const juce::MemoryBlock &block);

  /// The oldest reply not yet taken; nothing when none came within the time-out or the
  /// connection was lost first.
  std::optional<juce::MemoryBlock> wait_for_reply(std::chrono::milliseconds time_out);

  /// Waits until the scanner's connection is lost, or the time-out passes; true when it was lost.
  bool wait_for_connection_lost(std::chrono::milliseconds time_out);

private:
  static constexpr std::chrono::milliseconds scanner_exit_grace_period{3000};

  void handleMessageFromWorker(const juce::MemoryBlock &reply) override;
  void handleConnectionLost() override;
  void end_scanner();

  juce::File scanner_executable_;
  pid_t scanner_process_ = 0; // 0: none known
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<juce::MemoryBlock> replies_;
  bool running_ = false;
  bool connection_lost_ = false;
};

} // namespace movena::plugins::scanner
