/*
 * Tests the CLAP plug-in format. findAllTypesForFile appends one description per factory plug-in,
 * in factory order, after whatever the results already hold. Each kind of load failure becomes a
 * single warning and adds no results. Scanned modules stay mapped, and relative or "~" identifiers
 * are loaded from their normalised absolute path. Other tests cover rescanning by modification
 * time, existence by file, default search locations, search-path listing with repeats, and that
 * instance creation answers "unsupported".
 */
#include "plugins/CLAPPluginFormat.h"

#include "clap_fixtures.h"
#include "plugins/clap_plugin_id_hash.h"
#include "scoped_environment.h"
#include "support/capturing_logger.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <QLibrary>

#include <algorithm>

#include <dlfcn.h>

namespace movena::plugins {
namespace {

using testing::clap_fixture;

// Stands for a result already in the list before a scan. Every scan must append after it and leave
// it as it was.
juce::PluginDescription placeholder_description() {
  juce::PluginDescription description;
  description.name = "already listed";
  return description;
}

class ClapPluginFormatScan : public ::testing::Test {
protected:
  // results_ is an OwnedArray, so it owns and deletes the placeholder with the fixture.
  ClapPluginFormatScan() { results_.add(new juce::PluginDescription{placeholder_description()}); }

  // The results after the placeholder that each scan starts with.
  std::vector<const juce::PluginDescription *> scan(const juce::String &identifier) {
    // results_ persists across scans within one test, so a test that scans twice must remove the
    // earlier results itself.
    format_.findAllTypesForFile(results_, identifier);
    EXPECT_GE(results_.size(), 1);
    EXPECT_EQ(results_[0]->name, "already listed");
    // The returned pointers are owned by results_ and stay valid only until results_ changes.
    return {results_.begin() + 1, results_.end()};
  }

