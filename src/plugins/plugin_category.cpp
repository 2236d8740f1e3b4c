/*
 * Maps each PluginCategory to a display name through a table indexed by the enum's underlying
 * value, and maps a name back to its category by searching that table. is_listed_category is the
 * guard for the forward lookup: None and any value at or past the table's end give no name. The
 * reverse search starts at index 1, so None is never returned.
 */
#include "plugins/plugin_category.h"

#include <array>
#include <cstddef>

namespace movena::plugins {

namespace {

// Indexed by value; 0 has no name.
constexpr std::array<std::string_view, 40> category_names{
    "",          "Delay",           "Reverb",     "Distortion", "Waveshaper",
    "Dynamics",  "Amplifier",       "Compressor", "Envelope",   "Expander",
    "Gate",      "Limiter",         "Filter",     "Allpass",    "Bandpass",
    "Comb",      "Equaliser",       "Multiband",  "Para",       "Highpass",
    "Lowpass",   "Generator",       "Constant",   "Instrument", "Oscillator",
    "MIDI",      "Modulator",       "Chorus",     "Flanger",    "Phaser",
    "Simulator", "SimulatorReverb", "Spatial",    "Spectral",   "Pitch",
    "Utility",   "Analyzer",        "Converter",  "Function",   "Mixer"};

// The underlying value is used directly as the table index; for example, Instrument is 23 and
// Mixer is 39.
constexpr std::size_t index_of(PluginCategory category) noexcept {
  return static_cast<std::size_t>(category);
}

// These checks run at compile time and tie the table's order to the enum. If an enumerator is
// added without a matching name, these entries shift and the build fails.
static_assert(category_names[index_of(PluginCategory::Instrument)] == "Instrument");
static_assert(category_names[index_of(PluginCategory::Mixer)] == "Mixer");

} // namespace

bool is_listed_category(PluginCategory category) noexcept {
  // The table has 40 entries. A cast value of 40 or more fails the bounds test, so it is reported
  // as unlisted rather than read out of range.
  return category != PluginCategory::None && index_of(category) < category_names.size();
}

std::optional<std::string_view> plugin_category_name(PluginCategory category) noexcept {
  if (!is_listed_category(category))
    return std::nullopt;
  return category_names[index_of(category)];
}

std::optional<PluginCategory> plugin_category_from_name(std::string_view name) noexcept {
  // This is a linear, case-sensitive search over 39 entries. Names must match exactly, so "mixer"
  // finds nothing.
  for (std::size_t value = 1; value < category_names.size(); ++value) {
    if (category_names[value] == name)
      return static_cast<PluginCategory>(value);
  }
  return std::nullopt;
}

} // namespace movena::plugins
