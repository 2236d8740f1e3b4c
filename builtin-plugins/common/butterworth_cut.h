#pragma once

#include "common/instance_dsp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace movena::builtin {

enum class CutResponse { low_pass, high_pass };

// Stereo second-order Butterworth section with one smoothed cut-off, recomputed every sample by
// the bilinear transform with pre-warping, in direct form II. Settings supplies what makes it a
// plug-in of its own: box_label, default_frequency, response, filter_function (the filter
// library's function for the response) and metadata (its own keys).
template <class Settings>
class ButterworthCut : public InstanceDsp {
public:
  int getNumInputs() override { return 2; }
  int getNumOutputs() override { return 2; }

  void instanceConstants(int sample_rate) override {
    store_rate(sample_rate);
    smoother_ = rate_smoother(fs_);
    c3_ = 3.1415927f / fs_;
    max_frequency_ = 0.45f * fs_;
  }

  void instanceResetUserInterface() override { frequency_ = Settings::default_frequency; }

  void instanceClear() override {
    cutoff_ = 0.0f;
    memories_ = {};
  }

  ButterworthCut *clone() override { return new ButterworthCut(*this); }

  void buildUserInterface(UI *ui) override {
    ui->openVerticalBox(Settings::box_label);
    ui->declare(&frequency_, "scale", "log");
    ui->declare(&frequency_, "tooltip", "Transition frequency");
    ui->declare(&frequency_, "unit", "Hz");
    ui->addHorizontalSlider(
        "Frequency", &frequency_, Settings::default_frequency, 10.0f, 18000.0f, 1.0f);
    ui->closeBox();
  }

  void metadata(Meta *m) override {
    declare_metadata(
        m, Settings::metadata,
        {{faust_libraries::filters,
          {"fir", "iir", Settings::filter_function, "lowpass0_highpass1", "tf2", "tf2s"}},
         {faust_libraries::maths},
         {faust_libraries::platform},
         {faust_libraries::signals}});
  }

  void compute(int count, FAUSTFLOAT **inputs, FAUSTFLOAT **outputs) override {
    if (count < 1) {
      return;
    }
    // At low rates the control's top reaches fs / 2, where the pre-warped cut-off has no value.
    const float target = smoother_.scaled(std::min(frequency_, max_frequency_));
    for (int n = 0; n < count; ++n) {
      cutoff_ = smoother_.next(target, cutoff_);
      const float k = std::tan(cutoff_ * c3_);
      if (k < min_single_precision_k) {
        process_sample<double>(k, inputs, outputs, n);
      } else {
        process_sample<float>(k, inputs, outputs, n);
      }
    }
  }

private:
  // The denominator's coefficients grow as 1 / k^2 while their sum stays 4: single precision
  // loses that sum to rounding as k falls (DC gain off, poles outside the unit circle at high
  // rates). Above this k its rounding stays some 95 dB below the signal.
  static constexpr float min_single_precision_k = 0.05f;

  struct Memory {
    double w1;
    double w2;
  };

  template <typename T>
  void process_sample(float k_single, FAUSTFLOAT **inputs, FAUSTFLOAT **outputs, int n) {
    const T k = k_single;
    const T sqrt2 = T(1.4142135f);
    const T r = T(1) / k;
    const T a0 = (sqrt2 + r) / k + T(1);
    const T a2 = (r - sqrt2) / k + T(1);
    const T h = T(1) - T(1) / (k * k);
    [[maybe_unused]] T high_pass_scale = T(0);
    if constexpr (Settings::response == CutResponse::high_pass) {
      high_pass_scale = a0 * (k * k);
    }
    for (std::size_t c = 0; c < memories_.size(); ++c) {
      Memory &memory = memories_[c];
      const T w1 = static_cast<T>(memory.w1);
      const T w2 = static_cast<T>(memory.w2);
      const T w = T(inputs[c][n]) - (a2 * w2 + (T(2) * w1) * h) / a0;
      T y;
      if constexpr (Settings::response == CutResponse::low_pass) {
        y = ((w + w2) + T(2) * w1) / a0;
      } else {
        y = ((w - T(2) * w1) + w2) / high_pass_scale;
      }
      outputs[c][n] = static_cast<float>(y);
      memory.w2 = memory.w1;
      memory.w1 = w;
    }
  }

  OnePoleSmoother smoother_;
  float c3_;
  float max_frequency_;

  FAUSTFLOAT frequency_;

  float cutoff_;
  std::array<Memory, 2> memories_;
};

} // namespace movena::builtin
