#pragma once

#include <QAnyStringView>
#include <QVariant>

namespace movena::utils {

/// The workstation's key/value store behind the application settings.
class ISettingsBackend {
public:
  virtual ~ISettingsBackend() = default;

  /// The value stored under `key`, or `default_value` when the key holds nothing.
  virtual QVariant value(QAnyStringView key, const QVariant &default_value) const = 0;
  virtual void set_value(QAnyStringView key, const QVariant &value) = 0;
};

} // namespace movena::utils
