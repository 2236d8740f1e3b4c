/*
 * Tests AppSettings through its Qt meta-object and an in-memory backend that records each read and
 * write. The surface tests check that the meta-object holds one property and one notify signal per
 * key from settings_test_keys, in the same order, and that an empty store yields every default.
 * The behavior tests check several things: a change is logged, then stored, then signalled; an
 * equal write does nothing; each key's type decides equality (float tolerance, NaN, null versus
 * empty strings); stored values of other types convert; and the setter compares against the
 * converted value.
 */
#include <QMetaMethod>
#include <QSignalSpy>
#include <QStringList>

#include "settings_test_keys.h"
#include "support/capturing_logger.h"
#include "support/in_memory_settings_backend.h"
#include "utils/app_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <vector>

namespace movena::utils {
namespace {

using test::same_setting;
using test::settings_property;
using test::settings_test_keys;

// Index i from each offset must be key i. Method count equals signal count, so the class declares
// no methods other than the notify signals.
TEST(AppSettingsSurfaceTest, MetaObjectHoldsOnePropertyAndOneSignalPerKeyInOrder) {
  const QMetaObject &meta = AppSettings::staticMetaObject;
  const auto keys = settings_test_keys();
  // The key table and the class must list the same keys, so a key added to only one of them fails
  // here first.
  ASSERT_EQ(keys.size(), 67u);
  ASSERT_EQ(meta.propertyCount() - meta.propertyOffset(), 67);
  ASSERT_EQ(meta.methodCount() - meta.methodOffset(), 67);
  EXPECT_EQ(meta.enumeratorCount() - meta.enumeratorOffset(), 0);
  EXPECT_EQ(meta.constructorCount(), 0);
  for (int i = 0; i < 67; ++i) {
    const auto &key = keys[static_cast<std::size_t>(i)];
    SCOPED_TRACE(key.name);
    const QMetaProperty property = meta.property(meta.propertyOffset() + i);
    EXPECT_STREQ(property.name(), key.name);
    EXPECT_EQ(property.metaType(), key.type);
    EXPECT_TRUE(property.isReadable());
    EXPECT_TRUE(property.isWritable());
    // Each property is a plain read/write one with a notify signal: not constant, final or
    // resettable.
    EXPECT_TRUE(property.isDesignable());
    EXPECT_TRUE(property.isScriptable());
    EXPECT_TRUE(property.isStored());
    EXPECT_FALSE(property.isConstant());
    EXPECT_FALSE(property.isFinal());
    EXPECT_FALSE(property.isResettable());
    // Signal indices count from the start of the whole method table, hence the offset.
    EXPECT_EQ(property.notifySignalIndex(), meta.methodOffset() + i);

    const QMetaMethod signal = meta.method(meta.methodOffset() + i);
    EXPECT_EQ(signal.methodType(), QMetaMethod::Signal);
    // For example, first_run gets the signal first_runChanged, carrying one argument named value.
    EXPECT_EQ(signal.name(), QByteArray(key.name) + "Changed");
    ASSERT_EQ(signal.parameterCount(), 1);
    EXPECT_EQ(signal.parameterMetaType(0), key.type);
    EXPECT_EQ(signal.parameterNames(), QList<QByteArray>{"value"});
  }
}

TEST(AppSettingsSurfaceTest, EmptyStoreReadsEveryDefaultAndIsHandedIt) {
  test::InMemorySettingsBackend backend;
  const AppSettings settings(backend);
  for (const auto &key : settings_test_keys()) {
    SCOPED_TRACE(key.name);
    const auto reads_before = backend.read_count();
    const QVariant value = settings_property(key.name).read(&settings);
    // Each property read makes exactly one backend read.
    EXPECT_EQ(backend.read_count(), reads_before + 1);
    const auto &read = backend.last_read();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->key, QString::fromLatin1(key.name));
    // The backend records that the key view it got held UTF-16 text, made from the Latin-1 key
    // name.
    EXPECT_TRUE(read->key_is_utf16);
    // A computed default is handed to the backend as the read's default, comes back unchanged and
    // is never empty.
    if (key.computed) {
      EXPECT_TRUE(same_setting(read->value, value));
      EXPECT_FALSE(value.toString().isEmpty());
    } else if (!key.default_value.isValid()) {
      EXPECT_FALSE(read->value.isValid());
      EXPECT_EQ(value.metaType(), key.type);
      EXPECT_TRUE(value.toString().isNull());
    } else {
      EXPECT_TRUE(same_setting(read->value, key.default_value))
          << read->value.toString().toStdString();
      EXPECT_TRUE(same_setting(value, key.default_value)) << value.toString().toStdString();
    }
  }
  // Reading never writes.
  EXPECT_TRUE(backend.writes().empty());
}

// What the store and the logger had seen when set_value was called.
struct AtWrite {
  // Records the capturing logger held by then; 0 when no logger is installed.
  std::size_t log_lines;
  // Notify signals emitted by then.
  qsizetype emissions;
  bool operator==(const AtWrite &) const = default;
  friend std::ostream &operator<<(std::ostream &out, const AtWrite &at) {
    return out << "{log lines " << at.log_lines << ", emissions " << at.emissions << "}";
  }
};

// Each key runs twice, with a capturing logger and without one, so a setter must still store and
// signal when no logger is installed.
TEST(AppSettingsTest, EveryKeyLogsThenStoresThenSignalsAChangeOnlyOnce) {
  for (const bool with_logger : {true, false}) {
    SCOPED_TRACE(with_logger ? "with logger" : "without logger");
    // Held for one pass only, so the logger is gone before the pass without it.
    std::optional<test::ScopedCapturingLogger> logger;
    if (with_logger)
      logger.emplace();
    for (const auto &key : settings_test_keys()) {
      SCOPED_TRACE(key.name);
      test::InMemorySettingsBackend backend;
      AppSettings settings(backend);
      const QMetaProperty property = settings_property(key.name);
      QSignalSpy spy(&settings, property.notifySignal());
      std::vector<AtWrite> at_write;
      // The observer runs inside set_value, so it sees how many records were logged and signals
      // emitted before the store.
      backend.set_write_observer([&](const test::SettingsAccess &) {
        at_write.push_back({logger ? logger->logger().records().size() : 0, spy.count()});
      });
      const auto change = test::settings_test_change(key);

      ASSERT_TRUE(property.write(&settings, change.value));
      ASSERT_EQ(backend.writes().size(), 1u);
      const auto &write = backend.writes().front();
      EXPECT_EQ(write.key, QString::fromLatin1(key.name));
      EXPECT_TRUE(write.key_is_utf16);
      EXPECT_TRUE(same_setting(write.value, change.value)) << write.value.typeName();
      ASSERT_EQ(spy.count(), 1);
      EXPECT_TRUE(same_setting(spy.front().front(), change.value));
      // One write, seen after the single log record (none without a logger) and before any
      // emission: log, then store, then signal.
      EXPECT_EQ(at_write, (std::vector<AtWrite>{{with_logger ? 1u : 0u, 0}}));
      if (logger) {
        const auto records = logger->logger().records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, LogLevel::Debug);
        // For first_run set to false this reads "setting 'first_run' to 'false'".
        EXPECT_EQ(
            records[0].message, std::string("setting '") + key.name + "' to '" + change.text + "'");
        // Cleared so the repeated write below can be checked for silence.
        logger->logger().clear();
      }
      EXPECT_TRUE(same_setting(property.read(&settings), change.value));

      // Writing the same value again stores nothing, signals nothing and logs nothing.
      ASSERT_TRUE(property.write(&settings, change.value));
      EXPECT_EQ(backend.writes().size(), 1u);
      EXPECT_EQ(spy.count(), 1);
      if (logger) {
        EXPECT_TRUE(logger->logger().records().empty());
      }
    }
  }
}

