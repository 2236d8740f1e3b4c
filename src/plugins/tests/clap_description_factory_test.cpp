/*
 * Checks how CLAP descriptors become JUCE plug-in descriptions. A parameterised test maps feature
 * lists to a category and an instrument flag, one test maps every other field, and the rest drive
 * DescriptionFactory and DescriptionLister over an in-memory factory. TableFactory serves
 * descriptors from a vector through the clap_plugin_factory callbacks. RecordingFactory overrides
 * add_description to record names and fail on demand, so enumeration order, skipping and stopping
 * can be observed without loading a module. Only MapsEveryField uses a real file, for its
 * modification time; the other paths do not exist.
 */
#include "plugins/clap_description_factory.h"

#include "plugins/clap_plugin_id_hash.h"
#include "temporary_directory.h"

#include <gtest/gtest.h>

#include <vector>

namespace movena::plugins {
namespace {

// Builds a complete descriptor in which only the id and the feature list vary. The fixed strings
// are what MapsEveryField expects back.
clap_plugin_descriptor descriptor_with(const char *id, const char *const *features) {
  return clap_plugin_descriptor{
      .clap_version = CLAP_VERSION_INIT,
      .id = id,
      .name = "Name",
      .vendor = "Vendor",
      .url = "https://example.org",
      .manual_url = "",
      .support_url = "",
      .version = "1.0",
      .description = "Description",
      .features = features,
  };
}

// One row: the features as given, whether the array pointer itself is null, and the category and
// instrument flag expected.
struct FeatureCase {
  const char *label;
  std::vector<const char *> features; // without the terminating null; empty and null_array: no list
  bool null_array;
  const char *category;
  bool is_instrument;
};

// Lets gtest print a row by its label instead of dumping the bytes of the struct.
void PrintTo(const FeatureCase &c, std::ostream *out) {
  *out << c.label;
}

class FeatureMapping : public ::testing::TestWithParam<FeatureCase> {};

TEST_P(FeatureMapping, GivesCategoryAndInstrumentFlag) {
  // Copied so the terminating null can be appended. The descriptor's pointer into this vector
  // stays valid because the vector is not changed again.
  auto features = GetParam().features;
  features.push_back(nullptr);
  // With null_array set, the descriptor gets no list at all. That differs from a list holding only
  // the null terminator, which is the EmptyList row.
  const auto descriptor = descriptor_with("id", GetParam().null_array ? nullptr : features.data());

  // The file does not exist, which the mapping of features must tolerate.
  const auto description = describe_clap_plugin(descriptor, juce::File{"/nowhere/x.clap"});

  EXPECT_EQ(description.category, juce::String{GetParam().category});
  EXPECT_EQ(description.isInstrument, GetParam().is_instrument);
}

// Across these rows, the expected category is the second feature when there are two or more, and
// the first feature otherwise. The instrument flag is set when any feature spells instrument in
// any letter case. For example, {"audio-effect", "INSTRUMENT"} gives the category "INSTRUMENT" and
// true.
INSTANTIATE_TEST_SUITE_P(
    Features, FeatureMapping,
    ::testing::Values(
        FeatureCase{
            "SecondOfThree", {"instrument", "synthesizer", "stereo"}, false, "synthesizer", true},
        FeatureCase{"OnlyOne", {"audio-effect"}, false, "audio-effect", false},
        FeatureCase{"InstrumentInAnyCase", {"Instrument"}, false, "Instrument", true},
        FeatureCase{
            "InstrumentNotFirst", {"audio-effect", "INSTRUMENT"}, false, "INSTRUMENT", true},
        FeatureCase{"EmptyList", {}, false, "", false},
        FeatureCase{"NullList", {}, true, "", false}),
    [](const auto &info) { return std::string{info.param.label}; });

TEST(DescribeClapPlugin, MapsEveryField) {
  testing::TemporaryDirectory directory;
  const auto file = directory.create_file("plugin.clap");
  // A fixed past time, so lastFileModTime can be told apart from the current time used for
  // lastInfoUpdateTime.
  ASSERT_TRUE(file.setLastModificationTime(juce::Time{2021, 3, 4, 5, 6, 7}));
  const char *const features[] = {"audio-effect", "delay", nullptr};
  const auto descriptor = descriptor_with("org.example.delay", features);

  // Taken before and after the call, so lastInfoUpdateTime only has to fall between the two.
  const auto before = juce::Time::getCurrentTime();
  const auto description = describe_clap_plugin(descriptor, file);
  const auto after = juce::Time::getCurrentTime();

  EXPECT_EQ(description.name, "Name");
  EXPECT_EQ(description.descriptiveName, "Description");
  EXPECT_EQ(description.pluginFormatName, "CLAP");
  EXPECT_EQ(description.category, "delay");
  EXPECT_EQ(description.manufacturerName, "Vendor");
  EXPECT_EQ(description.version, "1.0");
  EXPECT_EQ(description.fileOrIdentifier, file.getFullPathName());
  EXPECT_EQ(description.lastFileModTime, juce::Time(2021, 3, 4, 5, 6, 7));
  EXPECT_GE(description.lastInfoUpdateTime, before);
  EXPECT_LE(description.lastInfoUpdateTime, after);
  // uniqueId is the hash of the descriptor's id; deprecatedUid stays 0.
  EXPECT_EQ(description.uniqueId, clap_plugin_id_hash("org.example.delay"));
  EXPECT_EQ(description.deprecatedUid, 0);
  EXPECT_FALSE(description.isInstrument);
  // Two channels each way are expected, although the descriptor states no channel counts.
  EXPECT_EQ(description.numInputChannels, 2);
  EXPECT_EQ(description.numOutputChannels, 2);
  EXPECT_FALSE(description.hasSharedContainer);
  EXPECT_FALSE(description.hasARAExtension);
}

// A factory over a descriptor table; the factory structure comes first so the callbacks find the
// table.
struct TableFactory {
  // The count and descriptor callbacks are static and find the table by casting the factory
  // pointer back. create_plugin is null because enumeration never creates a plug-in.
  clap_plugin_factory factory{count, descriptor, nullptr};
  std::vector<const clap_plugin_descriptor *> descriptors;

