#pragma once
// What every built-in plug-in's mydsp shares: the DSP base class, the sample-rate clamp,
// the two one-pole control smoothers, decibels to linear, and the metadata tables.

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>

#include "common/faust_libraries.h"
#include "common/metadata.h"

#include <algorithm>
#include <cmath>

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

} // namespace movena::builtin
