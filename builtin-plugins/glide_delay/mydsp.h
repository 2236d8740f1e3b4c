// Glide Delay: stereo feedback delay that cross-fades between two taps
// whenever the delay time changes.
#pragma once

#include <cstdint>

#include "common/instance_dsp.h"

namespace movena::builtin::glide_delay {

// Each sample writes input plus fed-back wet signal into a per-channel ring, then reads it at two
// taps blended by a 0-to-1 position. A delay change retargets the silent tap and slides the
// position across it over the Interpolation time, so the tap that jumps is never the one heard.
class mydsp : public InstanceDsp {
public:
  // Ring length per channel, a power of two so masking wraps indexes; the two rings alone make the
  // object 8 MiB.
  static constexpr std::uint32_t line_size = 1u << 20;
  static constexpr std::uint32_t line_mask = line_size - 1;
  // Cap on a tap in samples, half the ring; 5000 ms at 48 kHz is 240000 samples, below it.
  static constexpr int longest_tap = 1 << 19;

  int getNumInputs() override { return 2; }
  int getNumOutputs() override { return 2; }

  void instanceConstants(int sample_rate) override {
    store_rate(sample_rate);
    samples_per_ms_ = 0.001f * fs_;
    // Feeds the fade speed: at 48 kHz and 10 ms Interpolation, step = (1000/48000)/10 ≈ 0.00208
    // per sample, so one cross-fade takes 480 samples.
    ms_per_sample_ = 1000.0f / fs_;
  }

  void instanceResetUserInterface() override {
    interpolation_ = 10.0f;
    delay_ = 100.0f;
    feedback_ = 0.0f;
    mix_ = 50.0f;
  }

  void instanceClear() override {
    write_counter_ = 0;
    for (std::uint32_t k = 0; k < line_size; ++k) {
      left_line_[k] = 0.0f;
      right_line_[k] = 0.0f;
    }
    // Position 0 with both taps at 0 means the first block glides from no delay up to the Delay
    // setting.
    velocity_ = 0.0f;
    position_ = 0.0f;
    tap0_delay_ = 0.0f;
    tap1_delay_ = 0.0f;
    left_wet_ = 0.0f;
    right_wet_ = 0.0f;
  }

  mydsp *clone() override { return new mydsp(*this); }

  void buildUserInterface(UI *ui) override {
    ui->openVerticalBox("Glide Delay");
    ui->declare(&interpolation_, "1", "");
    ui->declare(&interpolation_, "unit", "ms");
    ui->addHorizontalSlider("Interpolation", &interpolation_, 10.0f, 1.0f, 100.0f, 0.1f);
    ui->declare(&delay_, "2", "");
    ui->declare(&delay_, "unit", "ms");
    ui->addHorizontalSlider("Delay", &delay_, 100.0f, 0.0f, 5000.0f, 0.1f);
    ui->declare(&feedback_, "3", "");
    ui->addHorizontalSlider("Feedback", &feedback_, 0.0f, 0.0f, 100.0f, 0.1f);
    ui->declare(&mix_, "4", "");
    ui->declare(&mix_, "tooltip", "Mix amount");
    ui->declare(&mix_, "unit", "percentage");
    ui->addHorizontalSlider("Mix", &mix_, 50.0f, 0.0f, 100.0f, 0.1f);
    ui->closeBox();
  }

  void metadata(Meta *m) override {
    declare_metadata(
        m,
        {{"description", "Delay plugin"}, {"filename", "glide_delay.dsp"}, {"name", "Glide Delay"}},
        {{faust_libraries::basics},
         {faust_libraries::delays},
         {faust_libraries::maths},
         {faust_libraries::platform},
         {faust_libraries::signals}});
  }

  using InstanceDsp::compute;

