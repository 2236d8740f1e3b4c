/*
 * Reduces both channels by one gain, computed per sample from a level follower and how many
 * decibels it lies above the threshold. Control units are folded into the smoothers' input gains,
 * so the glides settle on seconds, ratio and decibels. instanceConstants must run before compute,
 * which carries the glides, the level and the gain across blocks. instanceClear restarts them all
 * from zero, so after a reset every control glides up from 0.
 */
#pragma once

#include "common/instance_dsp.h"
#include "common/time_pole.h"

#include <algorithm>
#include <cmath>

namespace movena::builtin::brickwall_limiter {

// Stereo-linked limiter: an attack/release detector on |L| + |R|, a gain computer in decibels
// smoothed with half the attack time, and one gain for both channels. All controls glide.
class mydsp : public InstanceDsp {
public:
  int getNumInputs() override { return 2; }
  int getNumOutputs() override { return 2; }

  void instanceConstants(int sample_rate) override {
    store_rate(sample_rate);
    smoother_ = rate_smoother(fs_);
    // The millisecond factor 1e-3 times the smoother's 44.1 / fs, so release_seconds_ settles on
    // release_ / 1000. Attack uses 1e-6 for microseconds: 800 us settles at 0.0008 s.
    release_input_ = 0.0441f / fs_;
    attack_input_ = 4.41e-05f / fs_;
    inv_fs_ = 1.0f / fs_;
  }

  void instanceResetUserInterface() override {
    ratio_ = 4.0f;
    threshold_ = -6.0f;
    attack_ = 800.0f;
    release_ = 500.0f;
  }

  // After this, the threshold glides down from 0 dB and the attack and release times rise from
  // zero.
  void instanceClear() override {
    attack_seconds_ = 0.0f;
    ratio_smoothed_ = 0.0f;
    threshold_smoothed_ = 0.0f;
    release_seconds_ = 0.0f;
    level_ = 0.0f;
    gain_db_ = 0.0f;
  }

  mydsp *clone() override { return new mydsp(*this); }

  void buildUserInterface(UI *ui) override {
    ui->openVerticalBox("Brickwall Limiter");
    ui->declare(&ratio_, "0", "");
    ui->addHorizontalSlider("Ratio", &ratio_, 4.0f, 4.0f, 20.0f, 0.01f);
    ui->declare(&threshold_, "1", "");
    ui->declare(&threshold_, "tooltip", "Threshold");
    ui->declare(&threshold_, "unit", "dB");
    ui->addHorizontalSlider("Threshold", &threshold_, -6.0f, -6.0f, 0.0f, 0.1f);
    ui->declare(&attack_, "2", "");
    ui->declare(&attack_, "tooltip", "Attack time in microseconds");
    ui->declare(&attack_, "unit", "us");
    ui->addHorizontalSlider("Attack", &attack_, 800.0f, 20.0f, 800.0f, 1.0f);
    ui->declare(&release_, "3", "");
    ui->declare(&release_, "tooltip", "Release time in ms");
    ui->declare(&release_, "unit", "ms");
    ui->addHorizontalSlider("Release", &release_, 500.0f, 50.0f, 1100.0f, 1.0f);
    ui->closeBox();
  }

  void metadata(Meta *m) override {
    declare_metadata(
        m,
        {{"description", "1176 Brickwall limiter"},
         {"filename", "brickwall_limiter.dsp"},
         {"name", "Brickwall Limiter"}},
        {{faust_libraries::analyzers, {"amp_follower_ar"}},
         {faust_libraries::basics},
         {faust_libraries::compressors, {"compression_gain_mono", "compressor_stereo"}},
         {faust_libraries::maths},
         {faust_libraries::platform},
         {faust_libraries::signals, {"onePoleSwitching"}}});
  }

  void compute(int count, FAUSTFLOAT **inputs, FAUSTFLOAT **outputs) override {
    if (count < 1) {
      return;
    }
    const float attack_target = attack_input_ * attack_;
    const float ratio_target = smoother_.scaled(ratio_);
    const float threshold_target = smoother_.scaled(threshold_);
    const float release_target = release_input_ * release_;

    const float *in_l = inputs[0];
    const float *in_r = inputs[1];
    float *out_l = outputs[0];
    float *out_r = outputs[1];
    for (int n = 0; n < count; ++n) {
      const float l = in_l[n];
      const float r = in_r[n];
      attack_seconds_ = smoother_.next(attack_target, attack_seconds_);
      ratio_smoothed_ = smoother_.next(ratio_target, ratio_smoothed_);
      threshold_smoothed_ = smoother_.next(threshold_target, threshold_smoothed_);
      release_seconds_ = smoother_.next(release_target, release_seconds_);

      // The gain's smoothing uses half the smoothed attack time, recomputed as the attack glides.
      const float knee_pole = time_pole(0.5f * attack_seconds_, inv_fs_);
      const float x = std::fabs(l) + std::fabs(r);
      // The attack time applies while the summed magnitude rises above the held level, the release
      // time while it falls.
      const float pole = time_pole(x > level_ ? attack_seconds_ : release_seconds_, inv_fs_);
      level_ = pole * level_ + (1.0f - pole) * x;

      // The floor, the smallest normal float, keeps log10 finite at silence: a level of 0 reads
      // about -758.6 dB.
      const float lvl = 20.0f * std::log10(std::max(level_, 1.1754944e-38f));
      // A comparison, not std::max: a NaN level gives 0, so the gain never takes the NaN in.
      const float difference = lvl - threshold_smoothed_;
      const float over = difference >= 0.0f ? difference : 0.0f;
      // A ratio below 1 (while it glides up after a reset) would turn the reduction into a boost.
      const float reduction = over * (1.0f / std::max(ratio_smoothed_, 1.0f) - 1.0f);
      // A 0 dB level over a -6 dB threshold at ratio 4 gives 6 * (0.25 - 1) = -4.5 dB, which
      // gain_db_ approaches through the knee pole.
      gain_db_ = (1.0f - knee_pole) * reduction + knee_pole * gain_db_;

      // -4.5 dB gives a factor of about 0.596.
      const float factor = db_to_linear(gain_db_);
      out_l[n] = l * factor;
      out_r[n] = r * factor;
    }
  }

private:
  // The 44.1 / fs glide shared by all four controls.
  OnePoleSmoother smoother_;
  float release_input_;
  float attack_input_;
  float inv_fs_;

  FAUSTFLOAT ratio_;
  FAUSTFLOAT threshold_;
  FAUSTFLOAT attack_;
  FAUSTFLOAT release_;

  float attack_seconds_;
  float ratio_smoothed_;
  float threshold_smoothed_;
  float release_seconds_;
  // The follower's linear level of |L| + |R|.
  float level_;
  // The smoothed reduction in dB, applied to both channels.
  float gain_db_;
};

} // namespace movena::builtin::brickwall_limiter
