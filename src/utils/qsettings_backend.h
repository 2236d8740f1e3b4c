#pragma once

#include "utils/settings_backend.h"

#include <QSettings>
#include <QString>

namespace movena::utils {

/// A settings store over an INI file, through QSettings. Each write goes to the file at once; a
/// write the file does not take is logged as a warning naming the file.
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
