// The categories a plug-in descriptor can name, with their display names.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace movena::plugins {

/// A plug-in's category: 0 is none, 1 to 39 are the listed categories; any other value is none of
/// them.
enum class PluginCategory : std::uint8_t {
  None = 0,
  Delay,
  Reverb,
  Distortion,
  Waveshaper,
  Dynamics,
  Amplifier,
  Compressor,
  Envelope,
  Expander,
  Gate,
  Limiter,
  Filter,
  Allpass,
  Bandpass,
  Comb,
  Equaliser,
  Multiband,
  Para,
  Highpass,
  Lowpass,
  Generator,
  Constant,
  Instrument,
  Oscillator,
  MIDI,
  Modulator,
  Chorus,
  Flanger,
  Phaser,
  Simulator,
  SimulatorReverb,
  Spatial,
  Spectral,
  Pitch,
  Utility,
  Analyzer,
  Converter,
  Function,
  Mixer,
};

/// True for the 39 listed categories.
bool is_listed_category(PluginCategory category) noexcept;

/// The display name of a listed category (its enumerator's name); nothing for 0 and unlisted
/// values.
std::optional<std::string_view> plugin_category_name(PluginCategory category) noexcept;

/// The listed category with exactly this name (byte for byte); nothing for any other text.
std::optional<PluginCategory> plugin_category_from_name(std::string_view name) noexcept;

} // namespace movena::plugins
