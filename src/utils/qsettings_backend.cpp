#include "utils/qsettings_backend.h"

#include "utils/logging.h"
#include "utils/qstring_formatter.h"

#include <source_location>

namespace movena::utils {

QSettingsBackend::QSettingsBackend(const QString &file_path)
    : settings_(file_path, QSettings::IniFormat) {}

QVariant QSettingsBackend::value(QAnyStringView key, const QVariant &default_value) const {
  return settings_.value(key, default_value);
}

void QSettingsBackend::set_value(QAnyStringView key, const QVariant &value) {
  settings_.setValue(key, value);
  // QSettings keeps a change it could not write and serves it until the program ends.
  if (sync() != QSettings::NoError) {
    utils::log_formatted(
        std::source_location::current(), LogLevel::Warn, "Could not write the settings file {}",
        settings_.fileName());
  }
}

QSettings::Status QSettingsBackend::sync() {
  settings_.sync();
  return settings_.status();
}

} // namespace movena::utils
