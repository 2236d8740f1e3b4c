/*
 * Tests the MovenaDsp QML module as linked into the test binary: which types QML may instantiate,
 * calls from QML into a parameter and its range, and the meta-object layout of ParameterRange and
 * ProcessorParameter that QML sees. The fixture builds each component from inline source prefixed
 * with the module import, and hands back ownership of the created object, or null together with
 * the error text.
 */
#include <QCoreApplication>
#include <QMetaEnum>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

#include "dsp/audio_port.h"
#include "dsp/cv_port.h"
#include "dsp/midi_port.h"
#include "dsp/parameter_registry.h"
#include "dsp/port_connection.h"
#include "dsp/port_registry.h"
#include "dsp/processor_parameter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <memory>

// Imports the statically linked plugin so its types are registered before any engine resolves
// "import MovenaDsp".
Q_IMPORT_QML_PLUGIN(MovenaDspPlugin)

namespace movena::dsp {
namespace {

class MovenaDspModule : public testing::Test {
protected:
  // The module is looked up under the resource root.
  MovenaDspModule() { engine_.addImportPath(QStringLiteral("qrc:/")); }

  // Instantiates a type with an empty body.
  std::unique_ptr<QObject> create(const char *type, QString *error) {
    return create_from(QByteArray(type) + " {}\n", error);
  }

  std::unique_ptr<QObject> create_from(const QByteArray &body, QString *error) {
    QQmlComponent component(&engine_);
    component.setData(QByteArray("import MovenaDsp\n") + body, QUrl());
    *error = component.errorString();
    return std::unique_ptr<QObject>(component.isReady() ? component.create() : nullptr);
  }

