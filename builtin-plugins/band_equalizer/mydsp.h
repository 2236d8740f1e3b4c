// Band Equalizer: low shelf, peaking band and high shelf in series on
// each of two channels.
//
// The sections are computed in double precision: near the bottom of the
// frequency ranges at high sample rates the single-precision sections lose
// their poles to rounding and diverge.
#pragma once

#include <cmath>

#include "common/instance_dsp.h"

namespace movena::builtin::band_equalizer {

// A third-order Butterworth low-pass/high-pass split at one transition
// frequency (a first-order and a second-order section per branch), whose
// branches are weighted and summed.
struct ShelfCoefficients {
  // With t = tan(pi f / fs), k grows as f falls: at 200 Hz and 48 kHz, t is about 0.0131 and k
  // about 76.4, so terms in k^2 near 5800 sit beside terms of 1.
  double k; // 1 / tan(pi f / fs)
  double n; // 1 / (k + 1)
  double m; // 1 - k
  double d; // 1 / (k^2 + k + 1)
  double e; // k^2 - k + 1
  double f; // 2 (1 - k^2)
  // Carries the high-pass branch's k^2 numerator, so process multiplies only the (1, -2, 1)
  // difference by it.
  double high_weight;
  double low_weight;

  // t = tan(pi f / fs); the high-pass branch is weighted by
  // high_gain * k^2, the low-pass branch by low_gain.
  static ShelfCoefficients make(double t, double high_gain, double low_gain) {
    // Takes t rather than k so that d, e, f and high_weight are formed by dividing by t; each
    // equals its field's formula with k = 1 / t, for example d = 1 / ((k + 1) k + 1).
    const double k = 1.0 / t;
    return {
        k,
        1.0 / (k + 1.0),
        1.0 - k,
        1.0 / ((k + 1.0) / t + 1.0),
        (k - 1.0) / t + 1.0,
        2.0 * (1.0 - 1.0 / (t * t)),
        high_gain / (t * t),
        low_gain};
  }
};

// One channel's memories of the split. First-order low-pass and high-pass sections share the
// previous input, and each feeds its own second-order section in direct form II. At DC the
// high-pass branch decays to zero and the low-pass has unity gain, so a steady input comes out
// times low_weight.
class Shelf {
public:
  // Shelf{} value-initialises every memory to zero.
  void clear() { *this = Shelf{}; }

  // c must come from make; compute passes the same coefficients to both channels, while each Shelf
  // keeps its own memories.
  double process(double x, const ShelfCoefficients &c) {
    const double low1 = (x + x1_ - c.m * low1_) * c.n;
    const double high1 = (c.k * (x - x1_) - c.m * high1_) * c.n;
    const double low2 = low1 - (c.f * low2_[0] + c.e * low2_[1]) * c.d;
    const double high2 = high1 - (c.f * high2_[0] + c.e * high2_[1]) * c.d;
    // The (1, 2, 1) and (1, -2, 1) sums over w and its two previous values are the low-pass and
    // high-pass numerators; d divides both by k^2 + k + 1.
    const double y = c.d * (c.high_weight * (high2 - 2.0 * high2_[0] + high2_[1]) +
                            c.low_weight * (low2 + 2.0 * low2_[0] + low2_[1]));
    // The shift comes after y because y reads the old low2_ and high2_ values.
    x1_ = x;
    low1_ = low1;
    high1_ = high1;
    low2_[1] = low2_[0];
    low2_[0] = low2;
    high2_[1] = high2_[0];
    high2_[0] = high2;
    return y;
  }

private:
  // The previous input, read by both first-order branches.
  double x1_;
  double low1_;
  double high1_;
  // The low-pass section's w one and two samples back; high2_ holds the same for the high-pass
  // section.
  double low2_[2];
  double high2_[2];
};

// Second-order peaking section from the analogue peaking filter through the
// bilinear transform, prewarped at its centre frequency.
struct PeakCoefficients {
  // b0 = k^2 + alpha_n k + 1 with k = 1 / tan(pi fc / fs), and b2 is the same with -alpha_n;
  // process divides by the denominator's first coefficient through inverse_a0.
  double b0;
  double b2;
  double inverse_a0;
  double a1; // also the numerator's middle coefficient
  double a2;
};

// What the peak's coefficients take from the block's controls: the
// bandwidth terms of numerator and denominator (a boost widens the
// numerator, a cut the denominator).
struct PeakShape {
  double half_angle_per_hz;
  double angle_per_hz;
  // Each beta is pi / (fs Q), one of them also scaled by the linear peak gain. alpha = beta * fc /
  // sin(2 pi fc / fs) is k's coefficient, and the gain at the centre is alpha_n / alpha_d.
  double numerator_beta;
  double denominator_beta;

