// The format over the system's real CLAP plug-ins.
#include "plugins/CLAPPluginFormat.h"

#include "clap_fixtures.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

namespace movena::plugins {
namespace {

using testing::system_clap_directory;

// One expected scan result: the module's base name, the category the format should give and the
// signed unique id.
struct RealPlugin {
  const char *name;
  const char *category;
  int unique_id;
};

// One plug-in per file; the unique ids are the hashes of "com.zamaudio.<name>".
const RealPlugin real_plugins[] = {
    {"ZaMaximX2", "limiter", 2036906922},
    {"ZaMultiComp", "compressor", 2004454192},
    {"ZaMultiCompX2", "compressor", 2135132682},
    {"ZamAutoSat", "mono", 243941922},
    {"ZamComp", "compressor", 540266628},
    {"ZamCompX2", "compressor", -494810530},
    {"ZamDelay", "delay", -430979410},
    {"ZamDynamicEQ", "equalizer", -1652763434},
    {"ZamEQ2", "equalizer", -121118447},
    {"ZamGEQ31", "equalizer", -429189604},
    {"ZamGate", "mono", 540372544},
    {"ZamGateX2", "stereo", -393025254},
    {"ZamGrains", "delay", -377886835},
    {"ZamHeadX2", "equalizer", -361269009},
    {"ZamPhono", "utility", -419804509},
    {"ZamTube", "distortion", 540778489},
    {"ZamVerb", "reverb", 540823188},
};

// Scanning each module file must yield exactly one description whose name, category, id, vendor,
// empty version, format name, path and modification time match the table and the file.
TEST(ClapRealPlugins, EveryFileGivesOneMappedDescription) {
  CLAPPluginFormat format;
  for (const auto &plugin : real_plugins) {
    SCOPED_TRACE(plugin.name);
    const auto file = system_clap_directory().getChildFile(juce::String{plugin.name} + ".clap");
    juce::OwnedArray<juce::PluginDescription> results;

    format.findAllTypesForFile(results, file.getFullPathName());

    ASSERT_EQ(results.size(), 1);
    const auto &description = *results[0];
    EXPECT_EQ(description.name, plugin.name);
    EXPECT_EQ(description.category, plugin.category);
    EXPECT_EQ(description.uniqueId, plugin.unique_id);
    EXPECT_EQ(description.manufacturerName, "Damien Zammit");
    EXPECT_EQ(description.version, "");
    EXPECT_EQ(description.pluginFormatName, "CLAP");
    EXPECT_EQ(description.fileOrIdentifier, file.getFullPathName());
    EXPECT_EQ(description.lastFileModTime, file.getLastModificationTime());
    EXPECT_FALSE(description.isInstrument);
    EXPECT_EQ(description.numInputChannels, 2); // whatever the plug-in's own ports are
    EXPECT_EQ(description.numOutputChannels, 2);
    // A description that was just produced must not ask for a rescan, and the format must report
    // it as still existing.
    EXPECT_FALSE(format.pluginNeedsRescanning(description));
    EXPECT_TRUE(format.doesPluginStillExist(description));
  }
}

// This scans a literal path rather than system_clap_directory, and also checks descriptiveName,
// which holds the plug-in's long description text.
TEST(ClapRealPlugins, DescribesZamCompInFull) {
  CLAPPluginFormat format;
  juce::OwnedArray<juce::PluginDescription> results;

  format.findAllTypesForFile(results, "/usr/lib/clap/ZamComp.clap");

  ASSERT_EQ(results.size(), 1);
  EXPECT_EQ(
      results[0]->descriptiveName, "A powerful mono compressor strip. Adds real beef to a kick or "
                                   "snare drum with the right settings.");
  EXPECT_EQ(results[0]->category, "compressor");
  EXPECT_EQ(results[0]->uniqueId, 540266628);
}

TEST(ClapRealPlugins, ListsTheSystemDirectory) {
  CLAPPluginFormat format;

  // The false argument asks JUCE for a non-recursive search of the one directory.
  auto found = format.searchPathsForPlugins(
      juce::FileSearchPath{system_clap_directory().getFullPathName()}, false);

  // Both lists are sorted case-sensitively, because the search order is not fixed. Equality then
  // requires exactly the table's files, with none missing and none extra.
  found.sort(false);
  juce::StringArray expected;
  for (const auto &plugin : real_plugins) {
    expected.add(system_clap_directory()
                     .getChildFile(juce::String{plugin.name} + ".clap")
                     .getFullPathName());
  }
  expected.sort(false);
  EXPECT_EQ(found, expected);
}

// A copy whose extension is ".CLAP" in upper case must still be scanned, and its description must
// point at the copy rather than the system file.
TEST(ClapRealPlugins, AcceptsAnUpperCaseCopy) {
  testing::TemporaryDirectory directory;
  const auto copy = directory.file().getChildFile("ZamComp.CLAP");
  ASSERT_TRUE(system_clap_directory().getChildFile("ZamComp.clap").copyFileTo(copy));
  CLAPPluginFormat format;
  juce::OwnedArray<juce::PluginDescription> results;

  format.findAllTypesForFile(results, copy.getFullPathName());

  ASSERT_EQ(results.size(), 1);
  EXPECT_EQ(results[0]->name, "ZamComp");
  EXPECT_EQ(results[0]->fileOrIdentifier, copy.getFullPathName());
}

} // namespace
} // namespace movena::plugins
