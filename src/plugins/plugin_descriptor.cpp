/*
 * Presents a plug-in descriptor's text fields to QML as QStrings and classifies the plug-in as an
 * instrument, effect, modulator or MIDI modifier from its category and port counts. It also
 * converts the descriptor into a juce::PluginDescription. format() and to_juce_description both
 * look up JUCE's name for the protocol in protocol_format_names. serializeToString goes through
 * to_juce_description and turns its throw into an empty string.
 */
#include "plugins/plugin_descriptor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <fmt/format.h>

#include <stdexcept>
#include <string_view>

namespace movena::plugins {

namespace {

// The length is passed explicitly, so the view does not need a terminating null. Text longer than
// INT_MAX does not fit JUCE's int length.
juce::String juce_text_of(std::string_view utf8) {
  return juce::String::fromUTF8(utf8.data(), static_cast<int>(utf8.size()));
}

// A path is converted from its native string form. Otherwise the variant holds the Utf8String
// identifier, so std::get cannot throw here.
juce::String file_or_identifier_of(const PluginDescriptor::PathOrId &path_or_id) {
  if (const auto *path = std::get_if<std::filesystem::path>(&path_or_id))
    return juce_text_of(path->native());
  return juce_text_of(std::get<utils::Utf8String>(path_or_id).view());
}

// A zero or negative count means the plug-in has no ports of that kind.
bool counts(std::int32_t count) noexcept {
  return count > 0;
}

bool is_one_of(PluginCategory category, std::initializer_list<PluginCategory> categories) noexcept {
  for (const auto candidate : categories) {
    if (category == candidate)
      return true;
  }
  return false;
}

} // namespace

PluginDescriptor::PluginDescriptor() = default;

PluginDescriptor::~PluginDescriptor() = default;

QString PluginDescriptor::name() const {
  return name_.to_qstring();
}

QString PluginDescriptor::vendor() const {
  return vendor_.to_qstring();
}

QString PluginDescriptor::category() const {
  return category_text_.to_qstring();
}

QString PluginDescriptor::format() const {
  // An empty QString stands for a protocol that JUCE does not name, instead of throwing as
  // to_juce_description does.
  const auto format_name = protocol_format_names.format_name(protocol_);
  if (!format_name)
    return {};
  return QString::fromUtf8(format_name->data(), static_cast<qsizetype>(format_name->size()));
}

QString PluginDescriptor::serializeToString() const {
  try {
    // createXml returns an owned element, which is released at the end of this statement after
    // being turned into text.
    const auto xml = to_juce_description(*this)->createXml()->toString();
    return QString::fromUtf8(xml.toRawUTF8(), static_cast<qsizetype>(xml.getNumBytesAsUTF8()));
  } catch (const std::exception &) {
    // QML must not see an exception; a descriptor JUCE cannot describe has no XML.
    return {};
  }
}

bool PluginDescriptor::isInstrument() const {
  // An explicit Instrument category decides the result. With no category, the ports decide: for
  // example, 1 MIDI input and 2 audio outputs give true, unless the protocol is VST.
  if (category_ == PluginCategory::Instrument)
    return true;
  return category_ == PluginCategory::None && counts(num_midi_ins_) && counts(num_audio_outs_) &&
         protocol_ != Protocol::ProtocolType::VST;
}

bool PluginDescriptor::isEffect() const {
  // An uncategorised plug-in is an effect when it has both audio inputs and outputs. A categorised
  // one is an effect for any listed category except Instrument and MIDI, so an unlisted value such
  // as 40 gives false.
  if (category_ == PluginCategory::None)
    return counts(num_audio_ins_) && counts(num_audio_outs_);
  return is_listed_category(category_) &&
         !is_one_of(category_, {PluginCategory::Instrument, PluginCategory::MIDI});
}

bool PluginDescriptor::isModulator() const {
  // CV outputs are required in every case. Uncategorised plug-ins qualify as long as they have
  // them.
  return counts(num_cv_outs_) &&
         is_one_of(
             category_,
             {PluginCategory::None, PluginCategory::Envelope, PluginCategory::Generator,
              PluginCategory::Constant, PluginCategory::Oscillator, PluginCategory::Modulator,
              PluginCategory::Utility, PluginCategory::Converter, PluginCategory::Function});
}

bool PluginDescriptor::isMidiModifier() const {
  // This mirrors isInstrument: an explicit MIDI category decides the result, and otherwise the
  // plug-in needs MIDI inputs and outputs and must not be VST.
  if (category_ == PluginCategory::MIDI)
    return true;
  return category_ == PluginCategory::None && counts(num_midi_ins_) && counts(num_midi_outs_) &&
         protocol_ != Protocol::ProtocolType::VST;
}

std::unique_ptr<juce::PluginDescription> to_juce_description(const PluginDescriptor &descriptor) {
  auto description = std::make_unique<juce::PluginDescription>();
  description->fileOrIdentifier = file_or_identifier_of(descriptor.path_or_id_);
  const auto format_name = protocol_format_names.format_name(descriptor.protocol_);
  // The throw happens before the text fields are filled. The partly built description is then
  // freed by its unique_ptr.
  if (!format_name) {
    throw std::runtime_error(
        fmt::format("Unknown protocol type: {}", protocol_name(descriptor.protocol_)));
  }
  description->pluginFormatName = juce_text_of(*format_name);
  description->name = juce_text_of(descriptor.name_.view());
  description->manufacturerName = juce_text_of(descriptor.vendor_.view());
  description->category = juce_text_of(descriptor.category_text_.view());
  // The low 32 bits, so a CLAP id hash stored sign-extended gives back the hash.
  description->uniqueId = static_cast<int>(static_cast<std::uint32_t>(descriptor.unique_id_));
  description->deprecatedUid = descriptor.deprecated_uid_;
  return description;
}

} // namespace movena::plugins
