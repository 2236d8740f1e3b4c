// The scan manager over JUCE's real formats and our CLAP format, with installed plug-ins.
#include "plugins/CLAPPluginFormat.h"
#include "plugins/plugin_scan_manager.h"

#include "clap_fixtures.h"
#include "support/capturing_logger.h"
#include "support/event_pump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace movena::plugins {
namespace {

namespace fs = std::filesystem;

/// How the main thread serves the scan while it waits for it.
enum class MainLoop : std::uint8_t {
  /// The test's pump of Qt events and JUCE messages.
  Pump,
  /// Qt's own event loop, with JUCE's messages dispatched from a Qt timer as the workstation does.
  QtEventLoop,
};

// A copy of what one scan left in the known list, together with every message logged during it.
struct ScanResult {
  juce::Array<juce::PluginDescription> types;
  juce::StringArray blacklist;
  std::vector<std::string> messages;
};

class RealFormatScan : public ::testing::Test {
protected:
  // The format manager takes ownership of the raw format pointer passed in.
  ScanResult scan(
      juce::AudioPluginFormat *format, std::vector<fs::path> directories,
      MainLoop loop = MainLoop::Pump) {
    auto formats = std::make_shared<juce::AudioPluginFormatManager>();
    formats->addFormat(format);
    return scan_with(std::move(formats), std::move(directories), loop);
  }

  // The provider hands every protocol type the same directories; known_ is shared with earlier
  // scans of the same test unless replaced, so a second scan sees the first one's results.
  ScanResult scan_with(
      std::shared_ptr<juce::AudioPluginFormatManager> formats, std::vector<fs::path> directories,
      MainLoop loop = MainLoop::Pump) {
    // Clearing first keeps only this scan's messages in the result.
    logger_->clear();
    PluginScanManager manager(
        known_, [directories](Protocol::ProtocolType) { return directories; }, std::move(formats));
    constexpr auto timeout = std::chrono::seconds{60};
    if (loop == MainLoop::Pump) {
      bool finished = false;
      QObject::connect(&manager, &PluginScanManager::scanningFinished, [&] { finished = true; });
      manager.beginScan();
      // Waits up to 60 seconds, running Qt events and JUCE messages on this thread until
      // scanningFinished has fired.
      EXPECT_TRUE(test::pump_events_until([&] { return finished; }, timeout));
    } else {
      QEventLoop events;
      QObject::connect(&manager, &PluginScanManager::scanningFinished, &events, &QEventLoop::quit);
      // While Qt's loop runs, JUCE's pending main-thread messages are dispatched through this
      // timer every 5 ms.
      QTimer juce_messages;
      QObject::connect(&juce_messages, &QTimer::timeout, &dispatch_pending_main_thread_events);
      juce_messages.start(std::chrono::milliseconds{5});
      // On timeout the loop exits with 1, so exec returns non-zero and the expectation below
      // fails; a finished scan quits it with 0.
      QTimer::singleShot(timeout, &events, [&events] { events.exit(1); });
      manager.beginScan();
      EXPECT_EQ(events.exec(), 0) << "the scan did not finish";
    }
    return {known_->getTypes(), known_->getBlacklistedFiles(), logger_->messages()};
  }

