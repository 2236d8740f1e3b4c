// The "Movena Plugin Scanner" application: examines plug-in files for the workstation in a process
// of its own, so that a plug-in that crashes ends only the scanner.
#pragma once

#include "plugins/scanner/scan_protocol.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

namespace movena::plugins::scanner_private {

/// What JUCE's connection thread touches in the application: the queue of requests waiting for the
/// message thread, its lock, and whether the application is still there to be called. A base listed
/// before juce::ChildProcessWorker, so it outlives the connection, which the worker closes only
/// when it is destroyed itself.
class RequestInbox {
protected:
  std::mutex requests_mutex_;
  std::deque<scanner::ScanRequest> pending_requests_;
  bool closed_ = false;
};

} // namespace movena::plugins::scanner_private

namespace movena::plugins::scanner {

class PluginScannerSubprocess final : private scanner_private::RequestInbox,
                                      public juce::ChildProcessWorker,
                                      public juce::AsyncUpdater,
                                      public juce::Timer,
                                      public juce::JUCEApplication {
public:
  PluginScannerSubprocess();
  ~PluginScannerSubprocess() override;

  const juce::String getApplicationName() override { return "Movena Plugin Scanner"; }
  const juce::String getApplicationVersion() override { return "v1"; }
  bool moreThanOneInstanceAllowed() override { return true; }

  void initialise(const juce::String &command_line) override;
  void shutdown() override;
  void anotherInstanceStarted(const juce::String &command_line) override;
  void systemRequestedQuit() override;
  void suspended() override;
  void resumed() override;

  /// The request handler: JUCE's connection thread, or the message thread for a one-shot scan.
  void handleMessageFromCoordinator(const juce::MemoryBlock &block) override;
  void handleConnectionLost() override;

  void handleAsyncUpdate() override;
  void timerCallback() override;

private:
  /// Off the message thread this only logs: every scan runs on the message thread.
  juce::OwnedArray<juce::PluginDescription> scan_plugin_request(const ScanRequest &request);
  void send_results_to_coordinator(const juce::OwnedArray<juce::PluginDescription> &results);
  std::optional<ScanRequest> take_next_request();
  juce::AudioPluginFormat *find_format(const juce::String &name) const;

  juce::AudioPluginFormatManager format_manager_;
  std::unique_ptr<juce::FileLogger> file_logger_;
  std::chrono::steady_clock::time_point start_time_{};
  bool connected_ = false; // set once during start-up, read on the message thread
};

/// JUCE's application factory for the scanner.
juce::JUCEApplicationBase *create_scanner_application();

} // namespace movena::plugins::scanner