// The record's file and function must be those of log_setting_change in app_settings.cpp, not
// those of this test, which calls it.
TEST(AppSettingsTest, ChangeLogCarriesItsOwnSourceLocation) {
  const test::ScopedCapturingLogger logger;
  detail::log_setting_change("first_run", QVariant(false));
  const auto records = logger->records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "setting 'first_run' to 'false'");
  EXPECT_EQ(records[0].level, LogLevel::Debug);
  EXPECT_TRUE(records[0].file_name.ends_with("src/utils/app_settings.cpp")) << records[0].file_name;
  EXPECT_NE(records[0].function_name.find("log_setting_change"), std::string::npos)
      << records[0].function_name;
}

// stored seeds the backend before AppSettings is built, and nullopt leaves the key at its default;
// changes tells whether writing value must store and signal.
struct ComparisonCase {
  const char *key;
  std::optional<QVariant> stored;
  QVariant value;
  bool changes;
};

TEST(AppSettingsTest, ComparesByTheRuleOfTheKeysType) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf_f = std::numeric_limits<float>::infinity();
  const QStringList ab{QStringLiteral("a"), QStringLiteral("b")};
  // With nothing stored a write is compared against the default: 1.0 for metronomeVolume and
  // monitorVolume, 0 for monitorMuteVolume, true for metronomeEnabled and 128 for undoStackLength.
  // The tolerance is relative: 1e-30 differs from 0.0 while -0.0 equals it. NaN and infinities
  // never equal even themselves, so writing them is always a change. A null and an empty string
  // are the same setting, but a space is not. String lists compare in order and by case.
  const ComparisonCase cases[] = {
      {"metronomeVolume", std::nullopt, 1.0 + 1e-13, false},
      {"metronomeVolume", std::nullopt, 1.0 + 1e-11, true},
      // Just inside and just outside the bounds: 1e-12 for doubles, 1e-5 for floats.
      {"metronomeVolume", std::nullopt, 1.0 + 0.9e-12, false},
      {"metronomeVolume", std::nullopt, 1.0 + 1.1e-12, true},
      {"metronomeVolume", 0.0, 0.0, false},
      {"metronomeVolume", 0.0, -0.0, false},
      {"metronomeVolume", 0.0, 1e-30, true},
      {"metronomeVolume", 1e-30, 0.0, true},
      {"metronomeVolume", nan, nan, true},
      {"metronomeVolume", inf, inf, true},
      {"metronomeVolume", -inf, -inf, true},
      {"metronomeVolume", 1.0, inf, true},
      {"monitorVolume", std::nullopt, 1.000001f, false},
      {"monitorVolume", std::nullopt, 1.0001f, true},
      {"monitorVolume", std::nullopt, 1.0f + 0.9e-5f, false},
      {"monitorVolume", std::nullopt, 1.0f + 1.1e-5f, true},
      {"monitorMuteVolume", std::nullopt, 1e-30f, true},
      {"monitorMuteVolume", std::nullopt, 0.0f, false},
      {"monitorVolume", nan_f, nan_f, true},
      {"monitorVolume", inf_f, inf_f, true},
      {"metronomeEnabled", std::nullopt, true, false},
      {"undoStackLength", std::nullopt, 128, false},
      {"undoStackLength", std::nullopt, 129, true},
      {"recent_projects", ab, ab, false},
      {"recent_projects", ab, QStringList{"b", "a"}, true},
      {"recent_projects", ab, QStringList{"a", "B"}, true},
      {"recent_projects", ab, QStringList{"a"}, true},
      {"recent_projects", std::nullopt, QStringList{""}, true},
      {"icon_theme", std::nullopt, QStringLiteral("movena-Dark"), true},
      {"icon_theme", QString(), QStringLiteral(""), false},
      {"fileBrowserLastLocation", std::nullopt, QStringLiteral(""), false},
      {"rtAudioAudioDeviceName", std::nullopt, QString(), false},
      {"fileBrowserInstrument", std::nullopt, QStringLiteral(""), false},
      {"uiLocale", std::nullopt, QStringLiteral(""), false},
      {"uiLocale", std::nullopt, QStringLiteral(" "), true},
  };
  // A fresh backend and AppSettings per case, so no earlier write affects the comparison.
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " to " << c.value.toString().toStdString());
    test::InMemorySettingsBackend backend;
    if (c.stored)
      backend.set_value(QString::fromLatin1(c.key), *c.stored);
    AppSettings settings(backend);
    const QMetaProperty property = settings_property(c.key);
    QSignalSpy spy(&settings, property.notifySignal());
    // The seeding set_value is itself recorded as a write, so only writes after it are counted.
    const auto writes_before = backend.writes().size();
    ASSERT_TRUE(property.write(&settings, c.value));
    EXPECT_EQ(backend.writes().size() - writes_before, c.changes ? 1u : 0u);
    EXPECT_EQ(spy.count(), c.changes ? 1 : 0);
  }
}

