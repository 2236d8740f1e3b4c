// movena-scan as a user runs it: each command-line mistake gets its own message and status 2, and
// a missing plug-in file is reported at once instead of after the time-out.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

struct ClientRow {
  const char *label;
  juce::StringArray arguments;
  int exit_code;
  const char *message; // a line the client writes on standard error
};

void PrintTo(const ClientRow &row, std::ostream *out) {
  *out << row.label;
}

class ScanClient : public ::testing::TestWithParam<ClientRow> {};

TEST_P(ScanClient, SaysWhatWentWrongAtOnce) {
  const auto &row = GetParam();
  juce::StringArray command{MOVENA_SCAN_CLIENT_PATH};
  command.addArray(row.arguments);
  juce::ChildProcess process;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(process.start(command, juce::ChildProcess::wantStdErr));
  const auto errors = process.readAllProcessOutput();
  // At once: before the client's 10-second time-out, with room for a slow sanitizer build.
  ASSERT_TRUE(process.waitForProcessToFinish(9000));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(9));
  EXPECT_EQ(process.getExitCode(), juce::uint32(row.exit_code));
  juce::StringArray lines;
  lines.addLines(errors);
  EXPECT_TRUE(lines.contains(row.message)) << errors;
}

const char *usage =
    "usage: movena-scan [--scanner PATH] [--timeout SECONDS] FORMAT FILE [FORMAT FILE ...]";

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ScanClient,
    ::testing::Values(
        ClientRow{"NoArguments", {}, 2, "movena-scan: no FORMAT FILE pair given"},
        ClientRow{"UsageFollowsTheMessage", {"--verbose", "CLAP", "x.clap"}, 2, usage},
        ClientRow{
            "UnknownOption",
            {"--verbose", "CLAP", "x.clap"},
            2,
            "movena-scan: unknown option --verbose"},
        ClientRow{"MissingValue", {"--timeout"}, 2, "movena-scan: --timeout needs a value"},
        ClientRow{
            "OddNumberOfWords",
            {"CLAP", "/usr/lib/clap/ZamComp.clap", "VST3"},
            2,
            "movena-scan: FORMAT FILE words come in pairs, but 3 words follow the options"},
        ClientRow{
            "TimeOutNotANumber",
            {"--timeout", "soon", "CLAP", "x.clap"},
            2,
            "movena-scan: the time-out must be a positive number of seconds, not \"soon\""},
        ClientRow{
            "TimeOutNotPositive",
            {"--timeout", "0", "CLAP", "x.clap"},
            2,
            "movena-scan: the time-out must be a positive number of seconds, not \"0\""},
        ClientRow{
            "MissingFile",
            {"CLAP", "/nonexistent.clap"},
            1,
            "No such file for CLAP /nonexistent.clap"},
        ClientRow{
            "MissingBundle",
            {"VST3", "/nonexistent.vst3", "LADSPA", "/nonexistent.so"},
            1,
            "No such file for LADSPA /nonexistent.so"}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