  // With fc = 720 Hz at 48 kHz, w is about 0.0472, so k is about 21.2 and k^2 about 450.
  PeakCoefficients at(double fc) const {
    const double w = std::tan(half_angle_per_hz * fc);
    const double k = 1.0 / w;
    const double r = fc / std::sin(angle_per_hz * fc);
    const double alpha_n = r * numerator_beta;
    const double alpha_d = r * denominator_beta;
    return {
        (k + alpha_n) / w + 1.0, (k - alpha_n) / w + 1.0, 1.0 / ((k + alpha_d) / w + 1.0),
        2.0 * (1.0 - 1.0 / (w * w)), (k - alpha_d) / w + 1.0};
  }
};

// One channel's direct-form-II memories; a1 is read both in the feedback and in the output sum.
class Peak {
public:
  void clear() { *this = Peak{}; }

  double process(double y, const PeakCoefficients &c) {
    const double s = y - (c.a1 * s_[0] + c.a2 * s_[1]) * c.inverse_a0;
    const double z = (c.b0 * s + c.a1 * s_[0] + c.b2 * s_[1]) * c.inverse_a0;
    s_[1] = s_[0];
    s_[0] = s;
    return z;
  }

private:
  double s_[2];
};

class mydsp : public InstanceDsp {
public:
  int getNumInputs() override { return 2; }
  int getNumOutputs() override { return 2; }

  // Must run before compute, whose coefficients read these three constants.
  void instanceConstants(int sample_rate) override {
    store_rate(sample_rate);
    // pi / fs_ turns Hz into the half-angle whose tangent prewarps the shelves and the peak: about
    // 6.54e-5 at 48 kHz.
    half_angle_per_hz_ = 3.1415927f / fs_;
    angle_per_hz_ = 6.2831855f / fs_;
    // 21600 Hz at 48 kHz. At 32 kHz it is 14400 Hz, below the high shelf's 18000 Hz slider top.
    highest_frequency_ = 0.45f * fs_;
  }

  void instanceResetUserInterface() override {
    low_shelf_gain_ = 0.0f;
    low_shelf_frequency_ = 200.0f;
    peak_gain_ = 0.0f;
    peak_frequency_ = 720.0f;
    peak_q_ = 1.0f;
    high_shelf_gain_ = 0.0f;
    high_shelf_frequency_ = 8000.0f;
  }

  // With centre_frequency_ at zero, the peak's centre glides up from 0 Hz after each clear instead
  // of starting at the control.
  void instanceClear() override {
    centre_frequency_ = 0.0f;
    for (Channel &channel : channels_) {
      channel.low_shelf.clear();
      channel.peak.clear();
      channel.high_shelf.clear();
    }
  }

  // The implicit copy takes controls, constants, the glide and every filter memory.
  mydsp *clone() override { return new mydsp(*this); }