struct ConversionCase {
  const char *key;
  QVariant stored;
  QVariant expected;
};

// Each stored value is of another type than its key; reading must convert it, or yield the type's
// zero when conversion fails.
TEST(AppSettingsTest, ConvertsStoredValuesToTheKeysTypeOrItsZero) {
  constexpr int int_min = std::numeric_limits<int>::min();
  constexpr int int_max = std::numeric_limits<int>::max();
  // Integer keys take only whole-number text: "2" reads 2, while "2.5" and "two" read 0; 3.0 and
  // true convert to 3 and 1. 4294967424 is 2^32 + 128, so wrapping would read 128, and 0 shows the
  // range check. For string keys a one-element list gives its element, a two-element list gives a
  // null string, and 12 gives "12".
  const ConversionCase cases[] = {
      {"metronomeCountIn", QStringLiteral("2"), 2},
      {"metronomeCountIn", QStringLiteral("two"), 0},
      {"metronomeCountIn", QStringLiteral("2.5"), 0},
      {"metronomeCountIn", 3.0, 3},
      {"metronomeCountIn", true, 1},
      // Beyond 32 bits Qt's conversion wraps: they read 0, as any value that does not convert.
      {"undoStackLength", QStringLiteral("4294967424"), 0},
      {"undoStackLength", QStringLiteral("-2147483649"), 0},
      {"undoStackLength", QStringLiteral("99999999999999999999"), 0},
      {"undoStackLength", QVariant::fromValue(qlonglong{4294967424}), 0},
      {"undoStackLength", QVariant::fromValue(~qulonglong{0}), 0},
      {"undoStackLength", 1e10, 0},
      {"undoStackLength", std::numeric_limits<double>::quiet_NaN(), 0},
      {"undoStackLength", QStringLiteral("2147483647"), int_max},
      {"undoStackLength", QStringLiteral("-2147483648"), int_min},
      {"undoStackLength", QVariant::fromValue(qlonglong{-5}), -5},
      {"sampleRate", QVariant(), 0},
      {"metronomeVolume", QStringLiteral("loud"), 0.0},
      {"metronomeVolume", QStringLiteral("0.25"), 0.25},
      {"monitorVolume", QStringLiteral("x"), 0.0f},
      {"monitorVolume", 0.5, 0.5f},
      {"first_run", QStringLiteral("false"), false},
      {"first_run", QStringList(), false},
      {"recent_projects", QStringLiteral("x"), QStringList{"x"}},
      {"recent_projects", 5, QStringList()},
      {"icon_theme", QStringList{"a", "b"}, QString()},
      {"icon_theme", QStringList{"a"}, QStringLiteral("a")},
      {"icon_theme", 12, QStringLiteral("12")},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " holding " << c.stored.toString().toStdString());
    test::InMemorySettingsBackend backend;
    backend.set_value(QString::fromLatin1(c.key), c.stored);
    const AppSettings settings(backend);
    const QVariant value = settings_property(c.key).read(&settings);
    EXPECT_TRUE(same_setting(value, c.expected)) << value.toString().toStdString();
    // For string keys the nullness must match too; for example, icon_theme holding two strings
    // reads a null QString, not an empty one.
    if (c.expected.metaType() == QMetaType::fromType<QString>()) {
      EXPECT_EQ(value.toString().isNull(), c.expected.toString().isNull());
    }
  }
}

TEST(AppSettingsTest, SetterComparesAgainstTheConvertedValue) {
  test::InMemorySettingsBackend backend;
  backend.set_value(QStringLiteral("metronomeVolume"), QStringLiteral("loud"));
  backend.set_value(QStringLiteral("undoStackLength"), QStringLiteral("4294967424"));
  AppSettings settings(backend);
  // The stored text reads as 0.0 and 0, so writing those equal values stores nothing: the count
  // stays at the two seeding writes.
  settings.set_metronomeVolume(0.0);
  settings.set_undoStackLength(0);
  EXPECT_EQ(backend.writes().size(), 2u);
  // 1.0 and 128 are the defaults, but they differ from the converted stored values, so both are
  // written.
  settings.set_metronomeVolume(1.0);
  settings.set_undoStackLength(128);
  ASSERT_EQ(backend.writes().size(), 4u);
  EXPECT_TRUE(same_setting(backend.writes()[2].value, 1.0));
  EXPECT_TRUE(same_setting(backend.writes()[3].value, 128));
}

} // namespace
} // namespace movena::utils