  // Declared before app_ because QCoreApplication keeps a reference to argc for its whole
  // lifetime.
  int argc_ = 0;
  // Constructed before engine_ by declaration order, as the engine needs an application object.
  QCoreApplication app_{argc_, nullptr};
  QQmlEngine engine_;
};

TEST_F(MovenaDspModule, QmlCreatesConnections) {
  QString error;
  const auto object = create("PortConnection", &error);
  ASSERT_NE(object, nullptr) << error.toStdString();
  const auto *connection = qobject_cast<PortConnection *>(object.get());
  ASSERT_NE(connection, nullptr);
  // A connection made from QML starts enabled.
  EXPECT_TRUE(connection->enabled);
}

// Each of these types is rejected on creation with Qt's message for uncreatable types.
TEST_F(MovenaDspModule, QmlCannotCreatePortsParametersOrFaders) {
  for (const char *type : {"AudioPort", "CVPort", "MidiPort", "ProcessorParameter", "Fader"}) {
    QString error;
    EXPECT_EQ(create(type, &error), nullptr) << type;
    EXPECT_TRUE(error.contains(QStringLiteral("Type cannot be created in QML.")))
        << error.toStdString();
  }
}

// The parameter is exposed as a context property set before the component is built. With an
// Integer range 0..10 and default 4, convertFrom0To1(0.55) gives an unrounded 5.5,
// convertTo0To1(2.5) gives 0.25, and the base value reads 0.4, the normalized default.
TEST_F(MovenaDspModule, QmlCallsTheRangeConversionsOfAParameter) {
  PortRegistry ports;
  ParameterRegistry params;
  const auto reference = params.create_object<ProcessorParameter>(
      ports, ProcessorParameter::UniqueId{"gain"},
      ParameterRange{ParameterRange::Type::Integer, 0, 10, 0, 4}, "Gain");
  engine_.rootContext()->setContextProperty(
      QStringLiteral("parameter"), reference.get_object_as<ProcessorParameter>());

  QString error;
  const auto object = create_from(
      "import QtQml\nQtObject {\n"
      "  property real real: parameter.range.convertFrom0To1(0.55)\n"
      "  property real normalized: parameter.range.convertTo0To1(2.5)\n"
      "  property real base: parameter.baseValue\n"
      "  property string label: parameter.label\n"
      "}\n",
      &error);
  ASSERT_NE(object, nullptr) << error.toStdString();
  EXPECT_FLOAT_EQ(object->property("real").toFloat(), 5.5f);
  EXPECT_FLOAT_EQ(object->property("normalized").toFloat(), 0.25f);
  EXPECT_FLOAT_EQ(object->property("base").toFloat(), 0.4f);
  EXPECT_EQ(object->property("label").toString(), QStringLiteral("Gain"));
}

TEST(MovenaDspMetaObjects, RangeExposesItsTypesAndTwoConstConversions) {
  const QMetaObject &meta = ParameterRange::staticMetaObject;
  EXPECT_EQ(meta.propertyCount(), 0);
  ASSERT_EQ(meta.enumeratorCount(), 1);
  const QMetaEnum type = meta.enumerator(0);
  EXPECT_STREQ(type.name(), "Type");
  EXPECT_TRUE(type.isScoped());
  const std::vector<std::string> keys{"Linear",      "Toggle",      "Integer", "GainAmplitude",
                                      "Logarithmic", "Enumeration", "Trigger"};
  ASSERT_EQ(type.keyCount(), static_cast<int>(keys.size()));
  for (int i = 0; i < type.keyCount(); ++i) {
    EXPECT_EQ(type.key(i), keys[static_cast<std::size_t>(i)]);
    EXPECT_EQ(type.value(i), i);
  }

  // Subtracting methodOffset counts only methods ParameterRange declares itself, not inherited
  // ones; the enum values above run 0 to 6 in key order.
  ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 2);
  struct Conversion {
    const char *name;
    const char *argument;
  };
  const Conversion conversions[] = {
      {"convertFrom0To1", "normalized_val"}, {"convertTo0To1", "real_val"}};
  for (int i = 0; i < 2; ++i) {
    const QMetaMethod method = meta.method(meta.methodOffset() + i);
    EXPECT_EQ(method.name(), conversions[i].name);
    EXPECT_TRUE(method.isConst());
    EXPECT_EQ(method.returnMetaType(), QMetaType::fromType<float>());
    ASSERT_EQ(method.parameterCount(), 1);
    EXPECT_EQ(method.parameterNames()[0], conversions[i].argument);
  }
}

// The checks index by position from the offsets, so own properties, signals and invokables must
// keep this declaration order, with signals before invokables.
TEST(MovenaDspMetaObjects, ParameterListsItsPropertiesSignalsAndInvokablesInOrder) {
  const QMetaObject &meta = ProcessorParameter::staticMetaObject;
  struct Property {
    const char *name;
    QMetaType type;
    bool writable;
    bool constant;
  };
  const Property properties[] = {
      {"baseValue", QMetaType::fromType<float>(), true, false},
      {"label", QMetaType::fromType<QString>(), false, true},
      {"description", QMetaType::fromType<QString>(), false, true},
      {"range", QMetaType::fromType<ParameterRange>(), false, true},
      {"automatable", QMetaType::fromType<bool>(), false, true},
  };
  ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 5);
  for (int i = 0; i < 5; ++i) {
    const QMetaProperty property = meta.property(meta.propertyOffset() + i);
    EXPECT_STREQ(property.name(), properties[i].name);
    EXPECT_EQ(property.metaType(), properties[i].type) << properties[i].name;
    EXPECT_EQ(property.isWritable(), properties[i].writable) << properties[i].name;
    EXPECT_EQ(property.isConstant(), properties[i].constant) << properties[i].name;
  }
  // The writable baseValue property notifies through baseValueChanged.
  EXPECT_STREQ(meta.property(meta.propertyOffset()).notifySignal().name(), "baseValueChanged");

  struct Method {
    const char *name;
    QMetaMethod::MethodType kind;
    bool is_const;
  };
  const Method methods[] = {
      {"baseValueChanged", QMetaMethod::Signal, false},
      {"userGestureStarted", QMetaMethod::Signal, false},
      {"userGestureFinished", QMetaMethod::Signal, false},
      {"resetBaseValueToDefault", QMetaMethod::Method, false},
      {"currentValue", QMetaMethod::Method, true},
      {"valueAfterAutomationApplied", QMetaMethod::Method, true},
      {"beginUserGesture", QMetaMethod::Method, false},
      {"endUserGesture", QMetaMethod::Method, false},
  };
  ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 8);
  for (int i = 0; i < 8; ++i) {
    const QMetaMethod method = meta.method(meta.methodOffset() + i);
    EXPECT_EQ(method.name(), methods[i].name) << i;
    EXPECT_EQ(method.methodType(), methods[i].kind) << methods[i].name;
    EXPECT_EQ(method.isConst(), methods[i].is_const) << methods[i].name;
  }
  // The first own method is baseValueChanged, carrying the new value as a float named value.
  const QMetaMethod changed = meta.method(meta.methodOffset());
  ASSERT_EQ(changed.parameterCount(), 1);
  EXPECT_EQ(changed.parameterMetaType(0), QMetaType::fromType<float>());
  EXPECT_EQ(changed.parameterNames()[0], "value");
}

} // namespace
} // namespace movena::dsp