  // The numeric keys order the boxes and sliders; each addHorizontalSlider passes the initial
  // value, minimum, maximum and step after the zone.
  void buildUserInterface(UI *ui) override {
    ui->declare(nullptr, "0", "");
    ui->declare(nullptr, "tooltip", "See Faust's filters.lib         for info and pointers");
    ui->openHorizontalBox("BAND EQUALIZER SECTIONS");
    ui->declare(nullptr, "1", "");
    ui->openVerticalBox("Low Shelf");
    ui->declare(&low_shelf_gain_, "0", "");
    ui->declare(&low_shelf_gain_, "style", "knob");
    ui->declare(&low_shelf_gain_, "tooltip", "Amount of low-frequency boost or cut in decibels");
    ui->declare(&low_shelf_gain_, "unit", "dB");
    ui->addHorizontalSlider("Low Shelf Gain", &low_shelf_gain_, 0.0f, -40.0f, 40.0f, 0.1f);
    ui->declare(&low_shelf_frequency_, "1", "");
    ui->declare(&low_shelf_frequency_, "scale", "log");
    ui->declare(&low_shelf_frequency_, "style", "knob");
    ui->declare(
        &low_shelf_frequency_, "tooltip", "Transition-frequency from boost (cut) to unity gain");
    ui->declare(&low_shelf_frequency_, "unit", "Hz");
    ui->addHorizontalSlider(
        "Low Shelf Frequency", &low_shelf_frequency_, 200.0f, 10.0f, 5000.0f, 1.0f);
    ui->closeBox();
    ui->declare(nullptr, "2", "");
    ui->declare(nullptr, "tooltip", "Band Equalizer         sections from filters.lib");
    ui->openVerticalBox("Peaking Equalizer");
    ui->declare(&peak_gain_, "0", "");
    ui->declare(&peak_gain_, "style", "knob");
    ui->declare(&peak_gain_, "tooltip", "Amount of         local boost or cut in decibels");
    ui->declare(&peak_gain_, "unit", "dB");
    ui->addHorizontalSlider("Peak Gain", &peak_gain_, 0.0f, -40.0f, 40.0f, 0.1f);
    ui->declare(&peak_frequency_, "1", "");
    ui->declare(&peak_frequency_, "style", "knob");
    ui->declare(&peak_frequency_, "tooltip", "Peak         Frequency");
    ui->declare(&peak_frequency_, "unit", "Hz");
    ui->addHorizontalSlider("Peak Frequency", &peak_frequency_, 720.0f, 20.0f, 16000.0f, 1.0f);
    ui->declare(&peak_q_, "2", "");
    ui->declare(&peak_q_, "scale", "log");
    ui->declare(&peak_q_, "style", "knob");
    ui->declare(&peak_q_, "tooltip", "Quality factor (Q) of the peak = center-frequency/bandwidth");
    ui->addHorizontalSlider("Peak Q", &peak_q_, 1.0f, 1.0f, 20.0f, 0.01f);
    ui->closeBox();
    ui->declare(nullptr, "3", "");
    ui->declare(
        nullptr, "tooltip", "A high shelf provides a boost         or cut above some frequency");
    ui->openVerticalBox("High Shelf");
    ui->declare(&high_shelf_gain_, "0", "");
    ui->declare(&high_shelf_gain_, "style", "knob");
    ui->declare(
        &high_shelf_gain_, "tooltip", "Amount of         high-frequency boost or cut in decibels");
    ui->declare(&high_shelf_gain_, "unit", "dB");
    ui->addHorizontalSlider("High Shelf Gain", &high_shelf_gain_, 0.0f, -40.0f, 40.0f, 0.1f);
    ui->declare(&high_shelf_frequency_, "1", "");
    ui->declare(&high_shelf_frequency_, "scale", "log");
    ui->declare(&high_shelf_frequency_, "style", "knob");
    ui->declare(
        &high_shelf_frequency_, "tooltip", "Transition-frequency from boost (cut) to unity gain");
    ui->declare(&high_shelf_frequency_, "unit", "Hz");
    ui->addHorizontalSlider(
        "High Shelf Frequency", &high_shelf_frequency_, 8000.0f, 20.0f, 18000.0f, 1.0f);
    ui->closeBox();
    ui->closeBox();
  }

  void metadata(Meta *m) override {
    declare_metadata(
        m,
        {{"description", "Band equalizer with high/low shelves"},
         {"filename", "band_equalizer.dsp"},
         {"name", "Band Equalizer"}},
        {{faust_libraries::analyzers},
         {faust_libraries::basics},
         {faust_libraries::filters,
          {"filterbank", "fir", "highpass", "highshelf", "iir", "low_shelf", "lowpass",
           "lowpass0_highpass1", "lowshelf", "peak_eq", "peak_eq_cq", "tf1", "tf1s", "tf2",
           "tf2s"}},
         {faust_libraries::maths},
         {faust_libraries::platform},
         {faust_libraries::signals}});
  }

