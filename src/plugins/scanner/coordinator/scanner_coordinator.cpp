#include "plugins/scanner/coordinator/scanner_coordinator.h"

namespace movena::plugins::scanner {

ScannerCoordinator::ScannerCoordinator(juce::File scanner_executable)
    : scanner_executable_(std::move(scanner_executable)) {}

ScannerCoordinator::~ScannerCoordinator() {
  // Closes the connection before the members its callbacks touch are destroyed.
  killWorkerProcess();
}

bool ScannerCoordinator::start() {
  killWorkerProcess();
  const std::scoped_lock lock{mutex_};
  replies_.clear();
  connection_lost_ = false;
  // The scanner's and the plug-ins' own output goes to /dev/null: nobody would drain a pipe.
  running_ = launchWorkerProcess(scanner_executable_, SCANNER_UNIQUE_ID, 0, 0);
  return running_;
}

void ScannerCoordinator::stop() {
  killWorkerProcess();
  const std::scoped_lock lock{mutex_};
  running_ = false;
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
