/*
 * Loads the MovenaUtils QML module from a statically imported plugin and checks how QML sees
 * AppSettings. QML cannot create one, but an instance passed in as a required property can be
 * read, written and observed. Writes reach the in-memory backend in order and with their C++
 * types. A change made from C++ reaches a bound QML property.
 */
#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStringList>
#include <QtQml/qqmlextensionplugin.h>

#include "support/in_memory_settings_backend.h"
#include "utils/app_settings.h"

#include <gtest/gtest.h>

#include <memory>

// Registers the statically linked plugin so that "import MovenaUtils" resolves without loading a
// library.
Q_IMPORT_QML_PLUGIN(MovenaUtilsPlugin)

namespace movena::utils {
namespace {

class MovenaUtilsModule : public testing::Test {
protected:
  // Adds qrc:/ to the paths the engine searches for imported modules.
  MovenaUtilsModule() { engine_.addImportPath(QStringLiteral("qrc:/")); }

  int argc_ = 0;
  // Declared before the engine, so the application exists when the engine is built and is
  // destroyed after it.
  QCoreApplication app_{argc_, nullptr};
  QQmlEngine engine_;
  test::InMemorySettingsBackend backend_;
  AppSettings settings_{backend_};
};

TEST_F(MovenaUtilsModule, QmlCannotCreateSettings) {
  QQmlComponent component(&engine_);
  component.setData("import MovenaUtils\nAppSettings {}\n", QUrl());
  // create is tried only if the component loaded; either way no object may come out.
  const std::unique_ptr<QObject> object(component.isReady() ? component.create() : nullptr);
  EXPECT_EQ(object, nullptr);
  EXPECT_TRUE(component.isError());
  EXPECT_TRUE(component.errorString().contains(QStringLiteral("Type cannot be created in QML.")))
      << component.errorString().toStdString();
}

TEST_F(MovenaUtilsModule, QmlReadsWritesAndFollowsSettings) {
  QQmlComponent component(&engine_);
  component.setData(
      "import QtQml\n"
      "import MovenaUtils\n"
      "QtObject {\n"
      "  required property AppSettings settings\n"
      "  property string theme: settings.icon_theme\n"
      "  property bool firstRun: settings.first_run\n"
      "  Component.onCompleted: {\n"
      "    settings.first_run = false\n"
      "    settings.recent_projects = [\"a\"]\n"
      "  }\n"
      "}\n",
      QUrl());
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  const std::unique_ptr<QObject> object(
      component.createWithInitialProperties({{"settings", QVariant::fromValue(&settings_)}}));
  ASSERT_NE(object, nullptr) << component.errorString().toStdString();

  EXPECT_EQ(object->property("theme"), QVariant(QStringLiteral("movena-dark")));
  const auto &writes = backend_.writes();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].key, QStringLiteral("first_run"));
  EXPECT_EQ(writes[0].value, QVariant(false));
  EXPECT_EQ(writes[1].key, QStringLiteral("recent_projects"));
  // The JavaScript array must arrive as a QStringList, not as a generic variant list.
  EXPECT_EQ(writes[1].value.metaType(), QMetaType::fromType<QStringList>());
  EXPECT_EQ(writes[1].value, QVariant(QStringList{"a"}));

  EXPECT_EQ(object->property("firstRun"), QVariant(false));
  // A change made through the C++ setter must reach the QML property bound to it.
  settings_.set_first_run(true);
  EXPECT_EQ(object->property("firstRun"), QVariant(true));
}

} // namespace
} // namespace movena::utils
