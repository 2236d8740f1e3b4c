#pragma once

#include "dsp/processor_parameter.h"

#include <cmath>
#include <limits>

namespace movena::dsp {

/// Whether a switch such as a bypass, mute, solo, mono or polarity parameter is on: its real
/// value (of its current value) is 1 within a float's epsilon.
inline bool is_on(const ProcessorParameter &parameter) noexcept {
  const float real = parameter.range().convertFrom0To1(parameter.currentValue());
  return std::abs(real - 1.0f) < std::numeric_limits<float>::epsilon();
}

} // namespace movena::dsp
