// movena-scan as a user runs it: each command-line mistake gets its own message and status 2 at
// once, a missing plug-in file is reported at once instead of after the time-out, a relative path
// names the file it names from the working directory, and a request without a reply is reported
// with what the scanner's log says of it, leaving no scanner behind.

#include "plugins/scanner/tests/scanner_session.h"

#include <gtest/gtest.h>

#include <chrono>

namespace movena::plugins::scanner::testing {
namespace {

using namespace std::chrono_literals;

// One command line and what the client must answer: its exit status, the start of a standard-error
// line, a standard-output text, the directory to run in, and how long the whole run may take.
struct ClientRow {
  const char *label;
  juce::StringArray arguments;
  int exit_code;
  juce::String message;     // the start of a line of standard error; empty: none expected
  juce::String output = {}; // a text of standard output
  juce::String working_directory = {}; // empty: the test's own
  // Short enough that a command-line mistake or a missing file must be reported at once, not after
  // a scan's time-out.
  std::chrono::seconds within = 9s;
};

// Lets gtest print the row's label instead of its bytes when a case fails.
void PrintTo(const ClientRow &row, std::ostream *out) {
  *out << row.label;
}

struct ClientRun {
  // Stays -1 when the process cannot start or does not finish within 60 s.
  int exit_code = -1;
  juce::String output;
  juce::StringArray error_lines;
};

// Runs movena-scan in the directory, standard error going to a file of the temporary directory.
ClientRun run_client(const ClientRow &row, const ScopedTemporaryDirectory &temporary) {
  const auto errors = temporary.directory().getChildFile("errors.txt");
  const auto directory = row.working_directory.isEmpty()
                             ? juce::File::getCurrentWorkingDirectory().getFullPathName()
                             : row.working_directory;
  // The shell receives "sh" as $0, the directory as $1 and the error file as $2. After shift 2,
  // "$@" holds the client path and its arguments. exec replaces the shell with the client, so the
  // exit status is the client's own.
  juce::StringArray command{
      "/bin/sh",
      "-c",
      "cd \"$1\" && errors=$2 && shift 2 && exec \"$@\" 2>\"$errors\"",
      "sh",
      directory,
      errors.getFullPathName(),
      MOVENA_SCAN_CLIENT_PATH};
  command.addArray(row.arguments);

  ClientRun run;
  juce::ChildProcess process;
  if (!process.start(command, juce::ChildProcess::wantStdOut))
    return run;
  run.output = process.readAllProcessOutput();
  if (!process.waitForProcessToFinish(60000))
    return run;
  run.exit_code = (int)process.getExitCode();
  // Standard error is never read through a pipe; it is loaded from the file after the process has
  // finished.
  run.error_lines.addLines(errors.loadFileAsString());
  return run;
}

class ScanClient : public ::testing::TestWithParam<ClientRow> {
protected:
  ScopedTemporaryDirectory temporary_;
};

TEST_P(ScanClient, AnswersWithItsMessageAndExitStatus) {
  const auto &row = GetParam();
  const auto started = std::chrono::steady_clock::now();
  const auto run = run_client(row, temporary_);
  // Covers all of run_client, including any scanner work, measured against the row's limit.
  EXPECT_LT(std::chrono::steady_clock::now() - started, row.within);

  EXPECT_EQ(run.exit_code, row.exit_code);
  if (row.message.isNotEmpty()) {
    EXPECT_TRUE(std::any_of(run.error_lines.begin(), run.error_lines.end(), [&](const auto &line) {
      return line.startsWith(row.message);
    })) << run.error_lines.joinIntoString("\n");
  }
  // Every standard-error line must be empty or take one of the client's forms: its own prefix, the
  // usage line, or an indented continuation.
  for (const auto &line : run.error_lines)
    EXPECT_TRUE(
        line.isEmpty() || line.startsWith("movena-scan: ") || line.startsWith("usage: ") ||
        line.startsWith("  "))
        << line;
  // Rows without an output text pass here, since every text contains the empty text.
  EXPECT_TRUE(run.output.contains(row.output)) << run.output;
  // Expects an empty set from processes_left, matching the rule that the client leaves no scanner
  // behind.
  EXPECT_EQ(temporary_.processes_left(), std::set<pid_t>{});
}

const juce::String usage =
    "usage: movena-scan [--scanner PATH] [--timeout SECONDS] FORMAT FILE [FORMAT FILE ...]";

// Only the start of a usage line, because rows match standard-error lines with startsWith.
const juce::String format_line =
    "  FORMAT is VST3, LV2, LADSPA or CLAP, in capitals; FILE is the plug-in "
    "file or bundle, or";

// Three rows share the same --verbose command line, each checking a different standard-error line,
// because a row holds one expected message. -h is honoured after --timeout 3 even though the pair
// that follows is incomplete, and help goes to standard output with status 0. A missing file gives
// status 1, not the status 2 of a command-line mistake.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, ScanClient,
    ::testing::Values(
        ClientRow{"NoArguments", {}, 2, "movena-scan: no FORMAT FILE pair given"},
        ClientRow{"UsageFollowsTheMessage", {"--verbose", "CLAP", "x.clap"}, 2, usage},
        ClientRow{"UsageNamesTheFormats", {"--verbose", "CLAP", "x.clap"}, 2, format_line},
        ClientRow{
            "UnknownOption",
            {"--verbose", "CLAP", "x.clap"},
            2,
            "movena-scan: unknown option --verbose"},
        ClientRow{
            "UnknownShortOption", {"-v", "CLAP", "x.clap"}, 2, "movena-scan: unknown option -v"},
        ClientRow{"Help", {"--help"}, 0, {}, usage},
        ClientRow{"ShortHelpAfterAnOption", {"--timeout", "3", "-h", "CLAP"}, 0, {}, format_line},
        ClientRow{"MissingValue", {"--timeout"}, 2, "movena-scan: --timeout needs a value"},
        ClientRow{
            "OddNumberOfWords",
            {"CLAP", "/usr/lib/clap/ZamComp.clap", "VST3"},
            2,
            "movena-scan: FORMAT FILE words come in pairs, but 3 words "
            "follow the options"},
        ClientRow{
            "TimeOutNotANumber",
            {"--timeout", "soon", "CLAP", "x.clap"},
            2,
            "movena-scan: the time-out must be a positive number of "
            "seconds, not \"soon\""},
        ClientRow{
            "TimeOutNotPositive",
            {"--timeout", "0", "CLAP", "x.clap"},
            2,
            "movena-scan: the time-out must be a positive number of "
            "seconds, not \"0\""},
        ClientRow{
            "LowerCaseFormat",
            {"clap", "/usr/lib/clap/ZamComp.clap"},
            2,
            "movena-scan: unknown format \"clap\": format names are "
            "written in capitals, \"CLAP\""},
        ClientRow{
            "UnknownFormatAfterAValidPair",
            {"CLAP", "/nonexistent.clap", "VST", "/usr/lib/vst3/ZamComp.vst3"},
            2,
            "movena-scan: unknown format \"VST\""},
        ClientRow{
            "MissingScanner",
            {"--scanner", "/nonexistent/scanner", "CLAP", "x.clap"},
            2,
            "movena-scan: the scanner /nonexistent/scanner does not exist"},
        ClientRow{
            "MissingFile",
            {"CLAP", "/nonexistent.clap"},
            1,
            "movena-scan: no such file for CLAP /nonexistent.clap"},
        ClientRow{
            "MissingBundle",
            {"VST3", "/nonexistent.vst3", "LADSPA", "/nonexistent.so"},
            1,
            "movena-scan: no such file for LADSPA /nonexistent.so"}),
    [](const auto &info) { return std::string(info.param.label); });

// A CLAP file whose reply is checked only for naming its full path.
const juce::File three_plugins{MOVENA_THREE_PLUGIN_CLAP};
const juce::File hangs_in_init =
    juce::File(MOVENA_SCANNER_FIXTURE_DIR).getChildFile("hangs_in_init.clap");
// A text file with a .clap name, which the scanner's log reports as holding no plug-in.
const juce::String text_file_named_clap = MOVENA_SCANNER_SOURCE_FIXTURE_DIR "/x.clap";

// The relative-path rows run in the plug-in's folder, and the reply must name the full path, so
// the client resolved the path from the working directory. The refused row passes a tab in an LV2
// URI: the client's message shows it raw, then quotes the scanner's refusal with it escaped. The
// last row gives the first request a 1 s time-out while its scan has not ended, and still expects
// the next request to be answered.
INSTANTIATE_TEST_SUITE_P(
    Scans, ScanClient,
    ::testing::Values(
        ClientRow{
            "RelativePathFromThePluginsFolder",
            {"CLAP", three_plugins.getFileName()},
            0,
            {},
            "file=\"" + three_plugins.getFullPathName() + "\"",
            three_plugins.getParentDirectory().getFullPathName(),
            20s},
        ClientRow{
            "RelativePathThroughTheParentFolder",
            {"CLAP", "../" + three_plugins.getParentDirectory().getFileName() + "/" +
                         three_plugins.getFileName()},
            0,
            {},
            "file=\"" + three_plugins.getFullPathName() + "\"",
            three_plugins.getParentDirectory().getFullPathName(),
            20s},
        ClientRow{
            "RefusedRequestGivesTheScannersReason",
            {"--timeout", "1", "LV2", "urn:x\ty"},
            1,
            "movena-scan: no reply for LV2 urn:x\ty within 1 s: the "
            "scanner refused it: control "
            "character in the identifier: urn:x\\x09y",
            {},
            {},
            20s},
        ClientRow{
            "NothingFound",
            {"--timeout", "1", "CLAP", text_file_named_clap},
            1,
            "movena-scan: no reply for CLAP " + text_file_named_clap +
                " within 1 s: the scanner found no plug-in in it",
            {},
            {},
            20s},
        ClientRow{
            "HangingPluginIsLeftAndTheNextRequestAnswered",
            {"--timeout", "1", "CLAP", hangs_in_init.getFullPathName(), "CLAP",
             three_plugins.getFullPathName()},
            1,
            "movena-scan: no reply for CLAP " + hangs_in_init.getFullPathName() +
                " within 1 s: its scan began and had not ended",
            "file=\"" + three_plugins.getFullPathName() + "\"",
            {},
            30s}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace movena::plugins::scanner::testing
