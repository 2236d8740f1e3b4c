#include "support/in_memory_settings_backend.h"

namespace movena::test {

QVariant InMemorySettingsBackend::value(QAnyStringView key, const QVariant &default_value) const {
  return values_.value(key.toString(), default_value);
}

void InMemorySettingsBackend::set_value(QAnyStringView key, const QVariant &value) {
  values_.insert(key.toString(), value);
  writes_.emplace_back(key.toString(), value);
}

} // namespace movena::test
