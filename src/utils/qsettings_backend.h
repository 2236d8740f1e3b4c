#pragma once

#include "utils/settings_backend.h"

#include <QSettings>
#include <QString>

namespace movena::utils {

/// A settings store over an INI file, through QSettings. Writes reach the file on `sync()`, when
/// the store is destroyed, or when Qt's event loop next runs.
class QSettingsBackend : public ISettingsBackend {
public:
  explicit QSettingsBackend(const QString &file_path);

  QVariant value(QAnyStringView key, const QVariant &default_value) const override;
  void set_value(QAnyStringView key, const QVariant &value) override;

  /// Writes pending changes to the file and rereads what others changed there; an error status
  /// tells that the file could not be written or read.
  QSettings::Status sync();

private:
  QSettings settings_;
};

} // namespace movena::utils
