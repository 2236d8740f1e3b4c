#pragma once

#include "utils/settings_backend.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace movena::test {

// One call on the store: the key as it came and the value written, or the default a read was
// handed.
struct SettingsAccess {
  QString key;
  bool key_is_utf16 = false;
  QVariant value;
};

// A settings store that keeps its values in memory and remembers every write and the last read.
class InMemorySettingsBackend : public utils::ISettingsBackend {
public:
  QVariant value(QAnyStringView key, const QVariant &default_value) const override;
  void set_value(QAnyStringView key, const QVariant &value) override;

  bool contains(const QString &key) const { return values_.contains(key); }
  // Every set_value call, in order.
  const std::vector<SettingsAccess> &writes() const noexcept { return writes_; }
  const std::optional<SettingsAccess> &last_read() const noexcept { return last_read_; }
  std::size_t read_count() const noexcept { return read_count_; }
  // Called inside each set_value, after the value is stored.
  void set_write_observer(std::function<void(const SettingsAccess &)> observer) {
    write_observer_ = std::move(observer);
  }
  // Forgets the calls, keeping the values (for long loops).
  void clear_history();

private:
  QHash<QString, QVariant> values_;
  std::vector<SettingsAccess> writes_;
  mutable std::optional<SettingsAccess> last_read_;
  mutable std::size_t read_count_ = 0;
  std::function<void(const SettingsAccess &)> write_observer_;
};

} // namespace movena::test
