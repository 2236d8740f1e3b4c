/*
 * Tests QSettingsBackend, the INI-file store behind AppSettings, inside a QCoreApplication whose
 * event loop stands in for the workstation's main loop. Values written during a turn reach the
 * disk when that turn's pending events run, or when the store is destroyed. Each turn makes one
 * sync and at most one warning. Failed writes and malformed files are logged as warnings. Results
 * are checked through a new copy of the file, because QSettings serves a path it has already read
 * from its cache. Unwritable locations are made by putting a plain file where a folder should be.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include "settings_test_keys.h"
#include "support/capturing_logger.h"
#include "utils/app_settings.h"
#include "utils/qsettings_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace movena::utils {
namespace {

using test::same_setting;
using test::settings_property;
using test::settings_test_keys;

class QSettingsBackendTest : public testing::Test {
protected:
  QString path(const char *name) const { return directory_.filePath(QString::fromLatin1(name)); }

  // A path inside a plain file where its folder should be: refused even to root.
  QString refused_path(const char *name) const {
    // The empty file at `name` cannot act as a folder, so no path beneath it can be created.
    EXPECT_TRUE(QFile(path(name)).open(QIODevice::WriteOnly));
    return path(name) + QStringLiteral("/settings.ini");
  }

  // Turns `folder` into a plain file or back into an empty folder, unless it already is one.
  static void set_folder_refused(const QDir &folder, bool refused) {
    const QString name = folder.absolutePath();
    // The folder and its contents are removed before an empty file takes its place.
    if (refused && QFileInfo(name).isDir()) {
      EXPECT_TRUE(QDir(name).removeRecursively());
      EXPECT_TRUE(QFile(name).open(QIODevice::WriteOnly));
    } else if (!refused && !QFileInfo(name).isDir()) {
      EXPECT_TRUE(QFile::remove(name));
      EXPECT_TRUE(folder.mkpath(QStringLiteral(".")));
    }
  }

  // QSettings serves a path it has read before from its cache, already typed, so only a new path
  // makes it parse the file.
  static QString copy_of(const QString &file) {
    // The copy sits next to the file under a new name, so QSettings has nothing cached for it.
    const QString copy = file + QStringLiteral(".copy.ini");
    EXPECT_TRUE(QFile::copy(file, copy));
    return copy;
  }

  // Reads every key from a copy of `file`.
  static QHash<QString, QVariant> read_back(const QString &file) {
    // Reads go through AppSettings, so each value comes back with its property's type and
    // conversions, as the application sees it.
    QSettingsBackend backend(copy_of(file));
    const AppSettings settings(backend);
    QHash<QString, QVariant> values;
    for (const auto &key : settings_test_keys())
      values.insert(QString::fromLatin1(key.name), settings_property(key.name).read(&settings));
    return values;
  }

  // The warnings logged so far, with `file` taken out of their texts.
  static std::vector<std::string>
  warnings(const test::CapturingLogger &logger, const QString &file = {}) {
    const std::string name = file.toStdString();
    std::vector<std::string> texts;
    for (const auto &record : logger.records()) {
      if (record.level != LogLevel::Warn)
        continue;
      std::string text = record.message;
      // Only the first occurrence of the path is cut out, and an empty path cuts nothing.
      if (const auto at = text.find(name); !name.empty() && at != std::string::npos)
        text.erase(at, name.size());
      texts.push_back(text);
    }
    return texts;
  }

  // Runs the event loop's pending work once, as one turn of the workstation's main loop.
  static void end_turn() { QCoreApplication::processEvents(); }

  int argc_ = 0;
  // processEvents in end_turn needs this application to run pending work.
  QCoreApplication app_{argc_, nullptr};
  QTemporaryDir directory_;
};

TEST_F(QSettingsBackendTest, EveryKeyKeepsItsValueThroughTheFile) {
  constexpr int int_min = std::numeric_limits<int>::min();
  constexpr int int_max = std::numeric_limits<int>::max();
  // These values test INI escaping: separators, quotes, surrounding spaces, line breaks, non-ASCII
  // text and text that looks like QSettings' @ encodings. They also cover list items with commas,
  // empty lists and items, NaN, infinities and the int limits.
  const QHash<QString, QVariant> special{
      {"movena_user_path", QStringLiteral(",;=@\"")},
      {"icon_theme", QStringLiteral("  spaced  out  ")},
      {"new_project_directory", QStringLiteral("line one\nline two\r\n")},
      {"fileBrowserLastLocation", QString::fromUtf8("/Grüße/日本")},
      {"rtAudioAudioDeviceName", QStringLiteral("@Invalid()")},
      {"fileBrowserInstrument", QStringLiteral("a, b")},
      {"uiLocale", QStringLiteral("\"quoted\" = x; [General]")},
      {"recent_projects", QStringList()},
      {"lv2_search_paths", QStringList{""}},
      {"vst2_search_paths", QStringList{"a,b"}},
      {"vst3_search_paths", QStringList{"one", "two, three", "@four"}},
      {"sf2_search_paths", QStringList{"=;\"", "\n", QString::fromUtf8("é")}},
      {"metronomeVolume", std::numeric_limits<double>::quiet_NaN()},
      {"lastAudioFunctionPitchShiftRatio", -std::numeric_limits<double>::infinity()},
      {"timelineLastCreatedObjectLengthInTicks", 0.1},
      {"monitorVolume", 0.1f},
      {"monitorMuteVolume", std::numeric_limits<float>::quiet_NaN()},
      {"monitorListenVolume", std::numeric_limits<float>::infinity()},
      {"metronomeCountIn", int_min},
      {"recordingMode", int_max},
      {"lastAutomationFunction", 0},
  };
  const QString file = path("settings.ini");
  QHash<QString, QVariant> written;
  {
    QSettingsBackend backend(file);
    AppSettings settings(backend);
    for (const auto &key : settings_test_keys()) {
      const QString name = QString::fromLatin1(key.name);
      // Keys with no special value fall back to their ordinary change from settings_test_change.
      const QVariant value = special.value(name, test::settings_test_change(key).value);
      ASSERT_TRUE(settings_property(key.name).write(&settings, value)) << key.name;
      written.insert(name, value);
    }
    // The explicit sync must report success; the file is read only after the store has been
    // destroyed.
    EXPECT_EQ(backend.sync(), QSettings::NoError);
  }
  const auto values = read_back(file);
  for (const auto &key : settings_test_keys()) {
    const QString name = QString::fromLatin1(key.name);
    // same_setting is used because with plain == the NaN entries could never match.
    EXPECT_TRUE(same_setting(values.value(name), written.value(name)))
        << key.name << ": " << values.value(name).toString().toStdString();
  }
}

TEST_F(QSettingsBackendTest, HandWrittenFileWithMismatchedValuesReadsConverted) {
  const QString file = path("hand.ini");
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Each line mismatches its key's type: text for a number, a value beyond the int range, a
    // fraction for an int, quoted and padded digits, a comma list for a string, a single item for
    // a list, and @Invalid markers.
    out.write("[General]\n"
              "first_run=false\n"
              "metronomeVolume=loud\n"
              "metronomeCountIn=4294967424\n"
              "undoStackLength=2.5\n"
              "recordingMode=\" 7 \"\n"
              "monitorVolume=0.5\n"
              "icon_theme=a, b\n"
              "recent_projects=one\n"
              "vst3_search_paths=@Invalid()\n"
              "sampleRate=@Invalid()\n"
              "uiLocale=de_DE\n");
  }
  const auto values = read_back(file);
  // Unreadable numbers read as 0, quoted and padded digits as 7, the comma text as a null string
  // and the single item as a one-item list. audioBufferSize, absent from the file, reads 5.
  const QHash<QString, QVariant> expected{
      {"first_run", false},
      {"metronomeVolume", 0.0},
      {"metronomeCountIn", 0},
      {"undoStackLength", 0},
      {"recordingMode", 7},
      {"monitorVolume", 0.5f},
      {"icon_theme", QString()},
      {"recent_projects", QStringList{"one"}},
      {"vst3_search_paths", QStringList()},
      {"sampleRate", 0},
      {"uiLocale", QStringLiteral("de_DE")},
      {"audioBufferSize", 5},
  };
  for (auto it = expected.begin(); it != expected.end(); ++it)
    EXPECT_TRUE(same_setting(values.value(it.key()), it.value()))
        << it.key().toStdString() << ": " << values.value(it.key()).toString().toStdString();
  // The theme must be null, not merely empty.
  EXPECT_TRUE(values.value(QStringLiteral("icon_theme")).toString().isNull());
}

TEST_F(QSettingsBackendTest, EachWriteReachesTheFileByTheEndOfItsTurn) {
  const QString file = path("settings.ini");
  QSettingsBackend backend(file);
  AppSettings settings(backend);
  settings.set_undoStackLength(7);
  EXPECT_EQ(settings.undoStackLength(), 7);
  // Runs the turn's pending sync, which is what puts the write on disk before the copy is taken.
  end_turn();
  const auto values = read_back(file);
  EXPECT_EQ(values.value(QStringLiteral("undoStackLength")), QVariant(7));
}

TEST_F(QSettingsBackendTest, AFileThatCannotBeWrittenIsReported) {
  // A plain file where the folder should be: refused even to root.
  const QString file = path("missing-folder/settings.ini");
  // An empty file takes the folder's name, so settings.ini below it cannot be created.
  ASSERT_TRUE(QFile(path("missing-folder")).open(QIODevice::WriteOnly));
  const test::ScopedCapturingLogger logger;
  QSettingsBackend backend(file);
  AppSettings settings(backend);

  settings.set_undoStackLength(7);
  end_turn();
  // Exactly one warning is logged, and it names the full path.
  EXPECT_EQ(
      warnings(logger.logger()),
      std::vector<std::string>{"Could not write the settings file " + file.toStdString()});
  // The failure is still reported by a later explicit sync.
  EXPECT_EQ(backend.sync(), QSettings::AccessError);
}

TEST_F(QSettingsBackendTest, TheWritesOfOneTurnShareOneSync) {
  struct Case {
    const char *name;
    bool refused;
    /// 0: the store is destroyed before the turn ends.
    int turns;
    int writes_per_turn;
    /// Each failed sync warns once.
    std::size_t warnings;
  };
  for (const Case &c : {
           Case{"200 writes in one turn", true, 1, 200, 1},
           Case{"one write", true, 1, 1, 1},
           Case{"100 writes in each of two turns", true, 2, 100, 2},
           Case{"destroyed within the turn", true, 0, 200, 1},
           Case{"200 writes in one turn, on disk", false, 1, 200, 0},
           Case{"destroyed within the turn, on disk", false, 0, 200, 0},
       }) {
    SCOPED_TRACE(c.name);
    const QString file = c.refused ? refused_path(c.name) : path(c.name);
    const test::ScopedCapturingLogger logger;
    int written = 0;
    {
      QSettingsBackend backend(file);
      // When turns is 0 the writes still run once, but end_turn is skipped, so only the store's
      // destruction can sync.
      for (int turn = 0; turn < std::max(c.turns, 1); ++turn) {
        for (int write = 0; write < c.writes_per_turn; ++write, ++written)
          backend.set_value(QStringLiteral("key%1").arg(written), written);
        // Before each turn ends, the warnings equal the number of turns already finished: a
        // refused store warns once per failed sync, not once per write.
        EXPECT_EQ(warnings(logger.logger()).size(), c.refused ? std::size_t(turn) : 0u)
            << "before the sync";
        if (c.turns > 0)
          end_turn();
      }
    }
    // For a refused store, 200 writes in one turn give one warning, two turns give two, and
    // destruction within the turn still syncs and warns once.
    EXPECT_EQ(warnings(logger.logger()).size(), c.warnings);
    if (c.refused)
      continue;
    // Every key from every turn must be on disk, key0 to keyN each holding its own index.
    QSettings on_disk(copy_of(file), QSettings::IniFormat);
    EXPECT_EQ(on_disk.allKeys().size(), written);
    for (int key = 0; key < written; ++key)
      EXPECT_EQ(on_disk.value(QStringLiteral("key%1").arg(key)).toInt(), key) << key;
  }
}

// The folder changes between writes, so each sync's warnings must come from its own result alone.
// A refused write warns, and the next write after the folder is remade succeeds and stores every
// key. A malformed file warns once when it is opened and is then written over.
TEST_F(QSettingsBackendTest, EachSyncIsJudgedByItsOwnOutcome) {
  enum class Folder : std::uint8_t { Writable, Refused };
  struct Write {
    Folder folder;
    std::vector<std::string> warnings;
  };
  struct Case {
    const char *name;
    /// Written into the file before the store opens it, when given.
    const char *content;
    std::vector<std::string> opening_warnings;
    std::vector<Write> writes;
    /// Keys on disk after the last write, "first_run" included when it was read from the file.
    QStringList on_disk;
  };
  const std::string could_not_write = "Could not write the settings file ";
  const std::string malformed =
      ": it is malformed; the lines that cannot be read are dropped at the next write";
  // The store keeps its values in memory, so after a refused write the next successful one also
  // writes key0. The malformed file's first_run is still read and written back along with the new
  // keys.
  const std::vector<Case> cases{
      {"a refused write, then the folder is made",
       nullptr,
       {},
       {{Folder::Refused, {could_not_write}}, {Folder::Writable, {}}},
       {"key0", "key1"}},
      {"refused, made, refused again",
       nullptr,
       {},
       {{Folder::Refused, {could_not_write}},
        {Folder::Writable, {}},
        {Folder::Refused, {could_not_write}}},
       {}},
      {"a malformed file",
       "[General\nfirst_run=false\n",
       {"Could not read the settings file " + malformed},
       {{Folder::Writable, {}}, {Folder::Writable, {}}},
       {"first_run", "key0", "key1"}},
      {"a well-formed file",
       "[General]\nfirst_run=false\n",
       {},
       {{Folder::Writable, {}}},
       {"first_run", "key0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const QDir folder(path(c.name));
    const QString file = folder.filePath(QStringLiteral("settings.ini"));
    ASSERT_TRUE(folder.mkpath(QStringLiteral(".")));
    if (c.content != nullptr) {
      QFile out(file);
      ASSERT_TRUE(out.open(QIODevice::WriteOnly));
      out.write(c.content);
    }
    const test::ScopedCapturingLogger logger;
    QSettingsBackend backend(file);
    EXPECT_EQ(warnings(logger.logger(), file), c.opening_warnings);

    for (std::size_t index = 0; index < c.writes.size(); ++index) {
      SCOPED_TRACE(index);
      const Write &write = c.writes[index];
      // The folder's state is set before the write so the coming sync meets it, and the logger is
      // cleared so only this write's warnings count.
      set_folder_refused(folder, write.folder == Folder::Refused);
      logger->clear();
      backend.set_value(QStringLiteral("key%1").arg(index), int(index));
      end_turn();
      EXPECT_EQ(warnings(logger.logger(), file), write.warnings);
    }
    // A refused folder is a plain file, so there is no settings.ini to read back.
    if (c.writes.back().folder == Folder::Refused)
      continue;
    QSettings on_disk(copy_of(file), QSettings::IniFormat);
    EXPECT_EQ(on_disk.allKeys(), c.on_disk);
    if (c.on_disk.contains(QStringLiteral("first_run"))) {
      // The raw QSettings copy returns INI values as text, so first_run reads back as the string
      // "false".
      EXPECT_EQ(on_disk.value(QStringLiteral("first_run")), QStringLiteral("false"));
    }
  }
}

} // namespace
} // namespace movena::utils
