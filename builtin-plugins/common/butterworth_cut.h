#pragma once

#include "common/instance_dsp.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace movena::builtin {

enum class CutResponse { low_pass, high_pass };

// Both channels side by side: each operation on a pair is the same operation on each channel,
// rounded alike, and the two channels' divisions share one instruction.
using FloatPair = float __attribute__((vector_size(2 * sizeof(float))));
using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));

template <typename T>
struct PairOf;
template <>
struct PairOf<float> {
  using type = FloatPair;
};
template <>
struct PairOf<double> {
  using type = DoublePair;
};
template <typename T>
using Pair = typename PairOf<T>::type;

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
    w1_ = Pair<double>{};
    w2_ = Pair<double>{};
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
    float cutoff = cutoff_;
    Pair<double> w1 = w1_;
    Pair<double> w2 = w2_;
    const float *in[2] = {inputs[0], inputs[1]};
    float *out[2] = {outputs[0], outputs[1]};
    // The cut-offs of a stretch first, then the filter over it: no call to tan then interrupts
    // the filter, whose memories stay in registers.
    std::array<float, stretch> ks;
    for (int start = 0; start < count; start += stretch) {
      const int length = std::min(stretch, count - start);
      for (int n = 0; n < length; ++n) {
        cutoff = smoother_.next(target, cutoff);
        ks[n] = std::tan(cutoff * c3_);
      }
      for (int n = 0; n < length;) {
        if (ks[n] < min_single_precision_k) {
          const Pair<float> y = __builtin_convertvector(
              section_step<double>(ks[n], input(in, start + n), w1, w2), Pair<float>);
          store(out, start + n, y);
          ++n;
          continue;
        }
        // A run of single-precision samples keeps its memories in floats: entering it rounds
        // them as each sample would; after a run of one sample, w2 is the double it shifted.
        Pair<float> f1 = __builtin_convertvector(w1, Pair<float>);
        Pair<float> f2 = __builtin_convertvector(w2, Pair<float>);
        const Pair<double> w1_before = w1;
        const int first = n;
        for (; n < length && !(ks[n] < min_single_precision_k); ++n) {
          store(out, start + n, section_step<float>(ks[n], input(in, start + n), f1, f2));
        }
        w2 = n - first > 1 ? __builtin_convertvector(f2, Pair<double>) : w1_before;
        w1 = __builtin_convertvector(f1, Pair<double>);
      }
    }
    cutoff_ = cutoff;
    w1_ = w1;
    w2_ = w2;
  }

private:
  // The denominator's coefficients grow as 1 / k^2 while their sum stays 4: single precision
  // loses that sum to rounding as k falls (DC gain off, poles outside the unit circle at high
  // rates). Above this k its rounding stays some 95 dB below the signal.
  static constexpr float min_single_precision_k = 0.05f;

  // Samples whose cut-offs are computed ahead of the filter, on the stack.
  static constexpr int stretch = 64;

  static Pair<float> input(const float *const in[2], int n) {
    return Pair<float>{in[0][n], in[1][n]};
  }

  static void store(float *const out[2], int n, Pair<float> y) {
    out[0][n] = y[0];
    out[1][n] = y[1];
  }

  // One sample of both channels in precision T, with memories kept in precision M.
  template <typename T, typename M = T>
  static Pair<T>
  section_step(float k_single, Pair<float> x_single, Pair<M> &w1_memory, Pair<M> &w2_memory) {
    const T k = k_single;
    const T sqrt2 = T(1.4142135f);
    const Pair<T> ones = {T(1), T(1)};
    // 1 / k and 1 / k^2, then (sqrt2 + r) / k and (r - sqrt2) / k.
    const Pair<T> inverses = ones / Pair<T>{k, k * k};
    const T r = inverses[0];
    const T h = T(1) - inverses[1];
    const Pair<T> quotients = Pair<T>{sqrt2 + r, r - sqrt2} / Pair<T>{k, k};
    const T a0 = quotients[0] + T(1);
    const T a2 = quotients[1] + T(1);
    const Pair<T> w1 = __builtin_convertvector(w1_memory, Pair<T>);
    const Pair<T> w2 = __builtin_convertvector(w2_memory, Pair<T>);
    const Pair<T> x = __builtin_convertvector(x_single, Pair<T>);
    const Pair<T> w = x - (a2 * w2 + (T(2) * w1) * h) / a0;
    Pair<T> y;
    if constexpr (Settings::response == CutResponse::low_pass) {
      y = ((w + w2) + T(2) * w1) / a0;
    } else {
      y = ((w - T(2) * w1) + w2) / (a0 * (k * k));
    }
    w2_memory = w1_memory;
    w1_memory = __builtin_convertvector(w, Pair<M>);
    return y;
  }

  OnePoleSmoother smoother_;
  float c3_;
  float max_frequency_;

  FAUSTFLOAT frequency_;

  float cutoff_;
  Pair<double> w1_; // each channel's w one sample back
  Pair<double> w2_; // and two samples back
};

} // namespace movena::builtin
