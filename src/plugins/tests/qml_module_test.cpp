// The "MovenaPlugins" QML module: what QML may create, and what it reads without throwing.
#include "test_plugin.h"

#include "plugins/plugin_descriptor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariantMap>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

// Links in the two statically built QML plug-ins so their modules resolve when imported.
Q_IMPORT_QML_PLUGIN(MovenaDspPlugin)
Q_IMPORT_QML_PLUGIN(MovenaPluginsPlugin)

namespace movena::plugins {
namespace {

class MovenaPluginsModule : public ::testing::Test {
protected:
  // The modules are looked up in the resource root.
  MovenaPluginsModule() { engine_.addImportPath(QStringLiteral("qrc:/")); }

  /// Creates `body` after the module's import, with `properties` set at creation.
  std::unique_ptr<QObject>
  create(const QByteArray &body, QString *error, const QVariantMap &properties = {}) {
    // The component is built from inline source with an empty URL. It is instantiated only when it
    // compiled, and initial properties are set during creation, which is how required properties
    // get their values.
    QQmlComponent component(&engine_);
    component.setData("import QtQml\nimport MovenaPlugins\n" + body + "\n", QUrl());
    std::unique_ptr<QObject> object;
    if (component.isReady())
      object.reset(component.createWithInitialProperties(properties));
    *error = component.errorString();
    return object;
  }