  CLAPPluginFormat format_;
  juce::OwnedArray<juce::PluginDescription> results_;
};

TEST_F(ClapPluginFormatScan, AppendsEveryPluginOfTheFactoryInOrder) {
  const auto file = clap_fixture("three_plugins");
  const test::ScopedCapturingLogger logger;
  const auto found = scan(file.getFullPathName());

  // A good scan logs nothing at all.
  EXPECT_TRUE(logger->records().empty());
  ASSERT_EQ(found.size(), 3u);
  const struct {
    const char *name;
    const char *id;
    const char *category;
    bool is_instrument;
    const char *version;
  } expected[] = {
      {"Fixture Synth", "org.movena.fixture.synth", "synthesizer", true, "1.2.3"},
      {"Fixture Effect", "org.movena.fixture.effect", "audio-effect", false, "0.1"},
      {"Fixture Featureless", "org.movena.fixture.featureless", "", false, "2"},
  };
  for (std::size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(found[i]->name, expected[i].name);
    // uniqueId is clap_plugin_id_hash of the plug-in's CLAP id string.
    EXPECT_EQ(found[i]->uniqueId, clap_plugin_id_hash(expected[i].id));
    // The featureless fixture gets an empty category.
    EXPECT_EQ(found[i]->category, expected[i].category);
    EXPECT_EQ(found[i]->isInstrument, expected[i].is_instrument);
    EXPECT_EQ(found[i]->version, expected[i].version);
    EXPECT_EQ(found[i]->manufacturerName, "Movena Fixtures");
    EXPECT_EQ(found[i]->pluginFormatName, "CLAP");
    // fileOrIdentifier is the full path as passed in, and lastFileModTime is read from that file.
    EXPECT_EQ(found[i]->fileOrIdentifier, file.getFullPathName());
    EXPECT_EQ(found[i]->lastFileModTime, file.getLastModificationTime());
  }
}

TEST_F(ClapPluginFormatScan, NullTextsBecomeEmpty) {
  // The fixture's descriptor has null text fields. Each one becomes an empty string, isInstrument
  // stays false, and the id is still hashed.
  const auto found = scan(clap_fixture("null_texts").getFullPathName());

  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->name, "");
  EXPECT_EQ(found[0]->descriptiveName, "");
  EXPECT_EQ(found[0]->manufacturerName, "");
  EXPECT_EQ(found[0]->version, "");
  EXPECT_EQ(found[0]->category, "");
  EXPECT_FALSE(found[0]->isInstrument);
  EXPECT_EQ(found[0]->uniqueId, clap_plugin_id_hash("org.movena.fixture.bare"));
}

TEST_F(ClapPluginFormatScan, EachFailureWarnsOnceAndLeavesTheResultsAsTheyWere) {
  testing::TemporaryDirectory directory;
  const auto text_file = directory.file().getChildFile("x.clap");
  // The file has a .clap name but text content, so loading it as a library fails.
  ASSERT_TRUE(text_file.replaceWithText("not a library"));
  const auto missing = directory.file().getChildFile("missing.clap");
  const auto path_of = [](const juce::File &file) { return file.getFullPathName().toStdString(); };
  const struct {
    juce::File file;
    std::string warning_start; // empty: no warning at all
  } cases[] = {
      {text_file, "Failed to load plugin '" + path_of(text_file) + "': Cannot load library " +
                      path_of(text_file)},
      {missing,
       "Failed to load plugin '" + path_of(missing) + "': Cannot load library " + path_of(missing)},
      {clap_fixture("no_entry"),
       "Unable to resolve entry point 'clap_entry' in '" + path_of(clap_fixture("no_entry")) + "'"},
      {clap_fixture("init_fails"),
       "clap_entry->init() failed for '" + path_of(clap_fixture("init_fails")) + "'"},
      {clap_fixture("no_factory"),
       "failed to get plugin factory for " + path_of(clap_fixture("no_factory"))},
      {clap_fixture("empty_factory"), ""},
      {clap_fixture("three_plugins").withFileExtension(".so"),
       ""}, // not a CLAP file name: never opened
  };
  // The empty factory loads but lists no plug-ins, so it gives no results and no warning. The .so
  // name is rejected before any load.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.file.getFullPathName().toStdString());
    const test::ScopedCapturingLogger logger;

    // Every case leaves only the placeholder in the results.
    EXPECT_TRUE(scan(c.file.getFullPathName()).empty());

    const auto records = logger->records();
    if (c.warning_start.empty()) {
      EXPECT_TRUE(records.empty());
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, utils::LogLevel::Warn);
    // Only the start is compared, because the loader's message may go on after the path.
    EXPECT_TRUE(records[0].message.starts_with(c.warning_start)) << records[0].message;
    // The captured source location shows the warning comes from findAllTypesForFile in
    // CLAPPluginFormat.cpp.
    EXPECT_NE(records[0].function_name.find("findAllTypesForFile"), std::string::npos);
    EXPECT_NE(records[0].file_name.find("CLAPPluginFormat.cpp"), std::string::npos);
  }
}

// Modules stay mapped after the scan, whether or not their entry initialised.
TEST_F(ClapPluginFormatScan, LeavesTheModuleLoaded) {
  testing::TemporaryDirectory directory;
  for (const char *fixture : {"three_plugins", "init_fails"}) {
    SCOPED_TRACE(fixture);
    // A fresh copy under a new name cannot already be loaded from an earlier test, and the
    // RTLD_NOLOAD check confirms that.
    const auto copy = directory.file().getChildFile(juce::String{fixture} + "-copy.clap");
    ASSERT_TRUE(clap_fixture(fixture).copyFileTo(copy));
    const auto path = copy.getFullPathName().toStdString();
    // RTLD_NOLOAD returns a handle only for a library that is already loaded, and loads nothing
    // itself.
    ASSERT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);

    scan(copy.getFullPathName());

    // A non-null handle shows the scan left the module mapped. The lookup adds a reference, which
    // dlclose gives back.
    auto *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(handle, nullptr);
    if (handle != nullptr) {
      ::dlclose(handle);
    }
  }
}

TEST_F(ClapPluginFormatScan, AcceptsAnUpperCaseExtension) {
  testing::TemporaryDirectory directory;
  const auto copy = directory.file().getChildFile("COPY.CLAP");
  ASSERT_TRUE(clap_fixture("three_plugins").copyFileTo(copy));

  // The extension check ignores case, so "COPY.CLAP" is scanned like any .clap file.
  const auto found = scan(copy.getFullPathName());

  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0]->fileOrIdentifier, copy.getFullPathName());
}

