/*
 * Converts parameter values between the normalised [0, 1] scale and the real scale, chosen by
 * range type. Integer, Enumeration and Trigger fall through to the linear formula.
 */
#include "dsp/parameter_range.h"

#include <algorithm>
#include <cmath>

namespace movena::dsp {

namespace {

constexpr float epsilon = 1.1920929e-7f;

/// Logarithmic ends and positions near zero stand in as 1e-20, so no logarithm sees 0.
float nonzero(float value) noexcept {
  return std::abs(value) < epsilon ? 1e-20f : value;
}

} // namespace

float ParameterRange::convertFrom0To1(float normalized_val) const noexcept {
  switch (type_) {
  case Type::Logarithmic: {
    const float lo = nonzero(min_value_);
    const float hi = nonzero(max_value_);
    // Example: ends 20 and 20000 with 0.5 give 20 x 1000^0.5, about 632.5; a normalised 0 becomes
    // 1e-20, so the result is the lower end.
    return lo * std::pow(hi / lo, nonzero(normalized_val));
  }
  case Type::Toggle:
    // Any value from 0.001 upward counts as on.
    return normalized_val >= 0.001f ? 1.0f : 0.0f;
  case Type::GainAmplitude: {
    // x^(1/8) as three square roots.
    const float root = std::sqrt(std::sqrt(std::sqrt(normalized_val)));
    // Example: 1 gives a root of 1 and 2^((198 - 192) / 6) = 2.
    return std::pow(2.0f, (198.0f * root - 192.0f) * 0.16666667f);
  }
  default:
    return min_value_ + (max_value_ - min_value_) * normalized_val;
  }
}

float ParameterRange::convertTo0To1(float real_val) const noexcept {
  switch (type_) {
  case Type::Logarithmic: {
    if (real_val <= 0.0f)
      return 0.0f;
    const float lo = nonzero(min_value_);
    const float hi = nonzero(max_value_);
    if (hi == lo)
      return 0.0f;
    // Example: 632.5 on ends 20 and 20000 gives log(31.6) / log(1000), about 0.5.
    return std::clamp(std::log(real_val / lo) / std::log(hi / lo), 0.0f, 1.0f);
  }
  case Type::Toggle:
    // Toggle passes the real value through unchanged.
    return real_val;
  case Type::GainAmplitude: {
    if (real_val <= 1e-5f)
      return 1e-20f;
    if (std::abs(real_val - 1.0f) < epsilon)
      return 0.7817868f;
    // The eighth power as three squarings.
    const float base = 6.0f * std::log(real_val) + 133.08426f;
    const float square = base * base;
    const float fourth = square * square;
    return fourth * fourth * 7.94465e-18f;
  }
  default:
    if (max_value_ == min_value_)
      return 0.0f;
    // Not clamped: 2 on a range of 0 to 1 gives 2.
    return (real_val - min_value_) / (max_value_ - min_value_);
  }
}

} // namespace movena::dsp
