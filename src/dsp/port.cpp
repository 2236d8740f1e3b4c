/*
 * Constructs ports; a port's node name defaults to its label.
 */
#include "dsp/port.h"

namespace movena::dsp {

Port::Port(PortType type, PortFlow flow, utils::Utf8String label)
    : full_designation_provider_([](const Port &port) { return port.label(); }),
      type_(type),
      flow_(flow),
      label_(std::move(label)) {}

} // namespace movena::dsp
