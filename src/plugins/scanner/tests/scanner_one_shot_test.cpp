// The scanner started by hand: one scan from two arguments, its outcome only logged.

#include "plugins/scanner/tests/scanner_session.h"

namespace movena::plugins::scanner::testing {
namespace {

// The five lines every run's log begins with, in this order, before the lines that depend on the
// arguments.
const std::vector<juce::String> format_lines{
    "Adding default formats", "Found format: VST3", "Found format: LADSPA", "Found format: LV2",
    "Found format: CLAP"};

// Takes the first list by value, so the shared format_lines is left unchanged.
std::vector<juce::String>
concat(std::vector<juce::String> lines, const std::vector<juce::String> &more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

struct OneShotRow {
  const char *label;
  // Passed after the executable path: format name, then identifier; any further argument is
  // ignored.
  juce::StringArray arguments;
  std::vector<juce::String> lines_after_formats;
};

void PrintTo(const OneShotRow &row, std::ostream *out) {
  *out << row.label;
}

class OneShotRun : public ::testing::TestWithParam<OneShotRow> {};

TEST_P(OneShotRun, ExitsWithStatusZeroAfterLoggingItsLines) {
  const auto &row = GetParam();
  // Its TMPDIR makes the scanner write its log into this directory, where it is read back below.
  const ScopedTemporaryDirectory temporary;

  juce::StringArray command{scanner_executable().getFullPathName()};
  command.addArray(row.arguments);
  juce::ChildProcess process;
  // Stream flags of 0 ask JUCE to capture none of the child's output; only the log and the exit
  // code are checked.
  ASSERT_TRUE(process.start(command, 0));
  // Waits at most 20 seconds; the ASSERT stops the test if the process has not finished by then.
  ASSERT_TRUE(process.waitForProcessToFinish(20000));
  EXPECT_EQ(process.getExitCode(), 0u);

  // The whole log must match exactly, not just hold these lines in order.
  EXPECT_EQ(temporary.scanner_log(), concat(format_lines, row.lines_after_formats));
}

// Fewer than two arguments fail to initialise yet still exit with 0; an unknown format logs that
// it found 0 plugins and sends no XML.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OneShotRun,
    ::testing::Values(
        OneShotRow{"NoArguments", {}, {"Failed to initialize (cmd line: )", "Shutting down"}},
        OneShotRow{
            "OneArgument", {"CLAP"}, {"Failed to initialize (cmd line: CLAP)", "Shutting down"}},
        OneShotRow{
            "ValidFile",
            {"CLAP", "/usr/lib/clap/ZamComp.clap", "ignored"},
            {"Attempting to scan: CLAP | /usr/lib/clap/ZamComp.clap", "Message received",
             "Scanning CLAP identifier: /usr/lib/clap/ZamComp.clap",
             "DEBUG: Attempting to find all types for identifier: /usr/lib/clap/ZamComp.clap",
             "Found 1 plugins in identifier: /usr/lib/clap/ZamComp.clap",
             "Sending XML to coordinator...", "Shutting down"}},
        OneShotRow{
            "UnknownFormat",
            {"VST", "/usr/lib/vst3/ZamComp.vst3"},
            {"Attempting to scan: VST | /usr/lib/vst3/ZamComp.vst3", "Message received",
             "Scanning VST identifier: /usr/lib/vst3/ZamComp.vst3",
             "Found 0 plugins in identifier: /usr/lib/vst3/ZamComp.vst3", "Shutting down"}}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace movena::plugins::scanner::testing