  void compute(int count, FAUSTFLOAT **inputs, FAUSTFLOAT **outputs) override {
    if (count < 1) {
      return;
    }
    // Mix and Feedback are percentages: Mix 50 gives wet and dry shares of 0.5, and Feedback 100
    // returns the wet signal at unity gain.
    const float wet_share = 0.01f * mix_;
    const float dry_share = 1.0f - wet_share;
    const float fb = 0.01f * feedback_;
    const float target = samples_per_ms_ * delay_;
    const float step = ms_per_sample_ / interpolation_;
    const FAUSTFLOAT *left_in = inputs[0];
    const FAUSTFLOAT *right_in = inputs[1];
    FAUSTFLOAT *left_out = outputs[0];
    FAUSTFLOAT *right_out = outputs[1];
    for (int n = 0; n < count; ++n) {
      const std::uint32_t w = (write_counter_ + std::uint32_t(n)) & line_mask;
      const float left_x = left_in[n];
      // The line is written before it is read, so a zero tap returns this sample's input; feedback
      // uses the previous sample's wet value.
      left_line_[w] = fb * left_wet_ + left_x;

      // Runs once per sample before either channel reads, so both channels share the same taps and
      // position.
      advance_taps(target, step);
      // Unsigned subtraction wraps modulo 2^32, which 2^20 divides, so the mask lands on the right
      // slot behind w.
      const std::uint32_t r0 = (w - tap_index(tap0_delay_)) & line_mask;
      const std::uint32_t r1 = (w - tap_index(tap1_delay_)) & line_mask;

      left_wet_ = read(left_line_, r0, r1);
      left_out[n] = left_x * dry_share + left_wet_ * wet_share;

      const float right_x = right_in[n];
      right_line_[w] = fb * right_wet_ + right_x;
      right_wet_ = read(right_line_, r0, r1);
      right_out[n] = right_wet_ * wet_share + right_x * dry_share;
    }
    // Carries the write position into the next block.
    write_counter_ = (write_counter_ + std::uint32_t(count)) & line_mask;
  }

private:
  // One step of the cross-fade controller shared by both channels.
  void advance_taps(float target, float step) {
    const float v = velocity_;
    const float i = position_;
    const float d0 = tap0_delay_;
    const float d1 = tap1_delay_;
    // A running fade keeps its speed while the old position is strictly inside (0, 1); the sample
    // after it reaches an end stops it, so a new fade starts one sample later.
    if (v != 0.0f) {
      velocity_ = (i > 0.0f && i < 1.0f) ? v : 0.0f;
    } else if (i == 0.0f && target != d0) {
      velocity_ = step;
    } else if (i == 1.0f && target != d1) {
      velocity_ = -step;
    } else {
      velocity_ = 0.0f;
    }
    const float moved = i + velocity_;
    position_ = moved >= 1.0f ? 1.0f : (moved <= 0.0f ? 0.0f : moved);
    // Only the silent tap at a resting end is retargeted; target changes during a fade wait until
    // it ends.
    if (i >= 1.0f && target != d1) {
      tap0_delay_ = target;
    }
    if (i <= 0.0f && target != d0) {
      tap1_delay_ = target;
    }
  }

  // A delay that is not a number reads as no delay.
  static std::uint32_t tap_index(float delay) {
    // Zero and negative delays also read the write slot; the fraction is dropped, so 4800.7 reads
    // 4800 behind.
    if (!(delay > 0.0f)) {
      return 0;
    }
    return delay < float(longest_tap) ? std::uint32_t(delay) : std::uint32_t(longest_tap);
  }

  float read(const float *line, std::uint32_t r0, std::uint32_t r1) const {
    const float a = line[r0];
    const float b = line[r1];
    // Position 0 is tap 0 alone, 1 is tap 1 alone, 0.25 gives 75% of tap 0.
    return a + position_ * (b - a);
  }

  float samples_per_ms_;
  float ms_per_sample_;
  FAUSTFLOAT interpolation_;
  FAUSTFLOAT delay_;
  FAUSTFLOAT feedback_;
  FAUSTFLOAT mix_;
  // Counts modulo the line length: positions in the lines are all it serves.
  std::uint32_t write_counter_;
  float velocity_;
  // Position stays in [0, 1]; velocity is the signed step added per sample, 0 when idle.
  float position_;
  float tap0_delay_;
  float tap1_delay_;
  // Last wet outputs, kept across samples and blocks for the feedback path.
  float left_wet_;
  float right_wet_;
  float left_line_[line_size];
  float right_line_[line_size];
};

} // namespace movena::builtin::glide_delay