// Restores the working directory when it goes.
class ScopedWorkingDirectory {
public:
  // Keeps the current directory so the destructor can return to it.
  explicit ScopedWorkingDirectory(const juce::File &directory)
      : previous_{juce::File::getCurrentWorkingDirectory()} {
    directory.setAsCurrentWorkingDirectory();
  }
  ~ScopedWorkingDirectory() { previous_.setAsCurrentWorkingDirectory(); }

private:
  juce::File previous_;
};

// A relative or "~" identifier is loaded from the normalised path that the description reports,
// never looked up along the library search path.
TEST_F(ClapPluginFormatScan, LoadsTheNormalisedPathOfRelativeAndHomeIdentifiers) {
  testing::TemporaryDirectory home;
  // HOME points at the temporary directory so that "~" expands there, and the working directory is
  // set there so that "relative.clap" resolves there too.
  const testing::ScopedEnvironment home_variable{
      "HOME", home.file().getFullPathName().toStdString()};
  const ScopedWorkingDirectory working_directory{home.file()};
  const auto relative_copy = home.file().getChildFile("relative.clap");
  const auto home_copy = home.file().getChildFile(".clap/home.clap");
  ASSERT_TRUE(clap_fixture("three_plugins").copyFileTo(relative_copy));
  ASSERT_TRUE(home_copy.getParentDirectory().createDirectory());
  ASSERT_TRUE(clap_fixture("three_plugins").copyFileTo(home_copy));

  const struct {
    const char *identifier;
    juce::File loaded;
  } cases[] = {{"relative.clap", relative_copy}, {"~/.clap/home.clap", home_copy}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.identifier);
    const auto found = scan(c.identifier);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0]->fileOrIdentifier, c.loaded.getFullPathName());
    // Drops this case's three results but keeps the placeholder, so the next scan again finds
    // exactly one entry before its own.
    results_.removeRange(1, results_.size() - 1);

    // Loading the same path again reaches the module the scan already mapped. This lets the test
    // read the fixture's exported answer and compare it with the absolute path.
    QLibrary library{QString::fromStdString(c.loaded.getFullPathName().toStdString())};
    ASSERT_TRUE(library.load());
    const auto last_init_path =
        reinterpret_cast<const char *(*)()>(library.resolve("fixture_last_init_path"));
    ASSERT_NE(last_init_path, nullptr);
    EXPECT_EQ(juce::String{last_init_path()}, c.loaded.getFullPathName());
  }
}

TEST(ClapPluginFormat, AnswersJucesQuestions) {
  CLAPPluginFormat format;
  EXPECT_EQ(format.getName(), "CLAP");
  EXPECT_TRUE(format.canScanForPlugins());
  EXPECT_FALSE(format.isTrivialToScan());
  EXPECT_FALSE(format.requiresUnblockedMessageThreadDuringCreation({}));
  // The name for an identifier is the identifier unchanged.
  EXPECT_EQ(format.getNameOfPluginFromIdentifier("/p/Some Plugin.clap"), "/p/Some Plugin.clap");
  EXPECT_TRUE(format.fileMightContainThisPluginType("/p/x.CLAP"));
  EXPECT_FALSE(format.fileMightContainThisPluginType("/p/x.so"));
  // An identifier that is not a file name with a .clap extension is not taken as a CLAP file.
  EXPECT_FALSE(format.fileMightContainThisPluginType("urn:example:plugin"));
}

TEST(ClapPluginFormat, RescansWhenTheModificationTimeChanges) {
  testing::TemporaryDirectory directory;
  const auto file = directory.create_file("p.clap");
  const juce::Time recorded{2020, 0, 1, 0, 0, 0};
  ASSERT_TRUE(file.setLastModificationTime(recorded));
  CLAPPluginFormat format;
  // The cases fit a comparison of the file's current time with the recorded one, where a missing
  // file reads as time zero. Zero against zero needs no rescan, and any other difference does.
  const struct {
    const char *label;
    juce::String path;
    juce::Time last_modified;
    bool needs_rescanning;
  } cases[] = {
      {"unchanged", file.getFullPathName(), recorded, false},
      {"older record", file.getFullPathName(), recorded - juce::RelativeTime::seconds(1), true},
      {"missing file, time 0 recorded",
       directory.file().getChildFile("gone.clap").getFullPathName(), juce::Time{}, false},
      {"missing file, time recorded", directory.file().getChildFile("gone.clap").getFullPathName(),
       recorded, true},
  };
  for (const auto &c : cases) {
    juce::PluginDescription description;
    description.fileOrIdentifier = c.path;
    description.lastFileModTime = c.last_modified;
    EXPECT_EQ(format.pluginNeedsRescanning(description), c.needs_rescanning) << c.label;
  }
}

