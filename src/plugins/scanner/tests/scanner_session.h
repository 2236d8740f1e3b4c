// End-to-end harness: the real scanner binary as the child worker of a test coordinator, with a
// temporary directory of its own, so each test reads its own log.
#pragma once

#include "plugins/scanner/coordinator/scanner_coordinator.h"
#include "support/bounded_wait.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <vector>

namespace movena::plugins::scanner::testing {

juce::File scanner_executable();

/// An environment variable set for the processes started while this lives.
class ScopedEnvironmentVariable {
public:
  ScopedEnvironmentVariable(const char *name, const juce::String &value);
  ~ScopedEnvironmentVariable();

private:
  const char *name_;
  std::optional<juce::String> previous_;
};

/// A fresh directory, given to every process started while it lives as TMPDIR.
class ScopedTemporaryDirectory {
public:
  ScopedTemporaryDirectory();
  ~ScopedTemporaryDirectory();

  const juce::File &directory() const { return directory_; }

  /// The scanner's lines in its log file, after JUCE's start banner.
  std::vector<juce::String> scanner_log() const;

  /// Waits up to 20 s for the scanner to log this line.
  ::testing::AssertionResult wait_for_log_line(const juce::String &line) const;

  /// The processes started while this lives that still run, and this process's children that
  /// ended without being reaped.
  std::set<pid_t> processes_left() const;

private:
  juce::File directory_;
  ScopedEnvironmentVariable tmpdir_;
};

class ScannerSession : public ::testing::Test {
protected:
  void SetUp() override;
  /// Ends the scanner, which has finished its log when this returns.
  void TearDown() override;

  /// Sends one request and waits for the next reply, parsed; null when none came.
  std::unique_ptr<juce::XmlElement> next_reply();
  std::unique_ptr<juce::XmlElement> scan(const ScanRequest &request);

  const juce::ScopedJuceInitialiser_GUI juce_;
  ScopedTemporaryDirectory temporary_;
  ScannerCoordinator coordinator_{scanner_executable()};
};

/// The "PLUGIN" children of a reply, in order.
std::vector<const juce::XmlElement *> plugins_of(const juce::XmlElement &reply);

/// Whether the lines hold the expected lines in this order, others allowed between them.
bool holds_in_order(
    const std::vector<juce::String> &lines, const std::vector<juce::String> &expected);

} // namespace movena::plugins::scanner::testing
