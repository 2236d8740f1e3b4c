/*
 * Runs the plug-in scanner as a JUCE application: either a child worker of a coordinator or,
 * without one, a one-shot scan of the format and identifier in its first two arguments. Requests
 * arrive on the connection thread, which logs and queues them; handleAsyncUpdate scans them on the
 * message thread and replies with the results. Every step goes to the scanner's log file, and a
 * timer quits the process after its life span.
 */
#include "plugins/scanner/plugin_scanner_subprocess.h"

#include "plugins/CLAPPluginFormat.h"
#include "plugins/scanner/scanner_log.h"

namespace movena::plugins::scanner {

namespace {

constexpr int life_timer_interval_ms = 60000;
constexpr auto life_span = std::chrono::seconds(60);

void log(const juce::String &message) {
  juce::Logger::writeToLog(message);
}

} // namespace

PluginScannerSubprocess::PluginScannerSubprocess()
    : file_logger_(
          std::make_unique<juce::FileLogger>(scanner_log_file(), "PluginScannerSubprocess")) {
  juce::Logger::setCurrentLogger(file_logger_.get());
}

PluginScannerSubprocess::~PluginScannerSubprocess() {
  {
    // From here on a late request or lost connection finds the application gone.
    const std::scoped_lock lock{requests_mutex_};
    closed_ = true;
  }
  // Removed here because file_logger_ is destroyed after this body, and JUCE would otherwise keep
  // pointing at it.
  juce::Logger::setCurrentLogger(nullptr);
}

void PluginScannerSubprocess::initialise(const juce::String &command_line) {
  log("Adding default formats");
  format_manager_.addDefaultFormats();
  format_manager_.addFormat(new CLAPPluginFormat());

  for (const auto *format : format_manager_.getFormats())
    log("Found format: " + format->getName());

  start_time_ = std::chrono::steady_clock::now();
  startTimer(life_timer_interval_ms);

  // False when the coordinator's argument is absent; the process then runs as a one-shot scan
  // below.
  connected_ = initialiseFromCommandLine(command_line, scanner_unique_id);
  if (connected_) {
    log("Initialized");
    return;
  }

  const auto arguments = getCommandLineParameterArray();
  if (arguments.size() < 2) {
    log("Failed to initialize (cmd line: " + command_line + ")");
    quit();
    return;
  }

  log("Attempting to scan: " + log_excerpt(arguments[0]) + " | " + log_excerpt(arguments[1]));
  // Called on the message thread, so the scan happens inline; with connected_ false its results
  // are only logged.
  handleMessageFromCoordinator(make_scan_request_block({arguments[0], arguments[1]}));
  quit();
}

void PluginScannerSubprocess::shutdown() {
  log("Shutting down");
}
void PluginScannerSubprocess::anotherInstanceStarted(const juce::String &) {
  log("Another instance started");
}
void PluginScannerSubprocess::systemRequestedQuit() {
  log("System requested quit");
}
void PluginScannerSubprocess::suspended() {
  log("Suspended");
}
void PluginScannerSubprocess::resumed() {
  log("Resumed");
}

void PluginScannerSubprocess::handleMessageFromCoordinator(const juce::MemoryBlock &block) {
  if (block.isEmpty())
    return;

  // Read before taking the lock, which the message thread's callbacks wait for.
  const auto reading = read_scan_request(block);

  // Held only to log and queue on the connection thread, which must keep reading (pings included).
  // A one-shot scan runs under it on the message thread, where there is no connection.
  const std::scoped_lock lock{requests_mutex_};
  if (closed_)
    return;

  log("Message received");

  if (!reading.request) {
    log(refusal_line(reading.problem));
    return;
  }

  // On the connection thread this only logs the request and returns nothing, so it is queued;
  // results come back here only in a one-shot scan.
  if (const auto results = scan_plugin_request(*reading.request); !results.isEmpty()) {
    send_results_to_coordinator(results);
    return;
  }

  pending_requests_.push_back(*reading.request);
  triggerAsyncUpdate();
}

void PluginScannerSubprocess::handleConnectionLost() {
  const std::scoped_lock lock{requests_mutex_};
  if (closed_)
    return;

  log("Connection lost - exiting");
  quit();
}

void PluginScannerSubprocess::handleAsyncUpdate() {
  // Takes one request per lock so the connection thread can queue more while a scan runs; requests
  // are scanned in arrival order.
  while (const auto request = take_next_request())
    if (const auto results = scan_plugin_request(*request); !results.isEmpty())
      send_results_to_coordinator(results);
}

std::optional<ScanRequest> PluginScannerSubprocess::take_next_request() {
  const std::scoped_lock lock{requests_mutex_};
  if (pending_requests_.empty())
    return std::nullopt;

  auto request = std::move(pending_requests_.front());
  pending_requests_.pop_front();
  return request;
}

void PluginScannerSubprocess::timerCallback() {
  // Ticking every 60 s against a 60 s span, the process quits at the first tick that finds over 60
  // s gone since initialise.
  if (std::chrono::steady_clock::now() - start_time_ > life_span) {
    log("Subprocess timed out - exiting");
    quit();
  }
}

juce::OwnedArray<juce::PluginDescription>
PluginScannerSubprocess::scan_plugin_request(const ScanRequest &request) {
  // The scanning, attempt and found lines are the ones request_log_summary looks for to tell how
  // far a request got.
  log(scanning_line(request));

  juce::OwnedArray<juce::PluginDescription> results;
  auto *format = find_format(request.format_name);

  // Off the message thread no format is asked, so the found line reports 0.
  if (format != nullptr && juce::MessageManager::existsAndIsCurrentThread()) {
    log(scan_attempt_line(request));
    format->findAllTypesForFile(results, request.identifier);
  }

  log(found_line(results.size(), request));
  return results;
}

void PluginScannerSubprocess::send_results_to_coordinator(
    const juce::OwnedArray<juce::PluginDescription> &results) {
  const auto reply = make_scan_reply(results);
  log("Sending XML to coordinator...");

  // In a one-shot scan there is no coordinator, so the reply is only logged.
  if (connected_)
    sendMessageToCoordinator(reply);
}

// Exact name match; an unknown name gives nullptr, which the scan reports as 0 found.
juce::AudioPluginFormat *PluginScannerSubprocess::find_format(const juce::String &name) const {
  for (auto *format : format_manager_.getFormats())
    if (format->getName() == name)
      return format;
  return nullptr;
}

juce::JUCEApplicationBase *create_scanner_application() {
  return new PluginScannerSubprocess();
}

} // namespace movena::plugins::scanner
