#include "utils/qsettings_backend.h"

namespace movena::utils {

QSettingsBackend::QSettingsBackend(const QString &file_path)
    : settings_(file_path, QSettings::IniFormat) {}

QVariant QSettingsBackend::value(QAnyStringView key, const QVariant &default_value) const {
  return settings_.value(key, default_value);
}

void QSettingsBackend::set_value(QAnyStringView key, const QVariant &value) {
  settings_.setValue(key, value);
}

QSettings::Status QSettingsBackend::sync() {
  settings_.sync();
  return settings_.status();
}

} // namespace movena::utils