  int argc_ = 0;
  QCoreApplication app_{argc_, nullptr};
  QQmlEngine engine_;
};

// Only ProtocolType may be instantiated. Each of the other three types must fail with Qt's
// uncreatable-type message.
TEST_F(MovenaPluginsModule, QmlCreatesOnlyTheProtocolType) {
  QString error;
  EXPECT_NE(create("ProtocolType {}", &error), nullptr) << error.toStdString();
  for (const char *type : {"PluginDescriptor", "PluginConfiguration", "PluginScanManager"}) {
    EXPECT_EQ(create(QByteArray(type) + " {}", &error), nullptr) << type;
    EXPECT_TRUE(error.contains(QStringLiteral("Type cannot be created in QML.")))
        << error.toStdString();
  }
}

TEST_F(MovenaPluginsModule, ProtocolTypesHaveTheirNumbers) {
  QString error;
  const auto object = create(
      "QtObject { property int clap: ProtocolType.CLAP; property int jsfx: ProtocolType.JSFX;"
      " property int internal: ProtocolType.Internal }",
      &error);
  ASSERT_NE(object, nullptr) << error.toStdString();
  // Pins the numbers QML sees for the enum values.
  EXPECT_EQ(object->property("clap").toInt(), 9);
  EXPECT_EQ(object->property("jsfx").toInt(), 10);
  EXPECT_EQ(object->property("internal").toInt(), 0);
}

TEST_F(MovenaPluginsModule, ReadsDescriptorsWithoutJuceFormatAsEmpty) {
  // A default-constructed descriptor is read through QML: format and serialized text come back as
  // empty strings without an error, while the name and isEffect still work.
  PluginDescriptor descriptor; // Internal
  descriptor.name_ = "Mixer";
  QString error;

  const auto object = create(
      "QtObject { required property PluginDescriptor descriptor;"
      " property string format: descriptor.format;"
      " property string xml: descriptor.serializeToString();"
      " property string name: descriptor.name;"
      " property bool effect: descriptor.isEffect() }",
      &error, {{QStringLiteral("descriptor"), QVariant::fromValue(&descriptor)}});

  ASSERT_NE(object, nullptr) << error.toStdString();
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(object->property("format").toString(), QString{});
  EXPECT_EQ(object->property("xml").toString(), QString{});
  EXPECT_EQ(object->property("name").toString(), QStringLiteral("Mixer"));
  EXPECT_FALSE(object->property("effect").toBool());
}

TEST_F(MovenaPluginsModule, ReadsJuceDescriptionsOfHostedFormats) {
  PluginDescriptor descriptor;
  descriptor.protocol_ = Protocol::ProtocolType::CLAP;
  // The CLAP descriptor's path must appear in the serialized text that QML reads.
  descriptor.path_or_id_ = std::filesystem::path{"/p/x.clap"};
  QString error;

  const auto object = create(
      "QtObject { required property PluginDescriptor descriptor;"
      " property string format: descriptor.format;"
      " property string xml: descriptor.serializeToString() }",
      &error, {{QStringLiteral("descriptor"), QVariant::fromValue(&descriptor)}});

  ASSERT_NE(object, nullptr) << error.toStdString();
  EXPECT_EQ(object->property("format").toString(), QStringLiteral("CLAP"));
  EXPECT_TRUE(object->property("xml").toString().contains(QStringLiteral("/p/x.clap")));
}

TEST_F(MovenaPluginsModule, QmlCannotCreatePlugins) {
  for (const char *type : {"Plugin", "InternalPluginBase"}) {
    QString error;
    EXPECT_EQ(create(QByteArray(type) + " {}", &error), nullptr) << type;
    EXPECT_TRUE(error.contains(QStringLiteral("Type cannot be created in QML.")))
        << error.toStdString();
  }
}

// The plug-in's configuration carries a default (Internal) descriptor. QML must see the plug-in's
// own bypass and gain objects, an empty format through the nested configuration and descriptor,
// and status 1.
TEST_F(MovenaPluginsModule, ReadsAnInternalPluginsParametersAndConfiguration) {
  dsp::PortRegistry ports;
  dsp::ParameterRegistry params;
  testing::TestPlugin plugin(ports, params, "internal");
  auto configuration = std::make_unique<PluginConfiguration>();
  configuration->set_descriptor(std::make_unique<PluginDescriptor>()); // Internal
  plugin.set_configuration(std::move(configuration), true);
  QString error;

  const auto object = create(
      "QtObject { required property InternalPluginBase plugin;"
      " property var bypass: plugin.bypassParameter;"
      " property var gain: plugin.gainParameter;"
      " property string format: plugin.configuration.descriptor.format;"
      " property int status: plugin.instantiationStatus }",
      &error,
      {{QStringLiteral("plugin"),
        QVariant::fromValue(static_cast<InternalPluginBase *>(&plugin))}});

  ASSERT_NE(object, nullptr) << error.toStdString();
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_EQ(object->property("bypass").value<QObject *>(), &plugin.bypass_parameter());
  EXPECT_EQ(object->property("gain").value<QObject *>(), &plugin.gain_parameter());
  EXPECT_EQ(object->property("format").toString(), QString{});
  EXPECT_EQ(object->property("status").toInt(), 1); // Successful
}

TEST_F(MovenaPluginsModule, ReadsNullForParametersThatAreGone) {
  dsp::PortRegistry ports;
  dsp::ParameterRegistry params;
  testing::TestPlugin plugin(ports, params, "internal");
  // The IDs are taken while the parameters are still registered.
  const auto bypass_id = *plugin.bypass_id();
  const auto gain_id = *plugin.gain_id();
  // Taken out of the registry: the plug-in's references name objects that are gone.
  const auto taken = {params.unregister_object(bypass_id), params.unregister_object(gain_id)};
  QString error;

  const auto object = create(
      "QtObject { required property InternalPluginBase plugin;"
      " property bool bypassGone: plugin.bypassParameter === null;"
      " property bool gainGone: plugin.gainParameter === null }",
      &error,
      {{QStringLiteral("plugin"),
        QVariant::fromValue(static_cast<InternalPluginBase *>(&plugin))}});

  // QML must read each missing parameter as null, not as an error.
  ASSERT_NE(object, nullptr) << error.toStdString();
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  EXPECT_TRUE(object->property("bypassGone").toBool());
  EXPECT_TRUE(object->property("gainGone").toBool());
  for (const auto &parameter : taken)
    params.register_object(parameter);
}

// PluginParameterListModel can be created and PluginGroup cannot, yet PluginGroup's enum values
// remain readable from QML.
TEST_F(MovenaPluginsModule, CreatesParameterListsButNotGroups) {
  QString error;
  EXPECT_NE(create("PluginParameterListModel {}", &error), nullptr) << error.toStdString();
  EXPECT_EQ(create("PluginGroup {}", &error), nullptr);
  EXPECT_TRUE(error.contains(QStringLiteral("Type cannot be created in QML.")))
      << error.toStdString();

  const auto object = create(
      "QtObject { property int parallel: PluginGroup.Parallel; property int cv: PluginGroup.CV;"
      " property int role: PluginGroup.DeviceGroupPtrRole }",
      &error);
  ASSERT_NE(object, nullptr) << error.toStdString();
  // Pins the numbers QML sees for the two group kinds and the role.
  EXPECT_EQ(object->property("parallel").toInt(), 1);
  EXPECT_EQ(object->property("cv").toInt(), 3);
  EXPECT_EQ(object->property("role").toInt(), 257);
}

// Three parameters are listed, with b as a Toggle. Each delegate builds "label:paramType", so the
// expected texts show that Toggle maps to 1 and the default range maps to 0.
TEST_F(MovenaPluginsModule, InstantiatesOneDelegatePerListedParameter) {
  dsp::PortRegistry ports;
  dsp::ParameterRegistry params;
  auto plugin = std::make_unique<testing::TestPlugin>(ports, params, "internal");
  plugin->add_parameter("a");
  plugin->add_parameter("b", dsp::ParameterRange{dsp::ParameterRange::Type::Toggle, 0.0f, 1.0f});
  plugin->add_parameter("c");
  QString error;
  const auto object = create(
      "import QtQml.Models\n"
      "Instantiator {\n"
      "  required property InternalPluginBase source\n"
      "  model: PluginParameterListModel { plugin: source }\n"
      "  delegate: QtObject {\n"
      "    required property var parameter\n"
      "    required property int paramType\n"
      "    property string text: parameter.label + ':' + paramType\n"
      "  }\n"
      "}",
      &error,
      {{QStringLiteral("source"),
        QVariant::fromValue(static_cast<InternalPluginBase *>(plugin.get()))}});
  ASSERT_NE(object, nullptr) << error.toStdString();
  EXPECT_TRUE(error.isEmpty()) << error.toStdString();
  QStringList texts;
  const auto count = object->property("count").toInt();
  for (int i = 0; i < count; ++i) {
    QObject *delegate = nullptr;
    // Instantiator is reached only as a QObject here, so objectAt is called by name through the
    // meta-object system.
    QMetaObject::invokeMethod(
        object.get(), "objectAt", Q_RETURN_ARG(QObject *, delegate), Q_ARG(int, i));
    texts << delegate->property("text").toString();
  }
  EXPECT_EQ(texts, (QStringList{"a:0", "b:1", "c:0"}));

  // Destroying the plug-in must empty the model, so the Instantiator's count drops to 0.
  plugin.reset();
  EXPECT_EQ(object->property("count").toInt(), 0);
}

} // namespace
} // namespace movena::plugins