  static const TableFactory &of(const clap_plugin_factory *factory) {
    return *reinterpret_cast<const TableFactory *>(factory);
  }
  static std::uint32_t count(const clap_plugin_factory *factory) {
    return static_cast<std::uint32_t>(of(factory).descriptors.size());
  }
  static const clap_plugin_descriptor *
  descriptor(const clap_plugin_factory *factory, std::uint32_t index) {
    // at throws for an index past the table instead of reading out of range.
    return of(factory).descriptors.at(index);
  }
};

// Records the ids it is given and fails from the call numbered `fail_from` on (0: never).
class RecordingFactory : public DescriptionFactory {
public:
  RecordingFactory(const clap_plugin_factory *factory, int fail_from)
      : DescriptionFactory{factory},
        fail_from_{fail_from} {}

  // Records the name before deciding, so the failing call is recorded too. With fail_from 2, the
  // first call succeeds, and the second fails because calls has reached 2.
  juce::Result add_description(const juce::PluginDescription &description) override {
    names.add(description.name);
    const auto calls = names.size();
    return fail_from_ != 0 && calls >= fail_from_ ? juce::Result::fail("full") : juce::Result::ok();
  }

  juce::StringArray names;

private:
  int fail_from_;
};

// A descriptor with no features, whose name shows which table entry reached add_description.
clap_plugin_descriptor named(const char *id, const char *name) {
  auto descriptor = descriptor_with(id, nullptr);
  descriptor.name = name;
  return descriptor;
}

TEST(DescriptionFactory, PassesOverMissingDescriptorsAndDescriptorsWithoutId) {
  const auto first = named("a", "first");
  const auto without_id = named(nullptr, "without id");
  const auto last = named("c", "last");
  TableFactory table;
  // Null entries sit first and between valid ones, so skipping must carry on past them rather than
  // end the enumeration.
  table.descriptors = {nullptr, &first, &without_id, nullptr, &last};

  RecordingFactory factory{&table.factory, 0};
  factory.enumerate(juce::File{"/nowhere/x.clap"});

  // Only descriptors that are present and have an id reach add_description, and they arrive in
  // table order.
  EXPECT_EQ(factory.names, juce::StringArray("first", "last"));
}

TEST(DescriptionFactory, StopsAtTheFirstFailedResult) {
  const auto a = named("a", "a");
  const auto b = named("b", "b");
  const auto c = named("c", "c");
  TableFactory table;
  table.descriptors = {&a, &b, &c};

  RecordingFactory factory{&table.factory, 2};
  factory.enumerate(juce::File{"/nowhere/x.clap"});

  // "b" is recorded although its call fails, and "c" is never reached.
  EXPECT_EQ(factory.names, juce::StringArray("a", "b"));
}

TEST(DescriptionFactory, IncompleteFactoriesGiveNothing) {
  const auto a = named("a", "a");
  TableFactory no_descriptor_function;
  no_descriptor_function.descriptors = {&a};
  no_descriptor_function.factory.get_plugin_descriptor = nullptr;
  TableFactory no_count_function;
  no_count_function.descriptors = {&a};
  no_count_function.factory.get_plugin_count = nullptr;

  // The third factory is itself null. All three must yield no descriptions and must not crash.
  const clap_plugin_factory *const incomplete_factories[] = {
      &no_descriptor_function.factory, &no_count_function.factory, nullptr};
  for (const auto *incomplete : incomplete_factories) {
    RecordingFactory factory{incomplete, 0};
    factory.enumerate(juce::File{"/nowhere/x.clap"});
    EXPECT_TRUE(factory.names.isEmpty());
  }
}

TEST(DescriptionLister, KeepsACopyOfEveryDescriptionInOrder) {
  const auto a = named("a", "a");
  const auto b = named("b", "b");
  TableFactory table;
  table.descriptors = {&a, &b};

  DescriptionLister lister{&table.factory};
  lister.enumerate(juce::File{"/nowhere/x.clap"});

  // descriptions() holds pointers. Each must keep its name after enumerate returns, in table
  // order.
  ASSERT_EQ(lister.descriptions().size(), 2);
  EXPECT_EQ(lister.descriptions()[0]->name, "a");
  EXPECT_EQ(lister.descriptions()[1]->name, "b");
}

} // namespace
} // namespace movena::plugins
