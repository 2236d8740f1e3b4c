#pragma once

#include "utils/settings_backend.h"

#include <QSettings>
#include <QString>
#include <QTimer>

namespace movena::utils {

/// A settings store over an INI file, through QSettings. A write is served at once and reaches
/// the file at the end of the current turn of the thread's event loop, with every other write of
/// that turn in one sync (at once on a thread without an event loop); destruction syncs what is
/// still waiting. A sync the file does not take, and a file that cannot be read, are logged as
/// warnings naming the file.
class QSettingsBackend : public ISettingsBackend {
public:
  explicit QSettingsBackend(const QString &file_path);
  ~QSettingsBackend() override;

  QVariant value(QAnyStringView key, const QVariant &default_value) const override;
  void set_value(QAnyStringView key, const QVariant &value) override;

  /// Writes pending changes to the file and rereads what others changed there; an error status
  /// tells that this sync could not write or read the file.
  QSettings::Status sync();

private:
  void sync_and_warn();

  QSettings settings_;
  /// Zero-time and single-shot: runs the sync when the event loop's turn ends.
  QTimer sync_timer_;
};

} // namespace movena::utils
