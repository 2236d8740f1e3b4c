// The workstation's record of a plug-in before it is instantiated.
#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "plugins/plugin_category.h"
#include "plugins/protocol.h"
#include "utils/utf8_string.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <variant>

namespace juce {
class PluginDescription;
}

namespace movena::plugins {

/// What a plug-in is and where it lives. The workstation fills the public members; nothing here
/// changes them after construction.
class PluginDescriptor : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")
  Q_PROPERTY(QString name READ name CONSTANT)
  Q_PROPERTY(QString vendor READ vendor CONSTANT)
  Q_PROPERTY(QString format READ format CONSTANT)
  Q_PROPERTY(QString category READ category CONSTANT)

public:
  /// A file path, or an identifier for formats that name plug-ins by identifier (LV2 URIs).
  using PathOrId = std::variant<std::filesystem::path, utils::Utf8String>;

  PluginDescriptor();
  ~PluginDescriptor() override;

  QString name() const;
  QString vendor() const;
  /// The category text.
  QString category() const;
  /// JUCE's format name of the protocol; empty for a protocol JUCE does not name.
  QString format() const;

  /// The XML text of the JUCE description (with an XML declaration); empty for a protocol JUCE
  /// does not name.
  Q_INVOKABLE QString serializeToString() const;
  Q_INVOKABLE bool isInstrument() const;
  Q_INVOKABLE bool isEffect() const;
  Q_INVOKABLE bool isModulator() const;
  Q_INVOKABLE bool isMidiModifier() const;

  utils::Utf8String vendor_;
  utils::Utf8String name_;
  /// Free text for the workstation; nothing here reads it.
  utils::Utf8String notes_;
  /// Read by the classification predicates.
  PluginCategory category_ = PluginCategory::None;
  /// The category as text; becomes the JUCE category.
  utils::Utf8String category_text_;
  std::int32_t num_audio_ins_ = 0;
  std::int32_t num_midi_ins_ = 0;
  std::int32_t num_audio_outs_ = 0;
  std::int32_t num_midi_outs_ = 0;
  /// Counts kept for the workstation; nothing here reads them.
  std::int32_t num_ctrl_ins_ = 0;
  std::int32_t num_ctrl_outs_ = 0;
  std::int32_t num_cv_ins_ = 0;
  std::int32_t num_cv_outs_ = 0;
  /// Kept for the workstation; nothing here reads it.
  std::uint8_t architecture_64bit_ = 1;
  Protocol::ProtocolType protocol_ = Protocol::ProtocolType::Internal;
  PathOrId path_or_id_;
  /// The plug-in's identity within its file; for CLAP, the id hash (only its low 32 bits travel
  /// to JUCE).
  std::int64_t unique_id_ = 0;
  /// JUCE's older identity.
  std::int32_t deprecated_uid_ = 0;
  /// Kept for the workstation; nothing here reads them.
  std::uint8_t has_custom_ui_ = 0;
  std::uint8_t requires_bridge_ = 0;
};

/// The JUCE description of `descriptor`. Throws std::runtime_error "Unknown protocol type: <name>"
/// for a protocol JUCE does not name.
std::unique_ptr<juce::PluginDescription> to_juce_description(const PluginDescriptor &descriptor);

} // namespace movena::plugins
