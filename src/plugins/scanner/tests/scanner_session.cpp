/*
 * Helpers shared by the scanner tests. ScopedTemporaryDirectory makes a private directory and
 * points TMPDIR at it, so a scanner started while it lives writes its log there and carries that
 * TMPDIR in its environment, which is how its log is read back and its processes are found.
 * ScannerSession starts a scanner through its coordinator before each test, stops it after, and
 * parses each reply as XML. The log is polled until a line appears, and holds_in_order matches
 * lines as an ordered subsequence.
 */
#include "plugins/scanner/tests/scanner_session.h"

#include "plugins/scanner/coordinator/child_processes.h"

#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace movena::plugins::scanner::testing {

namespace {
// Used by next_reply, and so by scan, as the longest wait for one reply, after which they give
// null.
constexpr auto reply_time_out = std::chrono::seconds(30);
}

juce::File scanner_executable() {
  return juce::File(MOVENA_SCANNER_PATH);
}

namespace {

// mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why the template is a
// mutable std::string passed by data().
juce::File fresh_directory() {
  // mkdtemp: tests run in parallel processes, each must get a directory of its own.
  auto name_template = juce::File::getSpecialLocation(juce::File::tempDirectory)
                           .getChildFile("movena-scanner-test-XXXXXX")
                           .getFullPathName()
                           .toStdString();
  return juce::File(::mkdtemp(name_template.data()));
}

std::optional<juce::String> environment_variable(const char *name) {
  if (const char *value = std::getenv(name))
    return juce::String::fromUTF8(value);
  return std::nullopt;
}

} // namespace

// The old value is read before setenv overwrites it, so that the destructor can restore it.
ScopedEnvironmentVariable::ScopedEnvironmentVariable(const char *name, const juce::String &value)
    : name_(name),
      previous_(environment_variable(name)) {
  ::setenv(name, value.toRawUTF8(), 1);
}

// A variable that was unset before is unset again rather than left set to an empty string.
ScopedEnvironmentVariable::~ScopedEnvironmentVariable() {
  if (previous_)
    ::setenv(name_, previous_->toRawUTF8(), 1);
  else
    ::unsetenv(name_);
}

// tmpdir_ is built from directory_'s path, so directory_ must be declared before tmpdir_ for it to
// be ready in time.
ScopedTemporaryDirectory::ScopedTemporaryDirectory()
    : directory_(fresh_directory()),
      tmpdir_("TMPDIR", directory_.getFullPathName()) {}

// tmpdir_ is destroyed after this body runs, so TMPDIR is restored only once the directory is
// gone.
ScopedTemporaryDirectory::~ScopedTemporaryDirectory() {
  directory_.deleteRecursively();
}

// Finds processes tied to this directory: any whose environment holds this exact TMPDIR entry,
// plus zombie children of the test process, which are counted too because they are ended but not
// yet reaped.
std::set<pid_t> ScopedTemporaryDirectory::processes_left() const {
  const auto tmpdir = "TMPDIR=" + directory_.getFullPathName();
  std::set<pid_t> left;
  for (const auto process : listed_processes()) {
    const auto status = process_status(process);
    if ((status.state == "Z" && status.parent == ::getpid()) ||
        process_strings(process, "environ").contains(tmpdir))
      left.insert(process);
  }
  return left;
}

// Keeps only the lines after the first "Log started: " banner and drops empty ones, so the tests
// compare the scanner's own lines alone; a file with no banner gives an empty list.
std::vector<juce::String> ScopedTemporaryDirectory::scanner_log() const {
  juce::StringArray lines;
  lines.addLines(directory_.getChildFile("plugin_scanner_subprocess_log.txt").loadFileAsString());

  std::vector<juce::String> scanner_lines;
  bool after_banner = false;
  for (const auto &line : lines) {
    if (after_banner && line.isNotEmpty())
      scanner_lines.push_back(line);
    after_banner = after_banner || line.startsWith("Log started: ");
  }
  return scanner_lines;
}

void ScannerSession::SetUp() {
  ASSERT_TRUE(scanner_executable().existsAsFile()) << scanner_executable().getFullPathName();
  ASSERT_TRUE(coordinator_.start());
}

void ScannerSession::TearDown() {
  coordinator_.stop();
}

std::unique_ptr<juce::XmlElement> ScannerSession::next_reply() {
  const auto reply = coordinator_.wait_for_reply(reply_time_out);
  return reply ? juce::parseXML(reply->toString()) : nullptr;
}

// The send is checked with EXPECT, not ASSERT, so a failed send still waits for a reply and then
// returns null for the caller's check.
std::unique_ptr<juce::XmlElement> ScannerSession::scan(const ScanRequest &request) {
  EXPECT_TRUE(coordinator_.send_request(request));
  return next_reply();
}

::testing::AssertionResult
ScopedTemporaryDirectory::wait_for_log_line(const juce::String &line) const {
  // Re-reads the whole log every 2 ms for up to 20 seconds, and matches only a whole line equal to
  // the one given.
  return test::wait_until(
      [&] {
        const auto log = scanner_log();
        return std::find(log.begin(), log.end(), line) != log.end();
      },
      std::chrono::seconds(20), [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
}

// Takes every child of the reply whatever its tag, in document order, so the tests check tag names
// themselves.
std::vector<const juce::XmlElement *> plugins_of(const juce::XmlElement &reply) {
  std::vector<const juce::XmlElement *> plugins;
  for (const auto *child : reply.getChildIterator())
    plugins.push_back(child);
  return plugins;
}

// Matches expected as an ordered subsequence: lines A, X, B hold A then B, but B, A does not, and
// any lines may fall between matches.
bool holds_in_order(
    const std::vector<juce::String> &lines, const std::vector<juce::String> &expected) {
  auto next = expected.begin();
  for (const auto &line : lines)
    if (next != expected.end() && line == *next)
      ++next;
  return next == expected.end();
}

} // namespace movena::plugins::scanner::testing