  using InstanceDsp::compute;

  // Shelf coefficients and the peak's shape are fixed for the block from the unsmoothed controls,
  // so shelf changes take effect at block boundaries; only the peak's centre glides per sample.
  void compute(int count, FAUSTFLOAT **inputs, FAUSTFLOAT **outputs) override {
    if (count < 1) {
      return;
    }
    const double a = half_angle_per_hz_;
    const ShelfCoefficients low = ShelfCoefficients::make(
        std::tan(a * below_nyquist(low_shelf_frequency_)), 1.0, db_to_linear(low_shelf_gain_));
    const ShelfCoefficients high = ShelfCoefficients::make(
        std::tan(a * below_nyquist(high_shelf_frequency_)), db_to_linear(high_shelf_gain_), 1.0);
    const double beta_q = a / peak_q_;
    // Taking fabs lets one expression serve both boost and cut; at 0 dB beta_g equals beta_q.
    const double beta_g = db_to_linear(std::fabs(peak_gain_)) * a / peak_q_;
    const bool boost = peak_gain_ > 0.0f;
    // A boost widens the numerator and a cut widens the denominator, so alpha_n / alpha_d is the
    // linear gain either way: -6 dB gives about 0.501, and 0 dB gives 1, a section that passes the
    // signal unchanged.
    const PeakShape shape{a, angle_per_hz_, boost ? beta_g : beta_q, boost ? beta_q : beta_g};
    // With 720 Hz, each sample the centre becomes 0.72 plus 0.999 times its last value, settling
    // at 720.
    const float centre_target = pole_smoother.scaled(below_nyquist(peak_frequency_));

    // Once the smoothed centre frequency has come to rest, its
    // coefficients are those of the sample before.
    float designed_for = -1.0f;
    // The block's first sample designs peak before it is read, because designed_for starts at -1
    // and the centre glides toward a non-negative target from a non-negative start.
    PeakCoefficients peak{};
    for (int n = 0; n < count; ++n) {
      centre_frequency_ = pole_smoother.next(centre_target, centre_frequency_);
      // Exact equality is enough: once rounding halts the glide, tan and sin are skipped for the
      // rest of the block.
      if (centre_frequency_ != designed_for) {
        peak = shape.at(centre_frequency_);
        designed_for = centre_frequency_;
      }
      for (int c = 0; c < 2; ++c) {
        Channel &channel = channels_[c];
        // The chain runs in double and is rounded to FAUSTFLOAT only when stored.
        const double x = inputs[c][n];
        const double y = channel.low_shelf.process(x, low);
        const double z = channel.peak.process(y, peak);
        outputs[c][n] = FAUSTFLOAT(channel.high_shelf.process(z, high));
      }
    }
  }

private:
  struct Channel {
    Shelf low_shelf;
    Peak peak;
    Shelf high_shelf;
  };

  // Sections are undefined at and above half the sample rate.
  float below_nyquist(float frequency) const {
    // At 48 kHz a 22000 Hz control becomes 21600 Hz.
    return frequency < highest_frequency_ ? frequency : highest_frequency_;
  }

  float half_angle_per_hz_;
  float angle_per_hz_;
  float highest_frequency_;
  FAUSTFLOAT low_shelf_gain_;
  FAUSTFLOAT low_shelf_frequency_;
  FAUSTFLOAT peak_gain_;
  FAUSTFLOAT peak_frequency_;
  FAUSTFLOAT peak_q_;
  FAUSTFLOAT high_shelf_gain_;
  FAUSTFLOAT high_shelf_frequency_;
  // The peak's smoothed centre, carried across blocks.
  float centre_frequency_;
  // Indexed by the input and output channel number.
  Channel channels_[2];
};

} // namespace movena::builtin::band_equalizer
