// The plug-in formats the workstation knows, and the names JUCE gives some of them.
#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace movena::plugins {

/// Carries the plug-in format enumeration into QML, as "ProtocolType".
class Protocol : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ProtocolType)

public:
  /// A plug-in format.
  enum class ProtocolType : std::uint8_t {
    Internal,
    LV2,
    DSSI,
    LADSPA,
    VST,
    VST3,
    AudioUnit,
    SFZ,
    SF2,
    CLAP,
    JSFX,
  };
  Q_ENUM(ProtocolType)

  explicit Protocol(QObject *parent = nullptr);
  ~Protocol() override;
};

/// The enumerator's name ("VST3"); the number for a value past the last enumerator.
std::string protocol_name(Protocol::ProtocolType protocol);

/// The six protocols that JUCE hosts, with JUCE's format names, looked up both ways.
class ProtocolFormatNames {
public:
  /// JUCE's format name of `protocol`; nothing for a protocol that JUCE does not name.
  constexpr std::optional<std::string_view>
  format_name(Protocol::ProtocolType protocol) const noexcept {
    for (const auto &[row_protocol, row_name] : rows_) {
      if (row_protocol == protocol)
        return row_name;
    }
    return std::nullopt;
  }

  /// The protocol of JUCE's format name `name` (exact bytes); nothing for any other text.
  constexpr std::optional<Protocol::ProtocolType> protocol(std::string_view name) const noexcept {
    for (const auto &[row_protocol, row_name] : rows_) {
      if (row_name == name)
        return row_protocol;
    }
    return std::nullopt;
  }

private:
  using Row = std::pair<Protocol::ProtocolType, std::string_view>;
  static constexpr std::array<Row, 6> rows_{{
      {Protocol::ProtocolType::LV2, "LV2"},
      {Protocol::ProtocolType::LADSPA, "LADSPA"},
      {Protocol::ProtocolType::VST, "VST"},
      {Protocol::ProtocolType::VST3, "VST3"},
      {Protocol::ProtocolType::AudioUnit, "AudioUnit"},
      {Protocol::ProtocolType::CLAP, "CLAP"},
  }};
};

/// The format names of the protocols that JUCE hosts; constant, so readable from any thread.
inline constexpr ProtocolFormatNames protocol_format_names{};

} // namespace movena::plugins
