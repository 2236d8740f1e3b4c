#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace movena::test {

// Points HOME and the XDG directories into a fresh temporary folder (named with non-ASCII text)
// until destroyed, so Qt's standard paths lie there: documents in <home>/Documents, application
// data under <home>/data.
class ScopedUserDirectories {
public:
  ScopedUserDirectories();
  ~ScopedUserDirectories();
  ScopedUserDirectories(const ScopedUserDirectories &) = delete;
  ScopedUserDirectories &operator=(const ScopedUserDirectories &) = delete;

  const QString &home() const noexcept { return home_; }

private:
  void set(const char *name, const QString &value);

  QTemporaryDir root_;
  QString home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace movena::test
