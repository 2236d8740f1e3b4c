#include "plugins/scanner/coordinator/scanner_coordinator.h"

#include "plugins/scanner/coordinator/child_processes.h"

#include <thread>
#include <utility>

namespace movena::plugins::scanner {

ScannerCoordinator::ScannerCoordinator(juce::File scanner_executable)
    : scanner_executable_(std::move(scanner_executable)) {}

ScannerCoordinator::~ScannerCoordinator() {
  // Closes the connection before the members its callbacks touch are destroyed.
  stop();
}

bool ScannerCoordinator::start() {
  end_scanner();
  {
    const std::scoped_lock lock{mutex_};
    replies_.clear();
    connection_lost_ = false;
  }

  // JUCE keeps the scanner's process id to itself: the new child running it is the one that was
  // not there before, with one launch at a time in this process.
  static std::mutex launching;
  const std::scoped_lock launch_lock{launching};
  const auto argument_prefix = "--" + juce::String(scanner_unique_id) + ":";
  const auto earlier = child_processes_running(scanner_executable_, argument_prefix);
  // The scanner's and the plug-ins' own output goes to /dev/null: nobody would drain a pipe.
  const auto connected = launchWorkerProcess(scanner_executable_, scanner_unique_id, 0, 0);
  // The connection's pipe is made before the child has run the scanner: wait for it to show.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (scanner_process_ == 0 && std::chrono::steady_clock::now() < deadline) {
    for (const auto child : child_processes_running(scanner_executable_, argument_prefix))
      if (!earlier.contains(child))
        scanner_process_ = child;
    if (scanner_process_ == 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  if (!connected)
    end_scanner();
  const std::scoped_lock lock{mutex_};
  running_ = connected;
  return connected;
}

void ScannerCoordinator::stop() {
  end_scanner();
  const std::scoped_lock lock{mutex_};
  running_ = false;
}

void ScannerCoordinator::end_scanner() {
  killWorkerProcess();
  if (scanner_process_ != 0)
    end_child_process(std::exchange(scanner_process_, 0), scanner_exit_grace_period);
}

bool ScannerCoordinator::send_request(const ScanRequest &request) {
  return send_block(make_scan_request_block(request));
}

bool ScannerCoordinator::send_block(const juce::MemoryBlock &block) {
  {
    const std::scoped_lock lock{mutex_};
    if (!running_ || connection_lost_)
      return false;
  }
  return sendMessageToWorker(block);
}

std::optional<juce::MemoryBlock>
ScannerCoordinator::wait_for_reply(std::chrono::milliseconds time_out) {
  std::unique_lock lock{mutex_};
  changed_.wait_for(lock, time_out, [this] { return !replies_.empty() || connection_lost_; });
  if (replies_.empty())
    return std::nullopt;

  auto reply = std::move(replies_.front());
  replies_.pop_front();
  return reply;
}

bool ScannerCoordinator::wait_for_connection_lost(std::chrono::milliseconds time_out) {
  std::unique_lock lock{mutex_};
  return changed_.wait_for(lock, time_out, [this] { return connection_lost_; });
}

void ScannerCoordinator::handleMessageFromWorker(const juce::MemoryBlock &reply) {
  {
    const std::scoped_lock lock{mutex_};
    replies_.push_back(reply);
  }
  changed_.notify_all();
}

void ScannerCoordinator::handleConnectionLost() {
  {
    const std::scoped_lock lock{mutex_};
    connection_lost_ = true;
  }
  changed_.notify_all();
}

} // namespace movena::plugins::scanner
