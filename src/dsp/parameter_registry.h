#pragma once

#include "utils/owning_object_registry.h"

#include <variant>

namespace movena::dsp {

class ProcessorParameter;

/// The one kind the parameter registry owns.
using ParameterVariant = std::variant<ProcessorParameter *>;

/// Owns every processor parameter. Parameters hold references to their modulation ports: destroy
/// this registry before the port registry.
using ParameterRegistry = utils::OwningObjectRegistry<ParameterVariant, ProcessorParameter>;

} // namespace movena::dsp
