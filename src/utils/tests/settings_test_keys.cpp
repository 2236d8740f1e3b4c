/*
 * Holds a second, hand-written list of settings keys with their types and defaults, for tests to
 * compare against AppSettings. settings_test_change picks, per type, a value that differs from the
 * default, along with its expected text in the change log. same_setting compares stored values,
 * bitwise for floating point. settings_property looks a name up among the properties that
 * AppSettings itself declares.
 */
#include "settings_test_keys.h"

#include "utils/app_settings.h"

#include <QStringList>

#include <cstring>
#include <stdexcept>

namespace movena::test {
namespace {

// The QMetaType comes from T, so key<float> and key<double> yield different types even for equal
// numbers.
template <typename T>
SettingsTestKey key(const char *name, T default_value) {
  return {name, QMetaType::fromType<T>(), QVariant::fromValue(default_value)};
}

// Keys without a default still carry QString type, so settings_test_change gives them the string
// change.
SettingsTestKey without_default(const char *name) {
  return {name, QMetaType::fromType<QString>(), QVariant()};
}

// Computed keys also carry QString type and no default; the trailing true sets the computed flag.
SettingsTestKey computed(const char *name) {
  return {name, QMetaType::fromType<QString>(), QVariant(), true};
}

// One shared empty list serves as the default of each list-typed entry below.
const QStringList empty_list;

const SettingsTestKey keys[] = {
    computed("movena_user_path"),
    key<bool>("first_run", true),
    key<bool>("transportReturnToCue", true),
    key<bool>("showCacheActivity", false),
    key<double>("metronomeVolume", 1.0),
    key<bool>("metronomeEnabled", true),
    key<int>("metronomeCountIn", 0),
    key<bool>("startPlaybackOnMidiInput", false),
    key<int>("recordingMode", 2),
    key<int>("recordingPreroll", 0),
    key<int>("jackTransportType", 0),
    key<QString>("icon_theme", QStringLiteral("movena-dark")),
    key<QStringList>("recent_projects", empty_list),
    key<QStringList>("lv2_search_paths", empty_list),
    key<QStringList>("vst2_search_paths", empty_list),
    key<QStringList>("vst3_search_paths", empty_list),
    key<QStringList>("sf2_search_paths", empty_list),
    key<QStringList>("sfz_search_paths", empty_list),
    key<QStringList>("dssi_search_paths", empty_list),
    key<QStringList>("ladspa_search_paths", empty_list),
    key<QStringList>("clap_search_paths", empty_list),
    key<QStringList>("jsfx_search_paths", empty_list),
    key<QStringList>("au_search_paths", empty_list),
    computed("new_project_directory"),
    key<bool>("leftPanelVisible", true),
    key<bool>("rightPanelVisible", true),
    key<bool>("bottomPanelVisible", true),
    key<bool>("trackAutoArm", true),
    key<int>("audioBackend", 0),
    key<int>("midiBackend", 0),
    key<int>("panLaw", 1),
    key<int>("panAlgorithm", 2),
    key<QStringList>("midiControllers", empty_list),
    key<QStringList>("audioInputs", empty_list),
    key<QStringList>("fileBrowserBookmarks", empty_list),
    without_default("fileBrowserLastLocation"),
    key<int>("undoStackLength", 128),
    key<int>("pianoRollHighlight", 3),
    key<int>("pianoRollMidiModifier", 0),
    key<float>("monitorVolume", 1.0f),
    key<float>("monitorMuteVolume", 0.0f),
    key<float>("monitorListenVolume", 1.0f),
    key<float>("monitorDimVolume", 0.1f),
    key<bool>("monitorDimEnabled", false),
    key<bool>("monitorMuteEnabled", false),
    key<bool>("monitorMonoEnabled", false),
    key<bool>("openPluginsOnInstantiation", true),
    key<QStringList>("monitorLeftOutputDeviceList", empty_list),
    key<QStringList>("monitorRightOutputDeviceList", empty_list),
    key<bool>("musicalMode", false),
    without_default("rtAudioAudioDeviceName"),
    key<int>("sampleRate", 3),
    key<int>("audioBufferSize", 5),
    key<int>("bounceTailLength", 100),
    key<bool>("bounceWithParents", true),
    key<int>("bounceStep", 2),
    key<bool>("disableAfterBounce", true),
    key<bool>("autoSelectTracks", true),
    key<int>("lastAutomationFunction", -1),
    key<int>("lastAudioFunction", -1),
    key<double>("lastAudioFunctionPitchShiftRatio", 1.0),
    key<int>("lastMidiFunction", -1),
    without_default("fileBrowserInstrument"),
    key<int>("automationCurveAlgorithm", 1),
    key<double>("timelineLastCreatedObjectLengthInTicks", 3840.0),
    key<double>("editorLastCreatedObjectLengthInTicks", 480.0),
    without_default("uiLocale"),
};

} // namespace

// The array converts to a span over all its entries; the span stays valid because the array has
// static storage.
std::span<const SettingsTestKey> settings_test_keys() {
  return keys;
}

SettingsTestChange settings_test_change(const SettingsTestKey &key) {
  switch (key.type.id()) {
  case QMetaType::Bool: {
    // Negating the default guarantees a change: a key defaulting to true gets false with text
    // "false", and one defaulting to false gets true.
    const bool value = !key.default_value.toBool();
    return {value, value ? "true" : "false"};
  }
  // The Int, Double and Float cases return fixed values. This works only because no default in the
  // table equals 7, 2.5 or 0.75.
  case QMetaType::Int:
    return {7, "7"};
  case QMetaType::Double:
    return {2.5, "2.5"};
  case QMetaType::Float:
    return {0.75f, "0.75"};
  case QMetaType::QString:
    // The value holds non-ASCII letters and a comma; its expected log text is the same characters
    // as UTF-8.
    return {QString::fromUtf8("Grüße, x"), "Grüße, x"};
  case QMetaType::QStringList:
    // A one-element list whose item contains a space; its log text is that item alone.
    return {QStringList{QStringLiteral("/a b")}, "/a b"};
  default:
    // Any other type has no prepared change, so a key added with a new type fails loudly here.
    throw std::logic_error(std::string("no change for ") + key.name);
  }
}

bool same_setting(const QVariant &a, const QVariant &b) {
  if (a.metaType() != b.metaType())
    return false;
  // Floating values are compared byte for byte over the type's size, so a NaN matches a NaN with
  // the same bits, and 0.0 and -0.0 count as different.
  if (a.metaType() == QMetaType::fromType<double>() || a.metaType() == QMetaType::fromType<float>())
    return std::memcmp(a.constData(), b.constData(), a.metaType().sizeOf()) == 0;
  // The types already match here, so other kinds fall back to QVariant equality.
  return a == b;
}

QMetaProperty settings_property(const char *name) {
  const QMetaObject &meta = utils::AppSettings::staticMetaObject;
  const int index = meta.indexOfProperty(name);
  // indexOfProperty returns -1 for an unknown name. Indices below propertyOffset belong to base
  // classes such as QObject, so both cases are rejected.
  if (index < meta.propertyOffset())
    throw std::logic_error(std::string("no settings property ") + name);
  return meta.property(index);
}

} // namespace movena::test
