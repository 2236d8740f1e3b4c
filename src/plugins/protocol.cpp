/*
 * Gives the QML ProtocolType type its constructor and destructor, and names protocol values from a
 * table indexed by value, whose size the assertion ties to the last enumerator.
 */
#include "plugins/protocol.h"

namespace movena::plugins {

namespace {

// Indexed by value.
constexpr std::array<std::string_view, 11> protocol_names{
    "Internal", "LV2", "DSSI", "LADSPA", "VST", "VST3", "AudioUnit", "SFZ", "SF2", "CLAP", "JSFX"};

static_assert(protocol_names.size() == static_cast<std::size_t>(Protocol::ProtocolType::JSFX) + 1);

} // namespace

Protocol::Protocol(QObject *parent) : QObject(parent) {}

Protocol::~Protocol() = default;

std::string protocol_name(Protocol::ProtocolType protocol) {
  const auto value = static_cast<std::size_t>(protocol);
  if (value < protocol_names.size())
    return std::string{protocol_names[value]};
  // For example, a value of 11 gives "11".
  return std::to_string(value);
}

} // namespace movena::plugins
