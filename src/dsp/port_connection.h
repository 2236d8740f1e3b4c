#pragma once

#include "utils/uuid_identifiable_object.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace movena::dsp {

class Port;

/// A signal link from a source port to a destination port, with the settings processing applies.
class PortConnection : public QObject {
  Q_OBJECT
  QML_ELEMENT

public:
  using PortUuid = utils::UuidIdentifiableObject<Port>::Uuid;
  /// {source channel, destination channel}.
  using ChannelMapping = std::pair<std::uint8_t, std::uint8_t>;

  explicit PortConnection(QObject *parent = nullptr);
  /// A port's own copy of a connection between `source` and `destination`, with default settings.
  static std::unique_ptr<PortConnection> make_private_copy(PortUuid source, PortUuid destination);

  /// Connections are equal when they link the same two ports, whatever their settings.
  bool operator==(const PortConnection &other) const noexcept {
    return source_id == other.source_id && destination_id == other.destination_id;
  }

  PortUuid source_id;
  PortUuid destination_id;
  /// Scale applied to the source signal.
  float multiplier{1.0f};
  /// Set only in the copies ports keep for processing.
  bool is_private_copy{false};
  /// A disabled connection is skipped by all processing.
  bool enabled{true};
  /// For parameter modulation: the CV value v is used as 2v - 1.
  bool bipolar{false};
  /// For audio: mix only this source channel into this destination channel.
  std::optional<ChannelMapping> channel_mapping;
};

} // namespace movena::dsp
