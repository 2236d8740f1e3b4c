#include "utils/log_at.h"
#include "utils/app_settings.h"

#include "utils/logging.h"
#include "utils/qvariant_formatter.h"
#include "utils/utf8_string.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <utility>

namespace movena::utils {

namespace detail {

void log_setting_change(const char *name, const QVariant &value) {
  log_at(LogLevel::Debug, "setting '{}' to '{}'", name, value);
}

} // namespace detail

namespace {

// The default of the keys that have none: the store is handed an invalid QVariant.
struct NoDefault {};
constexpr NoDefault no_default;

template <typename T>
QVariant make_default(const T &value) {
  return QVariant::fromValue(value);
}

template <typename T>
QVariant make_default(NoDefault) {
  return {};
}

QString app_data_directory() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The documents directory with the application's name appended as one path component (an empty
// name leaves a trailing '/').
QString documents_project_directory() {
  const std::filesystem::path documents =
      Utf8String::from_qstring(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
          .str();
  const auto joined =
      documents / Utf8String::from_qstring(QCoreApplication::applicationName()).str();
  return Utf8String(joined.generic_string()).to_qstring();
}

// The stored value in the key's type; what does not convert reads as the type's zero value.
template <typename T>
T converted(const QVariant &stored) {
  return stored.value<T>();
}

// Qt's conversion wraps numbers beyond 32 bits ("4294967424" reads as 128): those read 0 instead.
template <>
int converted<int>(const QVariant &stored) {
  if (stored.metaType() == QMetaType::fromType<int>())
    return stored.toInt();
  bool is_number = false;
  const double number = stored.toDouble(&is_number);
  constexpr double lowest = std::numeric_limits<int>::min();
  constexpr double highest = std::numeric_limits<int>::max();
  if (is_number && !(number >= lowest && number <= highest))
    return 0;
  return stored.value<int>();
}

template <typename T>
bool unchanged(const T &current, const T &value) {
  return current == value;
}

// Relative comparisons: zero equals only zero, and NaN or an infinity never counts as unchanged.
bool unchanged(double current, double value) {
  return std::abs(current - value) * 1e12 <= std::min(std::abs(current), std::abs(value));
}

bool unchanged(float current, float value) {
  return std::abs(current - value) * 100000.0f <= std::min(std::abs(current), std::abs(value));
}

} // namespace

AppSettings::AppSettings(ISettingsBackend &backend, QObject *parent)
    : QObject(parent),
      backend_(&backend) {}

template <typename T>
T AppSettings::read(QStringView key, const QVariant &default_value) const {
  return converted<T>(backend_->value(key, default_value));
}

template <typename T>
void AppSettings::write(
    QStringView key, const char *name, const QVariant &default_value, T value,
    void (AppSettings::*changed)(T)) {
  if (unchanged(read<T>(key, default_value), value))
    return;
  const QVariant stored = QVariant::fromValue(value);
  detail::log_setting_change(name, stored);
  backend_->set_value(key, stored);
  Q_EMIT(this->*changed)(value);
}

#define MOVENA_APP_SETTING_DEFINITION(type, key, default_value)                                    \
  type AppSettings::key() const {                                                                  \
    return read<type>(u"" #key, make_default<type>(default_value));                                \
  }                                                                                                \
  void AppSettings::set_##key(type value) {                                                        \
    write<type>(                                                                                   \
        u"" #key, #key, make_default<type>(default_value), std::move(value),                       \
        &AppSettings::key##Changed);                                                               \
  }

MOVENA_APP_SETTINGS_KEYS(MOVENA_APP_SETTING_DEFINITION)

#undef MOVENA_APP_SETTING_DEFINITION

} // namespace movena::utils
