// No QCoreApplication exists in this binary: only then can the application name be empty.

#include <QCoreApplication>

#include "scoped_user_directories.h"
#include "support/in_memory_settings_backend.h"
#include "utils/app_settings.h"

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

} // namespace
} // namespace movena::utils
