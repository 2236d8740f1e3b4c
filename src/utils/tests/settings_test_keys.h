#pragma once

// The settings' keys written out once more, apart from the code's own table, so that a typo in
// either shows.

#include <QMetaProperty>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <span>
#include <string>

namespace movena::test {

struct SettingsTestKey {
  const char *name;
  QMetaType type;
  // Invalid for the keys without default and for the computed ones.
  QVariant default_value;
  bool computed = false;
};

std::span<const SettingsTestKey> settings_test_keys();

// A value of the key's type that differs from its default, and its text in the change log.
struct SettingsTestChange {
  QVariant value;
  std::string text;
};
SettingsTestChange settings_test_change(const SettingsTestKey &key);

// Same type and same value, bit for bit for floating point (NaN equals NaN).
bool same_setting(const QVariant &a, const QVariant &b);

// The settings' property named `name`.
QMetaProperty settings_property(const char *name);

} // namespace movena::test
