// No QCoreApplication exists in this binary: only then can the application name be empty, and
// the main thread has no event loop.

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "scoped_user_directories.h"
#include "support/in_memory_settings_backend.h"
#include "utils/app_settings.h"
#include "utils/qsettings_backend.h"

#include <gtest/gtest.h>

namespace movena::utils {
namespace {

TEST(AppSettingsWithoutApplicationTest, EmptyApplicationNameLeavesATrailingSeparator) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  ASSERT_TRUE(QCoreApplication::applicationName().isEmpty());
  const test::ScopedUserDirectories directories;
  test::InMemorySettingsBackend backend;
  const AppSettings settings(backend);
  EXPECT_EQ(settings.new_project_directory(), directories.home() + QStringLiteral("/Documents/"));
  EXPECT_TRUE(backend.writes().empty());
}

TEST(QSettingsBackendWithoutEventLoopTest, EachWriteReachesTheFileAtOnce) {
  ASSERT_EQ(QCoreApplication::instance(), nullptr);
  const QTemporaryDir directory;
  const QString file = directory.filePath(QStringLiteral("settings.ini"));
  QSettingsBackend backend(file);
  backend.set_value(u"undoStackLength", 7);
  // A new path, which QSettings has not cached.
  const QString copy = directory.filePath(QStringLiteral("copy.ini"));
  ASSERT_TRUE(QFile::copy(file, copy));
  EXPECT_EQ(QSettings(copy, QSettings::IniFormat).value(u"undoStackLength"), QVariant(7));
}

} // namespace
} // namespace movena::utils
