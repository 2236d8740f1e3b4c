// A program linked as the scanner is: the libraries' start-up must run although nothing here
// refers to it, as nothing in the scanner does.
#include "dsp/note_length.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>

#include <memory>
#include <string_view>
#include <unordered_map>

namespace movena::dsp {
// Weak, so that these references cannot pull the tables in themselves: tables the link dropped
// read as null.
[[gnu::weak]] extern const std::unordered_map<NoteLength, std::string_view> note_length_names;
[[gnu::weak]] extern const std::unordered_map<NoteType, std::string_view> note_type_names;
} // namespace movena::dsp

namespace movena::plugins::scanner {
namespace {

TEST(ScannerStartUp, FillsTheNoteLengthAndNoteTypeNames) {
  ASSERT_NE(&dsp::note_length_names, nullptr);
  ASSERT_NE(&dsp::note_type_names, nullptr);
  EXPECT_EQ(dsp::note_length_names.size(), 11u);
  EXPECT_EQ(dsp::note_length_names.at(dsp::NoteLength::Bar), "bar");
  EXPECT_EQ(dsp::note_length_names.at(dsp::NoteLength::Note_1_128), "1/128");
  EXPECT_EQ(dsp::note_type_names.size(), 3u);
  EXPECT_EQ(dsp::note_type_names.at(dsp::NoteType::Triplet), "triplet");
}

TEST(ScannerStartUp, RegistersTheQmlModulesOfUtilsAndPlugins) {
  int argc = 0;
  const QCoreApplication app(argc, nullptr);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral("qrc:/"));
  const struct {
    const char *module;
    const char *type;
    bool creatable;
  } cases[] = {
      {"MovenaUtils", "AppSettings", false},
      {"MovenaPlugins", "ProtocolType", true},
      {"MovenaPlugins", "PluginScanManager", false},
      {"MovenaPlugins", "PluginDescriptor", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.type);
    QQmlComponent component(&engine);
    component.setData(
        QByteArray("import QtQml\nimport ") + c.module + "\n" + c.type + " {}\n", QUrl());
    const std::unique_ptr<QObject> object(component.isReady() ? component.create() : nullptr);
    const auto error = component.errorString();
    if (c.creatable) {
      EXPECT_NE(object, nullptr) << error.toStdString();
    } else {
      // Known, which an unregistered type is not: it can only be refused as uncreatable.
      EXPECT_EQ(object, nullptr);
      EXPECT_TRUE(error.contains(QStringLiteral("Type cannot be created in QML.")))
          << error.toStdString();
    }
  }
}

} // namespace
} // namespace movena::plugins::scanner
