#include "dsp/port_connection.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(MovenaDspPlugin)

namespace movena::dsp {
namespace {

class MovenaDspModule : public testing::Test {
protected:
  MovenaDspModule() { engine_.addImportPath(QStringLiteral("qrc:/")); }

  std::unique_ptr<QObject> create(const char *type, QString *error) {
    QQmlComponent component(&engine_);
    component.setData(QByteArray("import MovenaDsp\n") + type + " {}\n", QUrl());
    *error = component.errorString();
    return std::unique_ptr<QObject>(component.isReady() ? component.create() : nullptr);
  }

  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
  QQmlEngine engine_;
};

TEST_F(MovenaDspModule, QmlCreatesConnections) {
  QString error;
  const auto object = create("PortConnection", &error);
  ASSERT_NE(object, nullptr) << error.toStdString();
  const auto *connection = qobject_cast<PortConnection *>(object.get());
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(connection->enabled);
}

TEST_F(MovenaDspModule, QmlCannotCreatePorts) {
  for (const char *type : {"AudioPort", "CVPort", "MidiPort"}) {
    QString error;
    EXPECT_EQ(create(type, &error), nullptr) << type;
    EXPECT_TRUE(error.contains(QStringLiteral("Type cannot be created in QML.")))
        << error.toStdString();
  }
}

} // namespace
} // namespace movena::dsp
