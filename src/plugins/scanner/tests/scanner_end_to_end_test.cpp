// The scanner binary against real installed plug-ins, through the child-worker connection.

#include "plugins/scanner/tests/scanner_session.h"

#include "utils/sanitizer_build.h"

namespace movena::plugins::scanner::testing {
namespace {

using namespace std::chrono_literals;

// A string_view built from a literal with an explicit length keeps its embedded zero bytes, as in
// {"CLAP\0", 5}; one built from a plain pointer ends at the first zero byte.
juce::MemoryBlock bytes(std::string_view text) {
  return {text.data(), text.size()};
}

// Gives an absolute path, because the scanner ignores a relative identifier (see the RelativePath
// row).
juce::String fixture(const char *name) {
  return juce::File(MOVENA_SCANNER_FIXTURE_DIR).getChildFile(name).getFullPathName();
}

// A LADSPA file known to give two plugin elements; sent after another request, its reply proves
// that the scanner still serves and, since replies keep their order, whether a reply came before
// it.
const ScanRequest sentinel{"LADSPA", "/usr/lib/ladspa/amp.so"};

// A path of `length` bytes that names nothing, and how the log shows it.
juce::String long_path(std::size_t length) {
  // The leading "/" counts toward the length, so length 5 gives "/aaaa"; length must be at least
  // 1.
  return "/" + juce::String::repeatedString("a", (int)length - 1);
}
// The long identifier is logged as its first logged_prefix_bytes bytes followed by its full length
// in bytes, so both long rows expect the same prefix whatever the identifier's size.
juce::String logged_long_path(std::size_t length) {
  return long_path(logged_prefix_bytes) + "... (" + juce::String((int)length) + " bytes)";
}

// The ASSERTs return only from this helper, and the caller's test still fails and keeps running;
// only the first element's file is checked, against the sentinel's path.
void expect_sentinel_reply(const juce::XmlElement *reply) {
  ASSERT_NE(reply, nullptr);
  const auto plugins = plugins_of(*reply);
  ASSERT_EQ(plugins.size(), 2u);
  EXPECT_EQ(plugins[0]->getStringAttribute("file"), sentinel.identifier);
}

// ---------------------------------------------------------------------------------------------
// Requests that find plug-ins: one reply each, checked by parsing its XML.

struct FoundRow {
  // Becomes the test's name through the suite's name generator and is what PrintTo prints.
  const char *label;
  ScanRequest request;
  // The expected plugin names in the order the reply lists them; its size is also the expected
  // count of elements.
  std::vector<juce::String> names;
  // Expected on every plugin element of the reply.
  juce::String manufacturer;
};

// gtest uses this to print a parameter by its label instead of dumping its bytes.
void PrintTo(const FoundRow &row, std::ostream *out) {
  *out << row.label;
}

// Each instance gets a freshly started scanner from ScannerSession's SetUp, so rows do not share a
// process.
class ScannerFinds : public ScannerSession, public ::testing::WithParamInterface<FoundRow> {};

TEST_P(ScannerFinds, RepliesWithOnePluginElementPerPluginInTheFile) {
  const auto &row = GetParam();
  const auto reply = scan(row.request);
  ASSERT_NE(reply, nullptr) << "no reply";
  EXPECT_EQ(reply->getTagName(), "LIST");

  const auto plugins = plugins_of(*reply);
  // Asserted rather than expected so the loop below never indexes names past its end.
  ASSERT_EQ(plugins.size(), row.names.size());
  for (std::size_t i = 0; i < plugins.size(); ++i) {
    // Names the plugin in any failure below, since one row can expect several.
    SCOPED_TRACE(row.names[i]);
    EXPECT_EQ(plugins[i]->getTagName(), "PLUGIN");
    EXPECT_EQ(plugins[i]->getStringAttribute("name"), row.names[i]);
    EXPECT_EQ(plugins[i]->getStringAttribute("format"), row.request.format_name);
    EXPECT_EQ(plugins[i]->getStringAttribute("manufacturer"), row.manufacturer);
    EXPECT_EQ(plugins[i]->getStringAttribute("file"), row.request.identifier);
    EXPECT_TRUE(plugins[i]->hasAttribute("uniqueId"));
    // A plugin element must report at least one output.
    EXPECT_GE(plugins[i]->getIntAttribute("numOutputs"), 1);
  }
}

// The stack-synth row exists only in builds that define its bundle path; labels must be unique and
// usable as test names.
INSTANTIATE_TEST_SUITE_P(
    RealPlugins, ScannerFinds,
    ::testing::Values(
        FoundRow{"Clap", {"CLAP", "/usr/lib/clap/ZamComp.clap"}, {"ZamComp"}, "Damien Zammit"},
        FoundRow{
            "ClapWithThreePlugins",
            {"CLAP", MOVENA_THREE_PLUGIN_CLAP},
            {"Fixture Synth", "Fixture Effect", "Fixture Featureless"},
            "Movena Fixtures"},
#ifdef MOVENA_STACK_SYNTH_BUNDLE
        FoundRow{"OurStackSynth", {"VST3", MOVENA_STACK_SYNTH_BUNDLE}, {"Stack Synth"}, "Movena"},
#endif
        FoundRow{"Vst3", {"VST3", "/usr/lib/vst3/ZamComp.vst3"}, {"ZamComp"}, "Damien Zammit"},
        FoundRow{"Lv2Uri", {"LV2", "urn:zamaudio:ZamComp"}, {"ZamComp"}, "Damien Zammit"},
        FoundRow{
            "LadspaOnePlugin",
            {"LADSPA", "/usr/lib/ladspa/ZamComp-ladspa.so"},
            {"ZamComp"},
            "Damien Zammit"},
        FoundRow{
            "LadspaTwoPlugins",
            sentinel,
            {"Mono Amplifier", "Stereo Amplifier"},
            "Richard Furse (LADSPA example plugins)"}),
    [](const auto &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------
// Requests that get no reply. Replies keep their order, so the sentinel's reply coming next proves
// that none came for the request before it.

struct SilentRow {
  const char *label;
  juce::MemoryBlock block;
  juce::String log_line; // empty: the request leaves no line at all
};

void PrintTo(const SilentRow &row, std::ostream *out) {
  *out << row.label;
}

// Each instance runs against its own fresh scanner, so the log counts below see only this test's
// messages.
class ScannerIgnores : public ScannerSession, public ::testing::WithParamInterface<SilentRow> {};

TEST_P(ScannerIgnores, SendsNoReplyAndKeepsServing) {
  const auto &row = GetParam();
  // The row's bytes go out unchanged, so malformed requests reach the scanner as written.
  ASSERT_TRUE(coordinator_.send_block(row.block));
  ASSERT_TRUE(coordinator_.send_request(sentinel));
  expect_sentinel_reply(next_reply().get());

  const auto log = temporary_.scanner_log();
  // Counts whole "Message received" lines: an empty block should add none, so only the sentinel's
  // is seen, while any other block adds one more, for two.
  const auto received = std::count(log.begin(), log.end(), juce::String("Message received"));
  if (row.log_line.isEmpty()) {
    EXPECT_EQ(received, 1) << "the ignored block was logged";
    return;
  }
  EXPECT_EQ(received, 2);
  // The row's line must come after a "Message received", which ties it to the row's own request.
  EXPECT_TRUE(holds_in_order(log, {"Message received", row.log_line})) << row.log_line;
  // No line may begin with "Forged": the line break in the LineBreakInIdentifier row must not
  // start a log line of its own.
  EXPECT_EQ(
      std::count_if(
          log.begin(), log.end(), [](const auto &line) { return line.startsWith("Forged"); }),
      0);
}

// The first five rows are well-formed requests that find nothing, and the rest are malformed
// blocks; explicit lengths keep zero bytes that a plain literal would end at.
INSTANTIATE_TEST_SUITE_P(
    BadOrEmptyRequests, ScannerIgnores,
    ::testing::Values(
        SilentRow{
            "Lv2BundlePath", make_scan_request_block({"LV2", "/usr/lib/lv2/ZamComp.lv2"}),
            "Found 0 plugins in identifier: /usr/lib/lv2/ZamComp.lv2"},
        SilentRow{
            "LowerCaseClap", make_scan_request_block({"clap", "/usr/lib/clap/ZamComp.clap"}),
            "Found 0 plugins in identifier: /usr/lib/clap/ZamComp.clap"},
        SilentRow{
            "UnknownFormatVst", make_scan_request_block({"VST", "/usr/lib/vst3/ZamComp.vst3"}),
            "Found 0 plugins in identifier: /usr/lib/vst3/ZamComp.vst3"},
        SilentRow{
            "SharedObjectForClap", make_scan_request_block({"CLAP", "/usr/lib/ladspa/amp.so"}),
            "Found 0 plugins in identifier: /usr/lib/ladspa/amp.so"},
        SilentRow{
            "TextFileNamedClap",
            make_scan_request_block({"CLAP", MOVENA_SCANNER_SOURCE_FIXTURE_DIR "/x.clap"}),
            "Found 0 plugins in identifier: " MOVENA_SCANNER_SOURCE_FIXTURE_DIR "/x.clap"},
        SilentRow{"OnlyTheFormatName", bytes({"CLAP\0", 5}), "Ignoring request: empty identifier"},
        SilentRow{"EmptyBlock", {}, {}},
        SilentRow{
            "NoZeroByte", bytes("CLAP/usr/lib/clap/ZamComp.clap"),
            "Ignoring request: no zero byte after the format name"},
        SilentRow{
            "InvalidUtf8", bytes({"VST3\0/usr/lib/vst3/\xff.vst3\0", 25}),
            "Ignoring request: the identifier is not valid UTF-8: /usr/lib/vst3/\\xff.vst3"},
        SilentRow{
            "RelativePath", make_scan_request_block({"VST3", "ZamComp.vst3"}),
            "Ignoring request: not an absolute path: ZamComp.vst3"},
        SilentRow{
            "LineBreakInIdentifier", make_scan_request_block({"VST3", "/x.vst3\r\nForged line"}),
            "Ignoring request: control character in the identifier: /x.vst3\\r\\nForged line"},
        SilentRow{
            "LongestIdentifierLoggedAsItsPrefix",
            make_scan_request_block({"VST3", long_path(longest_identifier_bytes)}),
            "Found 0 plugins in identifier: " + logged_long_path(longest_identifier_bytes)},
        SilentRow{
            "IdentifierLongerThanAnyPath",
            make_scan_request_block({"VST3", long_path(longest_identifier_bytes + 1)}),
            "Ignoring request: the identifier is longer than 65536 bytes: " +
                logged_long_path(longest_identifier_bytes + 1)}),
    [](const auto &info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------------

TEST_F(ScannerSession, AnswersRequestsSentBackToBackInTheirOrderWithTheLogLinesOfEach) {
  // All three are sent before any reply is read, so the scanner holds them queued together.
  const std::vector<ScanRequest> requests{
      {"CLAP", "/usr/lib/clap/ZamComp.clap"},
      {"CLAP", "/usr/lib/clap/ZamGate.clap"},
      {"CLAP", "/usr/lib/clap/ZamDelay.clap"}};
  for (const auto &request : requests)
    ASSERT_TRUE(coordinator_.send_request(request));

  // Replies are read in sending order and each is matched to its request by its file attribute.
  for (const auto &request : requests) {
    const auto reply = next_reply();
    ASSERT_NE(reply, nullptr) << request.identifier;
    ASSERT_EQ(plugins_of(*reply).size(), 1u);
    EXPECT_EQ(plugins_of(*reply)[0]->getStringAttribute("file"), request.identifier);
  }

  const auto log = temporary_.scanner_log();
  for (const auto &request : requests) {
    SCOPED_TRACE(request.identifier);
    // Gathers, for one request, every log line that ends with its identifier, which picks out that
    // request's lines from the three interleaved ones.
    std::vector<juce::String> lines_of_request;
    std::copy_if(
        log.begin(), log.end(), std::back_inserter(lines_of_request),
        [&](const auto &line) { return line.endsWith(request.identifier); });

    // Each identifier is expected to be scanned twice: a first pass that finds 0 plugins, then a
    // second with the DEBUG line that finds 1.
    const auto scanning = "Scanning " + request.format_name + " identifier: " + request.identifier;
    EXPECT_EQ(
        lines_of_request,
        (std::vector<juce::String>{
            scanning, "Found 0 plugins in identifier: " + request.identifier, scanning,
            "DEBUG: Attempting to find all types for identifier: " + request.identifier,
            "Found 1 plugins in identifier: " + request.identifier}));
  }
  // Exactly three messages and three replies, so the two passes per request give one reply each,
  // not two.
  EXPECT_EQ(std::count(log.begin(), log.end(), juce::String("Message received")), 3);
  EXPECT_EQ(std::count(log.begin(), log.end(), juce::String("Sending XML to coordinator...")), 3);
}

// The scan outlasts JUCE's connection time-out: the connection thread keeps reading meanwhile.
TEST_F(ScannerSession, KeepsItsConnectionAndLaterRequestsThroughAScanLongerThanTheTimeOut) {
  // A fixture whose scan takes longer than the connection time-out.
  const ScanRequest slow{"CLAP", fixture("slow_init.clap")};
  ASSERT_TRUE(coordinator_.send_request(slow));
  // Waiting for the DEBUG line makes sure the scan is under way before the sentinel is sent.
  ASSERT_TRUE(temporary_.wait_for_log_line(
      "DEBUG: Attempting to find all types for identifier: " + slow.identifier));
  ASSERT_TRUE(coordinator_.send_request(sentinel)); // arrives during the scan

  // The slow reply must come first and the sentinel's second, since replies keep their order.
  const auto slow_reply = next_reply();
  ASSERT_NE(slow_reply, nullptr);
  ASSERT_EQ(plugins_of(*slow_reply).size(), 1u);
  EXPECT_EQ(plugins_of(*slow_reply)[0]->getStringAttribute("name"), "Fixture Slow Init");
  expect_sentinel_reply(next_reply().get());

  // Still connected and serving once the long scan is over.
  expect_sentinel_reply(scan(sentinel).get());
  // A zero wait checks the current state without blocking: the connection must not have been lost.
  EXPECT_FALSE(coordinator_.wait_for_connection_lost(0ms));
  const auto log = temporary_.scanner_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), juce::String("Connection lost - exiting")), 0);
}

TEST_F(ScannerSession, APluginThatCrashesEndsOnlyTheScannerAndANewOneServesTheNextRequest) {
  ASSERT_TRUE(coordinator_.send_request({"CLAP", fixture("crashes_in_init.clap")}));
  // The crash ends the scanner, which the coordinator sees as a lost connection within 20 seconds.
  ASSERT_TRUE(coordinator_.wait_for_connection_lost(20s));
  // A request to the lost scanner must fail to send.
  EXPECT_FALSE(coordinator_.send_request(sentinel));

  // The same coordinator starts a new scanner, which must serve the sentinel.
  ASSERT_TRUE(coordinator_.start());
  expect_sentinel_reply(scan(sentinel).get());

  // Under the sanitizers the crash is reported, and that report is the one this test expects.
  for (const auto &report : temporary_.take_sanitizer_reports())
    EXPECT_TRUE(
        utils::sanitizer_build && report.contains("SEGV") && report.contains("init_crashes"))
        << report;
}

// Under the sanitizers a fault in the scanner reaches the test as a report, not only as a lost
// connection; a report that no test takes fails the test that started the scanner.
TEST_F(ScannerSession, ASanitizerReportOfTheScannerReachesTheTest) {
  // Only a sanitizer build produces the report, so other builds skip.
  if (!utils::sanitizer_build)
    GTEST_SKIP() << "only a sanitizer build reports the fault";
  ASSERT_TRUE(coordinator_.send_request({"CLAP", fixture("reads_freed_memory.clap")}));
  ASSERT_TRUE(coordinator_.wait_for_connection_lost(20s));
  coordinator_.stop();

  // Reports are taken here, so that they are not left untaken.
  const auto reports = temporary_.take_sanitizer_reports();
  // Exactly one report: the fault gives one and no other.
  ASSERT_EQ(reports.size(), 1);
  EXPECT_TRUE(reports[0].contains("heap-use-after-free")) << reports[0];
}

TEST_F(ScannerSession, EndsWhenTheCoordinatorClosesAndIsGoneWhenItReturns) {
  // One round trip first, so the scanner is up and serving when it is stopped.
  ASSERT_NE(scan(sentinel), nullptr);
  coordinator_.stop();

  // Once stop returns, no process tied to this directory may be left, not even an unreaped child.
  EXPECT_EQ(temporary_.processes_left(), std::set<pid_t>{});
  EXPECT_TRUE(holds_in_order(
      temporary_.scanner_log(), {"Initialized", "Connection lost - exiting", "Shutting down"}));
}

// ---------------------------------------------------------------------------------------------
// A scanner stuck in a plug-in is ended by the coordinator that gives up on it.

struct GiveUpRow {
  const char *label;
  // Acts on the optional itself so a row can destroy the coordinator by resetting it.
  void (*give_up)(std::optional<ScannerCoordinator> &coordinator);
  // How many processes tied to the directory must be left after giving up.
  std::size_t scanners_left;
};

void PrintTo(const GiveUpRow &row, std::ostream *out) {
  *out << row.label;
}

// Unlike ScannerSession, the test owns its coordinator, so destroying it can be one of the ways of
// giving up.
class StuckScanner : public ::testing::TestWithParam<GiveUpRow> {
protected:
  const juce::ScopedJuceInitialiser_GUI juce_;
  // Its TMPDIR marks the scanners started here, which processes_left uses to find them.
  ScopedTemporaryDirectory temporary_;
};

TEST_P(StuckScanner, IsEndedByTheCoordinatorThatGivesUpOnIt) {
  const auto &row = GetParam();
  std::optional<ScannerCoordinator> coordinator{std::in_place, scanner_executable()};
  ASSERT_TRUE(coordinator->start());
  // The one scanner now running, whose pid is checked for below.
  const auto stuck = temporary_.processes_left();
  ASSERT_EQ(stuck.size(), 1u);

  // A fixture whose scan never ends, leaving the scanner stuck.
  const ScanRequest hanging{"CLAP", fixture("hangs_in_init.clap")};
  ASSERT_TRUE(coordinator->send_request(hanging));
  ASSERT_TRUE(temporary_.wait_for_log_line(
      "DEBUG: Attempting to find all types for identifier: " + hanging.identifier));
  // A short wait shows only that no reply has come yet, with the scan already under way.
  EXPECT_FALSE(coordinator->wait_for_reply(100ms));

  row.give_up(coordinator);
  const auto left = temporary_.processes_left();
  // In every row the stuck process must be gone, including when a new scanner replaces it.
  EXPECT_FALSE(left.contains(*stuck.begin()));
  ASSERT_EQ(left.size(), row.scanners_left);
  // Only the StartedAgain row has a scanner left, and it must serve the sentinel.
  if (row.scanners_left > 0) {
    ASSERT_TRUE(coordinator->send_request(sentinel));
    const auto reply = coordinator->wait_for_reply(30s);
    ASSERT_TRUE(reply);
    expect_sentinel_reply(juce::parseXML(reply->toString()).get());
  }
}

// A stop and a reset both leave no scanner; starting again leaves only the new one. The ASSERT in
// the third lambda returns only from the lambda.
INSTANTIATE_TEST_SUITE_P(
    GivingUp, StuckScanner,
    ::testing::Values(
        GiveUpRow{"Stopped", [](auto &coordinator) { coordinator->stop(); }, 0},
        GiveUpRow{"Destroyed", [](auto &coordinator) { coordinator.reset(); }, 0},
        GiveUpRow{"StartedAgain", [](auto &coordinator) { ASSERT_TRUE(coordinator->start()); }, 1}),
    [](const auto &info) { return std::string(info.param.label); });

} // namespace
} // namespace movena::plugins::scanner::testing
