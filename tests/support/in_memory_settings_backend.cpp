/*
 * Keeps settings in a QHash and records each write, the last read and the read count for tests.
 */
#include "support/in_memory_settings_backend.h"

#include <type_traits>

namespace movena::test {
namespace {

// True only when the key was given as UTF-16 text, not as Latin-1 or UTF-8.
bool is_utf16(QAnyStringView key) {
  return key.visit([](auto view) { return std::is_same_v<decltype(view), QStringView>; });
}

} // namespace

// Unknown keys yield default_value.
QVariant InMemorySettingsBackend::value(QAnyStringView key, const QVariant &default_value) const {
  last_read_ = SettingsAccess{key.toString(), is_utf16(key), default_value};
  ++read_count_;
  return values_.value(last_read_->key, default_value);
}

void InMemorySettingsBackend::set_value(QAnyStringView key, const QVariant &value) {
  const auto &write = writes_.emplace_back(key.toString(), is_utf16(key), value);
  values_.insert(write.key, value);
  if (write_observer_)
    write_observer_(write);
}

void InMemorySettingsBackend::clear_history() {
  writes_.clear();
  last_read_.reset();
  read_count_ = 0;
}

} // namespace movena::test
