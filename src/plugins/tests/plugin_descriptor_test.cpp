// Descriptors, their JUCE descriptions and XML, their categories and protocols.
#include "plugins/plugin_descriptor.h"

#include "plugins/CLAPPluginFormat.h"
#include "plugins/clap_plugin_id_hash.h"
#include "plugins/plugin_configuration.h"

#include <QPointer>

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace movena::plugins {
namespace {

using ProtocolType = Protocol::ProtocolType;

// One descriptor's inputs, together with the fields its JUCE description and XML must carry.
struct DescriptionCase {
  const char *what;
  ProtocolType protocol;
  PluginDescriptor::PathOrId path_or_id;
  std::int64_t unique_id;
  const char *name;
  const char *vendor;
  const char *category;
  const char *format;
  const char *file_or_identifier;
  int juce_unique_id;
};

// The second row's unique ID is 2^32 + 1, so keeping only its low 32 bits leaves 1. The negative
// CLAP hash must pass through unchanged. The last row checks UTF-8 and the characters XML escapes.
const DescriptionCase description_cases[] = {
    {"a CLAP file", ProtocolType::CLAP, std::filesystem::path{"/p/x.clap"}, 96354, "Echo", "Acme",
     "delay", "CLAP", "/p/x.clap", 96354},
    {"only the low 32 bits", ProtocolType::VST3, std::filesystem::path{"/p/y.vst3"}, 4294967297LL,
     "Y", "V", "Fx", "VST3", "/p/y.vst3", 1},
    {"a sign-extended CLAP hash", ProtocolType::CLAP, std::filesystem::path{"/p/z.clap"},
     -430979410, "Z", "V", "", "CLAP", "/p/z.clap", -430979410},
    {"an LV2 identifier", ProtocolType::LV2, utils::Utf8String{"urn:zamaudio:ZamComp"}, 7,
     "ZamComp", "Damien Zammit", "Compressor", "LV2", "urn:zamaudio:ZamComp", 7},
    {"UTF-8 and XML's special characters", ProtocolType::LADSPA,
     std::filesystem::path{"/p/Grüße & <co>.so"}, 3, "Fuzz & <Co> \"Ü\"", "Bär's \"Ü\"",
     "Über & <x>", "LADSPA", "/p/Grüße & <co>.so", 3},
};

std::unique_ptr<PluginDescriptor> descriptor_of(const DescriptionCase &row) {
  auto descriptor = std::make_unique<PluginDescriptor>();
  descriptor->protocol_ = row.protocol;
  descriptor->path_or_id_ = row.path_or_id;
  descriptor->unique_id_ = row.unique_id;
  descriptor->name_ = row.name;
  descriptor->vendor_ = row.vendor;
  descriptor->category_text_ = row.category;
  descriptor->deprecated_uid_ = 11;
  return descriptor;
}

// Decodes the row text as UTF-8, so the multi-byte characters in the last row compare as the
// intended characters.
juce::String utf8(const char *text) {
  return juce::String::fromUTF8(text);
}

// Fields taken from the descriptor must match the row. Every other description field must stay
// empty, zero or false.
TEST(PluginDescriptor, DescribesItselfToJuce) {
  for (const auto &row : description_cases) {
    SCOPED_TRACE(row.what);
    const auto descriptor = descriptor_of(row);

    const auto description = to_juce_description(*descriptor);

    EXPECT_EQ(description->pluginFormatName, row.format);
    EXPECT_EQ(description->fileOrIdentifier, utf8(row.file_or_identifier));
    EXPECT_EQ(description->uniqueId, row.juce_unique_id);
    EXPECT_EQ(description->deprecatedUid, 11);
    EXPECT_EQ(description->name, utf8(row.name));
    EXPECT_EQ(description->manufacturerName, utf8(row.vendor));
    EXPECT_EQ(description->category, utf8(row.category));
    EXPECT_EQ(description->descriptiveName, "");
    EXPECT_EQ(description->version, "");
    EXPECT_FALSE(description->isInstrument);
    EXPECT_EQ(description->numInputChannels, 0);
    EXPECT_EQ(description->numOutputChannels, 0);
    EXPECT_EQ(description->lastFileModTime, juce::Time{});
    EXPECT_EQ(description->lastInfoUpdateTime, juce::Time{});
    EXPECT_FALSE(description->hasSharedContainer);
    EXPECT_FALSE(description->hasARAExtension);
    EXPECT_EQ(descriptor->format(), QString::fromUtf8(row.format));
    EXPECT_EQ(descriptor->name(), QString::fromUtf8(row.name));
    EXPECT_EQ(descriptor->vendor(), QString::fromUtf8(row.vendor));
    EXPECT_EQ(descriptor->category(), QString::fromUtf8(row.category));
  }
}

// The serialized text must start with an XML declaration and load through JUCE into a
// PluginDescription. Passing false to isEquivalentTo also requires the attributes to come in the
// same order as in the direct description's XML.
TEST(PluginDescriptor, XmlTextReadsBackAsTheSameDescription) {
  for (const auto &row : description_cases) {
    SCOPED_TRACE(row.what);
    const auto descriptor = descriptor_of(row);

    const QString text = descriptor->serializeToString();

    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml"))) << text.toStdString();
    // Going through UTF-8 in both directions keeps non-ASCII names intact.
    const auto xml = juce::parseXML(juce::String::fromUTF8(text.toUtf8().constData()));
    ASSERT_NE(xml, nullptr);
    juce::PluginDescription read_back;
    ASSERT_TRUE(read_back.loadFromXml(*xml));
    const auto expected = to_juce_description(*descriptor);
    EXPECT_TRUE(read_back.createXml()->isEquivalentTo(expected->createXml().get(), false));
    EXPECT_EQ(read_back.name, utf8(row.name));
    EXPECT_EQ(read_back.manufacturerName, utf8(row.vendor));
    EXPECT_EQ(read_back.fileOrIdentifier, utf8(row.file_or_identifier));
    EXPECT_EQ(read_back.uniqueId, row.juce_unique_id);
  }
}

// Protocols without a JUCE format throw std::runtime_error naming the protocol, or giving its
// number when it has no name, as for 11 and 255. format() and serializeToString() give empty
// strings, and the name stays untouched.
TEST(PluginDescriptor, ProtocolsWithoutJuceNameRaiseAndReadEmpty) {
  const struct {
    int protocol;
    const char *message;
  } cases[] = {
      {0, "Unknown protocol type: Internal"}, {2, "Unknown protocol type: DSSI"},
      {7, "Unknown protocol type: SFZ"},      {8, "Unknown protocol type: SF2"},
      {10, "Unknown protocol type: JSFX"},    {11, "Unknown protocol type: 11"},
      {255, "Unknown protocol type: 255"},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.message);
    PluginDescriptor descriptor;
    descriptor.protocol_ = static_cast<ProtocolType>(row.protocol);
    descriptor.name_ = "Kept";

    // Only std::runtime_error is caught, so any other exception type escapes and fails the test.
    try {
      to_juce_description(descriptor);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &error) {
      EXPECT_STREQ(error.what(), row.message);
    }
    EXPECT_EQ(descriptor.format(), QString{});
    EXPECT_EQ(descriptor.serializeToString(), QString{});
    EXPECT_EQ(descriptor.name(), QStringLiteral("Kept"));
  }
}

// Needs ZamDelay installed at this path. The CLAP format must report exactly one description, and
// the descriptor built from the hashed ID must count as a duplicate of it.
TEST(PluginDescriptor, DescribesARealClapPluginAsTheFormatDoes) {
  const juce::String file{"/usr/lib/clap/ZamDelay.clap"};
  CLAPPluginFormat format;
  juce::OwnedArray<juce::PluginDescription> reported;
  format.findAllTypesForFile(reported, file);
  ASSERT_EQ(reported.size(), 1);

  PluginDescriptor descriptor;
  descriptor.protocol_ = ProtocolType::CLAP;
  descriptor.path_or_id_ = std::filesystem::path{file.toStdString()};
  descriptor.unique_id_ = clap_plugin_id_hash("com.zamaudio.ZamDelay"); // sign-extended
  // Ensures the real hash exercises the negative, sign-extended case.
  ASSERT_LT(descriptor.unique_id_, 0);

  EXPECT_TRUE(to_juce_description(descriptor)->isDuplicateOf(*reported[0]));
}

// The ports decide the class only where the protocol allows it: VST rows stay false where the same
// VST3 or CLAP rows are true. Generator counts as an effect, and as a modulator too when it has a
// CV output. Categories 40 and 255 give all false even with ports.
TEST(PluginDescriptor, ClassifiesByCategoryPortsAndProtocol) {
  using C = PluginCategory;
  const struct {
    const char *what;
    C category;
    int audio_ins, midi_ins, audio_outs, midi_outs, cv_outs;
    ProtocolType protocol;
    bool instrument, effect, modulator, midi_modifier;
  } cases[] = {
      {"default", C::None, 0, 0, 0, 0, 0, ProtocolType::Internal, false, false, false, false},
      {"MIDI in, audio out", C::None, 0, 1, 2, 0, 0, ProtocolType::VST3, true, false, false, false},
      {"the same as VST", C::None, 0, 1, 2, 0, 0, ProtocolType::VST, false, false, false, false},
      {"Instrument, no ports", C::Instrument, 0, 0, 0, 0, 0, ProtocolType::VST3, true, false, false,
       false},
      {"Delay, no ports", C::Delay, 0, 0, 0, 0, 0, ProtocolType::VST3, false, true, false, false},
      {"Delay with CV out", C::Delay, 2, 0, 2, 0, 1, ProtocolType::VST3, false, true, false, false},
      {"audio in and out", C::None, 2, 0, 2, 0, 0, ProtocolType::LV2, false, true, false, false},
      {"two CV outs", C::None, 0, 0, 0, 0, 2, ProtocolType::LV2, false, false, true, false},
      {"Generator with CV out", C::Generator, 0, 0, 0, 0, 1, ProtocolType::LV2, false, true, true,
       false},
      {"Generator without CV out", C::Generator, 0, 0, 0, 0, 0, ProtocolType::LV2, false, true,
       false, false},
      {"MIDI", C::MIDI, 2, 0, 2, 0, 0, ProtocolType::LV2, false, false, false, true},
      {"MIDI in and out", C::None, 0, 1, 0, 1, 0, ProtocolType::CLAP, false, false, false, true},
      {"MIDI in and out, VST", C::None, 0, 1, 0, 1, 0, ProtocolType::VST, false, false, false,
       false},
      {"Mixer, the last category", C::Mixer, 0, 0, 0, 0, 0, ProtocolType::LV2, false, true, false,
       false},
      {"40, no listed category", static_cast<C>(40), 2, 1, 2, 1, 1, ProtocolType::LV2, false, false,
       false, false},
      {"255, no listed category", static_cast<C>(255), 2, 1, 2, 1, 1, ProtocolType::LV2, false,
       false, false, false},
  };
  for (const auto &row : cases) {
    SCOPED_TRACE(row.what);
    PluginDescriptor descriptor;
    descriptor.category_ = row.category;
    descriptor.num_audio_ins_ = row.audio_ins;
    descriptor.num_midi_ins_ = row.midi_ins;
    descriptor.num_audio_outs_ = row.audio_outs;
    descriptor.num_midi_outs_ = row.midi_outs;
    descriptor.num_cv_outs_ = row.cv_outs;
    descriptor.protocol_ = row.protocol;

    EXPECT_EQ(descriptor.isInstrument(), row.instrument);
    EXPECT_EQ(descriptor.isEffect(), row.effect);
    EXPECT_EQ(descriptor.isModulator(), row.modulator);
    EXPECT_EQ(descriptor.isMidiModifier(), row.midi_modifier);
  }
}

// Exactly the values 1 to 39 have names, and each name maps back to its category. Lookup by name
// is exact: a different case, a trailing space or another spelling gives std::nullopt.
TEST(PluginCategory, NamesTheListedCategoriesBothWays) {
  int listed = 0;
  for (int value = 0; value <= 255; ++value) {
    const auto category = static_cast<PluginCategory>(value);
    const auto name = plugin_category_name(category);
    EXPECT_EQ(name.has_value(), value >= 1 && value <= 39) << value;
    if (name) {
      ++listed;
      EXPECT_EQ(plugin_category_from_name(*name), category) << *name;
    }
  }
  EXPECT_EQ(listed, 39);
  EXPECT_EQ(plugin_category_name(PluginCategory::SimulatorReverb), "SimulatorReverb");
  EXPECT_EQ(plugin_category_from_name("Equaliser"), PluginCategory::Equaliser);
  for (const char *unknown : {"", "delay", "Delay ", "Equalizer"})
    EXPECT_EQ(plugin_category_from_name(unknown), std::nullopt) << unknown;
}

// The six JUCE formats map both ways, and their format names equal protocol_name. The other
// protocols have no format name, and lookup by name must match exactly.
TEST(ProtocolFormatNames, MapsTheSixJuceFormatsBothWays) {
  const struct {
    ProtocolType protocol;
    const char *name;
  } named[] = {
      {ProtocolType::LV2, "LV2"},
      {ProtocolType::LADSPA, "LADSPA"},
      {ProtocolType::VST, "VST"},
      {ProtocolType::VST3, "VST3"},
      {ProtocolType::AudioUnit, "AudioUnit"},
      {ProtocolType::CLAP, "CLAP"},
  };
  for (const auto &row : named) {
    EXPECT_EQ(protocol_format_names.format_name(row.protocol), row.name);
    EXPECT_EQ(protocol_format_names.protocol(row.name), row.protocol);
    EXPECT_EQ(protocol_name(row.protocol), row.name);
  }
  for (const auto protocol :
       {ProtocolType::Internal, ProtocolType::DSSI, ProtocolType::SFZ, ProtocolType::SF2,
        ProtocolType::JSFX})
    EXPECT_EQ(protocol_format_names.format_name(protocol), std::nullopt) << protocol_name(protocol);
  for (const char *unknown : {"", "vst3", "DSSI", "Internal", "CLAP "})
    EXPECT_EQ(protocol_format_names.protocol(unknown), std::nullopt) << unknown;
}

// A QPointer becomes null when its object is destroyed. Replacing the descriptor destroys the
// previous one, and destroying the configuration destroys the current one.
TEST(PluginConfiguration, OwnsItsDescriptor) {
  QPointer<PluginDescriptor> replaced;
  QPointer<PluginDescriptor> last;
  {
    PluginConfiguration configuration;
    EXPECT_EQ(configuration.descriptor(), nullptr);
    auto first = std::make_unique<PluginDescriptor>();
    replaced = first.get();
    configuration.set_descriptor(std::move(first));
    EXPECT_EQ(configuration.descriptor(), replaced.data());

    configuration.set_descriptor(std::make_unique<PluginDescriptor>());
    last = configuration.descriptor();
    EXPECT_TRUE(replaced.isNull());
    EXPECT_FALSE(last.isNull());
  }
  EXPECT_TRUE(last.isNull());
}

} // namespace
} // namespace movena::plugins