TEST(ClapPluginFormat, PluginStillExistsWhileItsFileDoes) {
  testing::TemporaryDirectory directory;
  CLAPPluginFormat format;
  const struct {
    juce::String path;
    bool exists;
  } cases[] = {
      {directory.create_file("p.clap").getFullPathName(), true},
      {directory.file().getChildFile("gone.clap").getFullPathName(), false},
      {"", false},
  };
  for (const auto &c : cases) {
    juce::PluginDescription description;
    description.fileOrIdentifier = c.path;
    EXPECT_EQ(format.doesPluginStillExist(description), c.exists) << c.path;
  }
}

TEST(ClapPluginFormat, DefaultLocationsAreInTheHomeDirectoryAndTheSystem) {
  const testing::ScopedEnvironment home{"HOME", "/home/u"};
  CLAPPluginFormat format;

  const auto locations = format.getDefaultLocationsToSearch();

  ASSERT_EQ(locations.getNumPaths(), 2);
  EXPECT_EQ(locations[0], juce::File{"/home/u/.clap"});
  // The home directory comes first, then the system directory.
  EXPECT_EQ(locations[1], juce::File{"/usr/lib/clap"});
}

TEST(ClapPluginFormat, SearchPathsListFilesOfRepeatedAndOverlappingDirectoriesAgain) {
  testing::TemporaryDirectory tree;
  const auto top = tree.create_file("top.clap").getFullPathName();
  const auto nested = tree.create_file("sub/nested.clap").getFullPathName();
  const auto deep = tree.create_file("sub/deeper/deep.clap").getFullPathName();
  CLAPPluginFormat format;
  juce::FileSearchPath path;
  // The tree is listed twice, and sub lies inside it, so the same files are reached more than once
  // and are kept each time.
  for (const auto &directory : {tree.file(), tree.file().getChildFile("sub"), tree.file()}) {
    path.add(directory);
  }

  // Without recursion, each directory gives only its own .clap files: the tree gives top, sub
  // gives nested, and the tree again gives top.
  EXPECT_EQ(format.searchPathsForPlugins(path, false, false), juce::StringArray(top, nested, top));

  // With recursion, the tree gives 3 files, sub gives 2 (nested and deep), and the tree again
  // gives 3, for 8 in all. That is top twice and nested and deep three times each.
  const auto recursive = format.searchPathsForPlugins(path, true, false);
  EXPECT_EQ(recursive.size(), 8);
  EXPECT_EQ(std::count(recursive.begin(), recursive.end(), top), 2);
  EXPECT_EQ(std::count(recursive.begin(), recursive.end(), nested), 3);
  EXPECT_EQ(std::count(recursive.begin(), recursive.end(), deep), 3);
}

// Exposes instance creation, which JUCE only reaches through its own message handling.
class ExposedFormat : public CLAPPluginFormat {
public:
  using CLAPPluginFormat::createPluginInstance;
};

TEST(ClapPluginFormat, CreatesNoInstances) {
  ExposedFormat format;
  int calls = 0;
  // The callback is called once, with a null instance and the error "unsupported".
  format.createPluginInstance(
      {}, 48000.0, 512,
      [&](std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String &error) {
        ++calls;
        EXPECT_EQ(instance, nullptr);
        EXPECT_EQ(error, "unsupported");
      });
  EXPECT_EQ(calls, 1);

  // An empty callback is still invoked, and calling an empty std::function throws
  // std::bad_function_call.
  EXPECT_THROW(format.createPluginInstance({}, 48000.0, 512, {}), std::bad_function_call);
}

} // namespace
} // namespace movena::plugins
