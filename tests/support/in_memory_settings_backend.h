#pragma once

#include "utils/settings_backend.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <utility>
#include <vector>

namespace movena::test {

// A settings store that keeps its values in memory and remembers every write.
class InMemorySettingsBackend : public utils::ISettingsBackend {
public:
  QVariant value(QAnyStringView key, const QVariant &default_value) const override;
  void set_value(QAnyStringView key, const QVariant &value) override;

  bool contains(const QString &key) const { return values_.contains(key); }
  // Every set_value call, in order.
  const std::vector<std::pair<QString, QVariant>> &writes() const noexcept { return writes_; }

private:
  QHash<QString, QVariant> values_;
  std::vector<std::pair<QString, QVariant>> writes_;
};

} // namespace movena::test
