#pragma once
// What every built-in plug-in's mydsp shares: the DSP base class, the sample-rate clamp,
// the two one-pole control smoothers, decibels to linear and the common metadata.

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>

namespace movena::builtin {

// The DSP base of the plug-in architecture: Faust's dsp with the per-frame interface.
class base_dsp : public ::dsp {
public:
  // Fills the class-wide tables; only a DSP that has such tables hides this.
  static void classInit(int /*sample_rate*/) {}

  virtual void control() {}
  virtual void frame(FAUSTFLOAT * /*inputs*/, FAUSTFLOAT * /*outputs*/) {}

  using ::dsp::compute;
};

inline constexpr float max_sample_rate = 192000.0f;

// fs as every rate-dependent constant sees it: the rate as a float, clamped to [1, 192000].
inline float clamped_sample_rate(int sample_rate) {
  return std::min(max_sample_rate, std::max(1.0f, float(sample_rate)));
}

// y = input_gain * x + feedback * y', per sample, with input_gain * x computed once per block.
struct OnePoleSmoother {
  float input_gain;
  float feedback;

  float scaled(float control) const { return input_gain * control; }
  float next(float scaled_control, float previous) const {
    return scaled_control + feedback * previous;
  }
};

// The 44.1 / fs form, a constant of instanceConstants.
inline OnePoleSmoother rate_smoother(float fs) {
  const float gain = 44.1f / fs;
  return {gain, 1.0f - gain};
}

// The pole-0.999 form.
inline constexpr OnePoleSmoother pole_smoother{0.001f, 0.999f};

inline float db_to_linear(float db) {
  return std::pow(10.0f, 0.05f * db);
}

struct MetadataEntry {
  const char *key;
  const char *value;
};

// Keys every built-in DSP declares beside its own.
inline constexpr std::array<MetadataEntry, 9> common_metadata{{
    {"author", "Movena DAW"},
    {"compile_options", "-lang cpp -ct 1 -es 1 -mcd 16 -single -ftz 0"},
    {"copyright", "(c) Movena DAW developers"},
    {"license", "AGPL-3.0-or-later"},
    {"movena-utils.lib/copyright", "(c) Movena DAW developers"},
    {"movena-utils.lib/license", "AGPL-3.0-or-later"},
    {"movena-utils.lib/name", "Movena utils"},
    {"movena-utils.lib/version", "1.0"},
    {"version", "1.0"},
}};

// Declares the common keys and the DSP's own keys together, in ascending byte order of the key.
template <std::size_t own_count>
void declare_metadata(Meta *meta, const MetadataEntry (&own)[own_count]) {
  std::array<MetadataEntry, common_metadata.size() + own_count> all{};
  auto end = std::copy(common_metadata.begin(), common_metadata.end(), all.begin());
  std::copy(std::begin(own), std::end(own), end);
  std::sort(all.begin(), all.end(), [](const MetadataEntry &a, const MetadataEntry &b) {
    return std::strcmp(a.key, b.key) < 0;
  });
  for (const auto &entry : all) {
    meta->declare(entry.key, entry.value);
  }
}

} // namespace movena::builtin
