#include "utils/qsettings_backend.h"

#include "utils/log_at.h"
#include "utils/qstring_formatter.h"

#include <QAbstractEventDispatcher>

#include <string_view>

namespace movena::utils {

namespace {

// What QSettings does with the lines it cannot parse.
constexpr std::string_view malformed_note =
    ": it is malformed; the lines that cannot be read are dropped at the next write";

} // namespace

QSettingsBackend::QSettingsBackend(const QString &file_path)
    : settings_(file_path, QSettings::IniFormat) {
  // Construction only reads the file.
  if (const auto status = settings_.status(); status != QSettings::NoError) {
    log_at(
        LogLevel::Warn, "Could not read the settings file {}{}", settings_.fileName(),
        status == QSettings::FormatError ? malformed_note : std::string_view{});
  }
  sync_timer_.setSingleShot(true);
  sync_timer_.setInterval(0);
  QObject::connect(&sync_timer_, &QTimer::timeout, &sync_timer_, [this] { sync_and_warn(); });
}

QSettingsBackend::~QSettingsBackend() {
  if (sync_timer_.isActive())
    sync_and_warn();
}

QVariant QSettingsBackend::value(QAnyStringView key, const QVariant &default_value) const {
  return settings_.value(key, default_value);
}

void QSettingsBackend::set_value(QAnyStringView key, const QVariant &value) {
  settings_.setValue(key, value);
  // Without an event loop no turn ends.
  if (QAbstractEventDispatcher::instance(sync_timer_.thread()) == nullptr)
    sync_and_warn();
  else if (!sync_timer_.isActive())
    sync_timer_.start();
}

QSettings::Status QSettingsBackend::sync() {
  sync_timer_.stop();
  // QSettings keeps the first error it met for good. A new object over the same path shares the
  // file's pending changes, so its status is this sync's own outcome.
  QSettings this_sync(settings_.fileName(), QSettings::IniFormat);
  this_sync.sync();
  return this_sync.status();
}

void QSettingsBackend::sync_and_warn() {
  // QSettings keeps a change it could not write and serves it until the program ends; each later
  // sync tries to write it again.
  const auto status = sync();
  if (status == QSettings::AccessError) {
    log_at(LogLevel::Warn, "Could not write the settings file {}", settings_.fileName());
  } else if (status == QSettings::FormatError) {
    // Another program changed the file.
    log_at(
        LogLevel::Warn, "Could not read the settings file {}{}", settings_.fileName(),
        malformed_note);
  }
}

} // namespace movena::utils
