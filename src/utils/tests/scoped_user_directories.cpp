/*
 * Redirects HOME, XDG_CONFIG_HOME and XDG_DATA_HOME into a temporary directory for the object's
 * lifetime. set records each variable's previous value, or its absence, before overwriting it, and
 * the destructor puts those back.
 */
#include "scoped_user_directories.h"

#include <QDir>

#include <cstdlib>
#include <stdexcept>

namespace movena::test {

ScopedUserDirectories::ScopedUserDirectories() {
  if (!root_.isValid())
    throw std::runtime_error("cannot create a temporary directory");
  // The home folder has a non-ASCII name, so paths must survive the UTF-8 conversion in set.
  home_ = root_.filePath(QString::fromUtf8("hôme"));
  if (!QDir().mkpath(home_))
    throw std::runtime_error("cannot create the home directory");
  set("HOME", home_);
  set("XDG_CONFIG_HOME", home_ + QStringLiteral("/config"));
  set("XDG_DATA_HOME", home_ + QStringLiteral("/data"));
}

ScopedUserDirectories::~ScopedUserDirectories() {
  for (const auto &[name, value] : saved_) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
}

void ScopedUserDirectories::set(const char *name, const QString &value) {
  const char *old = std::getenv(name);
  // nullopt marks a variable that was unset, so the destructor unsets it rather than setting it
  // empty.
  saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
  ::setenv(name, value.toUtf8().constData(), 1);
}

} // namespace movena::test