  static fs::path temporary_directory() {
    // mkdtemp replaces the trailing XXXXXX in place and creates the directory, so the string's
    // buffer must be writable, as data() gives since C++17.
    std::string pattern = (fs::temp_directory_path() / "movena-scan-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    return pattern;
  }

  // Counts types, not files: a file holding several plug-ins adds one per type.
  static int count_for(const ScanResult &result, const juce::String &file) {
    int count = 0;
    for (const auto &type : result.types)
      count += type.fileOrIdentifier == file ? 1 : 0;
    return count;
  }

  static long count_starting(const ScanResult &result, const std::string &prefix) {
    long count = 0;
    for (const auto &message : result.messages)
      count += message.starts_with(prefix) ? 1 : 0;
    return count;
  }

  // The JUCE initialiser comes first, so its message manager exists before every scan and is torn
  // down last.
  juce::ScopedJuceInitialiser_GUI juce_;
  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
  // Captures records at Debug level and above, which scan_with returns as messages.
  test::ScopedCapturingLogger logger_{utils::LogLevel::Debug};
  std::shared_ptr<juce::KnownPluginList> known_ = std::make_shared<juce::KnownPluginList>();
};

// JUCE's LADSPA format creates each instance on the message thread and waits for it.
TEST_F(RealFormatScan, LadspaFindsBothTypesOfAFileAndBlacklistsANonLibrary) {
  for (const auto loop : {MainLoop::Pump, MainLoop::QtEventLoop}) {
    SCOPED_TRACE(loop == MainLoop::Pump ? "pump" : "Qt event loop");
    // A fresh list for each pass, so the second pass does not find amp.so already known.
    known_ = std::make_shared<juce::KnownPluginList>();
    const auto directory = temporary_directory();
    fs::copy_file("/usr/lib/ladspa/amp.so", directory / "amp.so");
    juce::File{juce::String{(directory / "bad.so").native()}}.replaceWithText("not a library");

    const auto result = scan(new juce::LADSPAPluginFormat, {directory}, loop);
    // The result is already copied out, so the directory can go before the checks.
    fs::remove_all(directory);
    // The copied amp.so is expected to yield two types under its new path, while bad.so, a text
    // file rather than a library, is blacklisted.
    EXPECT_EQ(count_for(result, juce::String{(directory / "amp.so").native()}), 2);
    EXPECT_TRUE(result.blacklist.contains(juce::String{(directory / "bad.so").native()}));
  }
}

TEST_F(RealFormatScan, ClapFindsTheFixturesAndBlacklistsTheBrokenOnes) {
  // The fixture directory also holds the broken fixtures checked below, so one scan of it covers
  // all of them.
  const auto three = testing::clap_fixture("three_plugins");
  const auto result = scan(
      new CLAPPluginFormat, {fs::path{three.getParentDirectory().getFullPathName().toStdString()}});
  EXPECT_EQ(count_for(result, three.getFullPathName()), 3);
  for (const char *broken : {"empty_factory", "init_fails"})
    EXPECT_TRUE(result.blacklist.contains(testing::clap_fixture(broken).getFullPathName()))
        << broken;
}

TEST_F(RealFormatScan, Vst3ListsEveryZamBundleAndRescansNothingUpToDate) {
  std::vector<juce::String> bundles;
  for (const auto &entry : fs::directory_iterator("/usr/lib/vst3")) {
    if (entry.path().filename().string().starts_with("Zam"))
      bundles.emplace_back(entry.path().native());
  }
  ASSERT_FALSE(bundles.empty());
  // Only bundles named Zam are required; other bundles in the directory may be found as well.
  const auto first = scan(new juce::VST3PluginFormat, {"/usr/lib/vst3"});
  for (const auto &bundle : bundles)
    EXPECT_GE(count_for(first, bundle), 1) << bundle;
  // At least one "Found new plugins" line per Zam bundle, as each is new to the fresh list.
  EXPECT_GE(
      count_starting(first, "Found new plugins for identifier"), static_cast<long>(bundles.size()));

  // The same known list is reused, so nothing up to date is scanned again: no new plugins, no
  // blacklisting and the same number of types.
  const auto second = scan(new juce::VST3PluginFormat, {"/usr/lib/vst3"});
  EXPECT_EQ(count_starting(second, "Found new plugins for identifier"), 0);
  EXPECT_EQ(count_starting(second, "Blacklisting plugin: "), 0);
  EXPECT_EQ(second.types.size(), first.types.size());
}

// JUCE's LV2 format loads its default locations itself: only the probe bundle, outside them,
// shows that the provider's directories reach the format.
TEST_F(RealFormatScan, Lv2FindsTheProvidersBundlesBesideTheInstalledZamPlugins) {
  const auto result = scan(new juce::LV2PluginFormat, {MOVENA_LV2_FIXTURE_DIR});
  int zam = 0;
  for (const auto &type : result.types)
    zam += type.fileOrIdentifier.startsWith("urn:zamaudio:") ? 1 : 0;
  EXPECT_GT(zam, 0);
  ASSERT_EQ(count_for(result, "urn:movena:test:probe"), 1);
  // The ASSERT above guarantees exactly one match, so probe can be dereferenced.
  const auto probe = std::find_if(result.types.begin(), result.types.end(), [](const auto &type) {
    return type.fileOrIdentifier == "urn:movena:test:probe";
  });
  EXPECT_EQ(probe->name, "Movena Probe");
}

#ifdef MOVENA_STACK_SYNTH_MODULE
TEST_F(RealFormatScan, Vst3FindsTheStackSynthBundle) {
  // Three parent_path steps climb from the module file through the architecture folder and
  // Contents to the bundle, whose parent directory is scanned.
  const auto bundle = fs::path{MOVENA_STACK_SYNTH_MODULE}.parent_path().parent_path().parent_path();
  const auto result = scan(new juce::VST3PluginFormat, {bundle.parent_path()});
  ASSERT_EQ(count_for(result, juce::String{bundle.native()}), 1);
  EXPECT_EQ(result.types[0].name, "Stack Synth");
  EXPECT_TRUE(result.types[0].isInstrument);
}
#endif

} // namespace
} // namespace movena::plugins
