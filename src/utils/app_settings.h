#pragma once

#include "utils/app_settings_keys.h"
#include "utils/settings_backend.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace movena::utils {

namespace detail {
/// Logs "setting '<name>' to '<value>'" at debug level; does nothing without a global logger.
void log_setting_change(const char *name, const QVariant &value);
} // namespace detail

#define MOVENA_APP_SETTING_PROPERTY(type, key, default_value)                                      \
  Q_PROPERTY(type key READ key WRITE set_##key NOTIFY key##Changed)
#define MOVENA_APP_SETTING_ACCESSORS(type, key, default_value)                                     \
  type key() const;                                                                                \
  void set_##key(type value);
#define MOVENA_APP_SETTING_SIGNAL(type, key, default_value) void key##Changed(type value);

/// The workstation's user settings, one property per key of app_settings_keys.h. Every value lives
/// in the store: a read asks it (handing it the key's default), a write that changes the value
/// logs the change, stores it and emits the key's change signal. Used on the main thread only.
class AppSettings : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")
  MOVENA_APP_SETTINGS_KEYS(MOVENA_APP_SETTING_PROPERTY)

public:
  /// `backend` must outlive the settings.
  explicit AppSettings(ISettingsBackend &backend, QObject *parent = nullptr);

  /// Per key: the getter `key()` and the setter `set_key(value)`, which does nothing when the
  /// value counts as unchanged (floating-point values within a relative 1e-12, or 1e-5 for
  /// floats; NaN and infinities always change).
  MOVENA_APP_SETTINGS_KEYS(MOVENA_APP_SETTING_ACCESSORS)

Q_SIGNALS:
  /// Per key: `keyChanged(value)`, emitted after the store has been written.
  MOVENA_APP_SETTINGS_KEYS(MOVENA_APP_SETTING_SIGNAL)

private:
  template <typename T>
  T read(QStringView key, const QVariant &default_value) const;
  template <typename T>
  void write(
      QStringView key, const char *name, const QVariant &default_value, T value,
      void (AppSettings::*changed)(T));

  ISettingsBackend *backend_;
};

#undef MOVENA_APP_SETTING_PROPERTY
#undef MOVENA_APP_SETTING_ACCESSORS
#undef MOVENA_APP_SETTING_SIGNAL

} // namespace movena::utils
