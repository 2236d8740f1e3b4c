#pragma once

#include "utils/settings_backend.h"

#include <QSettings>
#include <QString>

namespace movena::utils {

/// A settings store over an INI file, through QSettings. Each write goes to the file at once; a
/// write the file does not take, and a file that cannot be read, are logged as warnings naming
/// the file.
class QSettingsBackend : public ISettingsBackend {
public:
  explicit QSettingsBackend(const QString &file_path);

  QVariant value(QAnyStringView key, const QVariant &default_value) const override;
  void set_value(QAnyStringView key, const QVariant &value) override;

  /// Writes pending changes to the file and rereads what others changed there; an error status
  /// tells that this sync could not write or read the file.
  QSettings::Status sync();

private:
  void sync_and_warn();

  QSettings settings_;
};

} // namespace movena::utils
