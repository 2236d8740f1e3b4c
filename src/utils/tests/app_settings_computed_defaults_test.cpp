/*
 * Checks that AppSettings derives the new-project directory and the user data path from the
 * current application name under the home directory that ScopedUserDirectories provides,
 * recomputing both on each read without storing them. The computed path is also the default the
 * backend is handed on a read. Setting either key to its computed value writes nothing.
 */
#include <QCoreApplication>

#include "scoped_user_directories.h"
#include "support/in_memory_settings_backend.h"
#include "utils/app_settings.h"

#include <gtest/gtest.h>

namespace movena::utils {
namespace {

class AppSettingsComputedDefaultsTest : public testing::Test {
protected:
  AppSettingsComputedDefaultsTest() { QCoreApplication::setApplicationName(QStringLiteral("X")); }

  test::ScopedUserDirectories directories_;
  int argc_ = 0;
  // argc_ is declared before app_, so it is built first; QCoreApplication keeps a reference to it
  // for its whole lifetime.
  QCoreApplication app_{argc_, nullptr};
  test::InMemorySettingsBackend backend_;
  AppSettings settings_{backend_};
};

TEST_F(AppSettingsComputedDefaultsTest, FollowTheApplicationNameAndUserDirectoriesUnstored) {
  const QString &home = directories_.home();
  EXPECT_EQ(settings_.new_project_directory(), home + QStringLiteral("/Documents/X"));
  EXPECT_EQ(backend_.last_read()->value, QVariant(home + QStringLiteral("/Documents/X")));
  EXPECT_EQ(settings_.movena_user_path(), home + QStringLiteral("/data/X"));

  // Renaming the application moves both paths on their next read.
  QCoreApplication::setApplicationName(QString::fromUtf8("Ÿ Studio"));
  EXPECT_EQ(settings_.new_project_directory(), home + QString::fromUtf8("/Documents/Ÿ Studio"));
  EXPECT_EQ(settings_.movena_user_path(), home + QString::fromUtf8("/data/Ÿ Studio"));

  // Setting the computed value is no change, and the setter's read computes it anew.
  settings_.set_new_project_directory(home + QString::fromUtf8("/Documents/Ÿ Studio"));
  settings_.set_movena_user_path(home + QString::fromUtf8("/data/Ÿ Studio"));
  EXPECT_TRUE(backend_.writes().empty());
  EXPECT_FALSE(backend_.contains(QStringLiteral("new_project_directory")));
  EXPECT_FALSE(backend_.contains(QStringLiteral("movena_user_path")));

  // Only a value that differs from the computed one reaches the backend.
  settings_.set_new_project_directory(QStringLiteral("/projects"));
  EXPECT_EQ(settings_.new_project_directory(), QStringLiteral("/projects"));
  EXPECT_EQ(backend_.writes().size(), 1u);
}

} // namespace
} // namespace movena::utils
