/*
 * Gates a stereo signal with one gain shared by both channels, driven by a smoothed sum of the two
 * channels' magnitudes. Each sample, the detector level is compared with the threshold, and a fall
 * below it loads a hold count that keeps the gate open for the Hold time. The gain then eases
 * toward open using the attack pole, or toward closed using the release pole. Controls become
 * poles and sample counts once per block, while level, edge flag, hold count and gain carry across
 * blocks.
 */
#pragma once

#include "common/instance_dsp.h"
#include "common/time_pole.h"

#include <algorithm>
#include <cmath>

namespace movena::builtin::noise_gate {

// Stereo gate: one detector on |L| + |R|, a hold counter after each fall below the threshold,
// and one gain with separate attack and release poles for both channels.
class mydsp : public InstanceDsp {
public:
  int getNumInputs() override { return 2; }
  int getNumOutputs() override { return 2; }

  void instanceConstants(int sample_rate) override {
    store_rate(sample_rate);
    inv_fs_ = 1.0f / fs_;
    samples_per_ms_ = 0.001f * fs_;
  }

  void instanceResetUserInterface() override {
    threshold_ = -30.0f;
    attack_ = 10.0f;
    hold_ = 200.0f;
    release_ = 100.0f;
  }

  void instanceClear() override {
    level_ = 0.0f;
    raw_ = 0;
    hold_counter_ = 0;
    gain_ = 0.0f;
  }

  mydsp *clone() override { return new mydsp(*this); }

  void buildUserInterface(UI *ui) override {
    ui->openVerticalBox("Noise Gate");
    ui->declare(&threshold_, "1", "");
    ui->declare(&threshold_, "unit", "dB");
    ui->addHorizontalSlider("Threshold", &threshold_, -30.0f, -120.0f, 0.0f, 0.1f);
    ui->declare(&attack_, "2", "");
    ui->declare(&attack_, "scale", "log");
    ui->declare(&attack_, "unit", "ms");
    ui->addHorizontalSlider("Attack", &attack_, 10.0f, 10.0f, 10000.0f, 1.0f);
    ui->declare(&hold_, "3", "");
    ui->declare(&hold_, "scale", "log");
    ui->declare(&hold_, "unit", "ms");
    ui->addHorizontalSlider("Hold", &hold_, 200.0f, 1.0f, 1000.0f, 1.0f);
    ui->declare(&release_, "4", "");
    ui->declare(&release_, "scale", "log");
    ui->declare(&release_, "unit", "ms");
    ui->addHorizontalSlider("Release", &release_, 100.0f, 1.0f, 1000.0f, 1.0f);
    ui->closeBox();
  }

  void metadata(Meta *m) override {
    declare_metadata(
        m, {{"description", "Stereo gate"}, {"filename", "noise_gate.dsp"}, {"name", "Noise Gate"}},
        {{faust_libraries::analyzers, {"amp_follower_ar"}},
         {faust_libraries::basics},
         {faust_libraries::maths},
         {faust_libraries::misceffects, {"gate_gain_mono", "gate_stereo"}},
         {faust_libraries::platform},
         {faust_libraries::signals, {"onePoleSwitching"}}});
  }

  void compute(int count, FAUSTFLOAT **inputs, FAUSTFLOAT **outputs) override {
    const float thr = db_to_linear(threshold_);
    const float att = 0.001f * attack_;
    const float rel = 0.001f * release_;
    // The detector follows at the shorter of the two times.
    const float p_det = time_pole(std::min(rel, att), inv_fs_);
    // At 48 kHz the 10 ms minimum attack gives a pole of exp(-1/480) ≈ 0.9979.
    const float p_att = time_pole(att, inv_fs_);
    const float p_rel = time_pole(rel, inv_fs_);
    // Truncated: 200 ms at 48 kHz gives 9600 samples.
    const int hold_samples = static_cast<int>(samples_per_ms_ * hold_);

    const float *in_l = inputs[0];
    const float *in_r = inputs[1];
    float *out_l = outputs[0];
    float *out_r = outputs[1];
    for (int n = 0; n < count; ++n) {
      const float l = in_l[n];
      const float r = in_r[n];
      level_ = (std::fabs(l) + std::fabs(r)) * (1.0f - p_det) + p_det * level_;
      const int raw = level_ > thr ? 1 : 0;
      // Only a fall from above to below the threshold loads the hold count; otherwise start is 0
      // and the max below just counts down, never under 0.
      const int start = raw < raw_ ? hold_samples : 0;
      raw_ = raw;
      hold_counter_ = std::max(start, hold_counter_ - 1);
      // Open while above threshold or while the count is positive: after a fall the gate stays
      // open for hold_samples samples, including that one, and a zero hold closes it at once.
      const float gate = static_cast<float>(std::max(raw, hold_counter_ > 0 ? 1 : 0));
      // Rising toward open uses the attack pole, anything else the release pole.
      const float pole = gate > gain_ ? p_att : p_rel;
      gain_ = (1.0f - pole) * gate + pole * gain_;
      out_l[n] = l * gain_;
      out_r[n] = r * gain_;
    }
  }

private:
  float inv_fs_;
  float samples_per_ms_;

  FAUSTFLOAT threshold_;
  FAUSTFLOAT attack_;
  FAUSTFLOAT hold_;
  FAUSTFLOAT release_;

  float level_;
  // Previous sample's above-threshold flag, used to detect the fall.
  int raw_;
  int hold_counter_;
  // Starts at 0 after instanceClear, so output fades in from silence at the attack time.
  float gain_;
};

} // namespace movena::builtin::noise_gate
