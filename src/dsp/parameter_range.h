#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace movena::dsp {

/// How a parameter's normalised value in [0, 1] maps to its real value. All conversions compute
/// in single precision.
class ParameterRange {
  Q_GADGET
  QML_VALUE_TYPE(parameterRange)

public:
  /// The mapping kind.
  enum class Type : std::uint8_t {
    Linear = 0,
    Toggle = 1,
    Integer = 2,
    GainAmplitude = 3,
    Logarithmic = 4,
    Enumeration = 5,
    Trigger = 6,
  };
  Q_ENUM(Type)

  /// Linear from 0 to 1, zero point 0 and default 0.
  ParameterRange() = default;
  ParameterRange(
      Type type, float min_value, float max_value, float zero_value = 0.0f,
      float default_value = 0.0f) noexcept
      : type_(type),
        min_value_(min_value),
        max_value_(max_value),
        zero_value_(zero_value),
        default_value_(default_value) {}

  /// The real value of the normalised value `normalized_val` (not clamped).
  Q_INVOKABLE float convertFrom0To1(float normalized_val) const noexcept;
  /// The normalised value of the real value `real_val`; only `Logarithmic` clamps it to [0, 1].
  /// A linear or logarithmic range whose ends are equal gives 0.
  Q_INVOKABLE float convertTo0To1(float real_val) const noexcept;

  Type type_{Type::Linear};
  /// Lower end of the real range.
  float min_value_{0.0f};
  /// Upper end of the real range.
  float max_value_{1.0f};
  /// The range's zero point; no conversion uses it.
  float zero_value_{0.0f};
  /// Default real value.
  float default_value_{0.0f};
};

} // namespace movena::dsp
