#pragma once

#include "utils/owning_object_registry.h"

#include <variant>

namespace movena::dsp {

class Port;
class MidiPort;
class AudioPort;
class CVPort;

/// The kinds the port registry owns. The order differs from PortType's numbering.
using PortVariant = std::variant<MidiPort *, AudioPort *, CVPort *>;

constexpr bool is_midi_port(const PortVariant &port) noexcept {
  return port.index() == 0;
}
constexpr bool is_audio_port(const PortVariant &port) noexcept {
  return port.index() == 1;
}
constexpr bool is_cv_port(const PortVariant &port) noexcept {
  return port.index() == 2;
}

using PortRegistry = utils::OwningObjectRegistry<PortVariant, Port>;

} // namespace movena::dsp
