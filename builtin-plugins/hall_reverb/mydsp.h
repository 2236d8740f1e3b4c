#pragma once

#include "common/instance_dsp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace movena::builtin::hall_reverb {

// One line of the network: delays in seconds, input side and sign, allpass coefficient, and the
// capacity and place of its feedback and allpass lines in the shared storage.
struct Line {
  float total_seconds;
  float allpass_seconds;
  float input_sign; // even lines take the left input, odd lines the right
  float allpass_coefficient;
  int feedback_capacity;
  int allpass_capacity;
  int feedback_offset;
  int allpass_offset;
};

inline constexpr std::array<Line, 8> lines = {{
    {0.153129f, 0.020346f, 1.0f, 0.6f, 32768, 4096, 0, 0},
    {0.210389f, 0.024421f, 1.0f, -0.6f, 65536, 8192, 32768, 4096},
    {0.127837f, 0.031604f, -1.0f, 0.6f, 32768, 8192, 98304, 12288},
    {0.256891f, 0.027333f, -1.0f, -0.6f, 65536, 8192, 131072, 20480},
    {0.174713f, 0.022904f, 1.0f, 0.6f, 65536, 8192, 196608, 28672},
    {0.192303f, 0.029291f, 1.0f, -0.6f, 65536, 8192, 262144, 36864},
    {0.125f, 0.013458f, -1.0f, 0.6f, 32768, 4096, 327680, 45056},
    {0.219991f, 0.019123f, -1.0f, -0.6f, 65536, 4096, 360448, 49152},
}};
inline constexpr int feedback_storage = 425984;
// The write index counts modulo the longest line; every line's length divides it.
inline constexpr std::uint32_t index_period = 65536;
inline constexpr int allpass_storage = 53248;

constexpr bool line_layout_is_sound() {
  int feedback = 0;
  int allpass = 0;
  for (const Line &line : lines) {
    if (line.feedback_offset != feedback || line.allpass_offset != allpass ||
        index_period % std::uint32_t(line.feedback_capacity) != 0 ||
        index_period % std::uint32_t(line.allpass_capacity) != 0) {
      return false;
    }
    feedback += line.feedback_capacity;
    allpass += line.allpass_capacity;
  }
  return feedback == feedback_storage && allpass == allpass_storage;
}
static_assert(line_layout_is_sound());

// Eight-line feedback delay network: a shared pre-delay, per line a feedback delay with a
// two-band loop filter and an allpass comb, mixed by an 8 x 8 Hadamard matrix.
class mydsp : public InstanceDsp {
public:
  int getNumInputs() override { return 2; }
  int getNumOutputs() override { return 2; }

  void instanceConstants(int sample_rate) override {
    store_rate(sample_rate);
    for (int i = 0; i < line_count; ++i) {
      const Line &line = lines[i];
      const int total = static_cast<int>(std::floor(line.total_seconds * fs_ + 0.5f));
      const int allpass = static_cast<int>(std::floor(line.allpass_seconds * fs_ + 0.5f));
      feedback_delay_[i] = std::clamp(total - allpass, 0, line.feedback_capacity);
      allpass_read_offset_[i] = std::clamp(allpass - 1, 0, line.allpass_capacity);
      // Below 4 Hz a line would have no length and no decay (a gain of 1 divides by 0).
      decay_exponent_[i] = 6.9077554f * static_cast<float>(std::max(total, 1)) / fs_;
    }
    two_pi_over_fs_ = 6.2831855f / fs_;
    pi_over_fs_ = 3.1415927f / fs_;
    samples_per_ms_ = 0.001f * fs_;
    // The damping frequency folds about multiples of fs; folded close to 0 Hz its pole reaches 1
    // and the tank freezes, so it is kept at or above the control's minimum.
    max_damping_cos_ = std::cos(two_pi_over_fs_ * std::min(f2_minimum, 0.25f * fs_));
    max_crossover_ = 0.45f * fs_;
  }

  void instanceResetUserInterface() override {
    pre_delay_ = 20.0f;
    f1_ = 200.0f;
    f2_ = 6000.0f;
    low_rt60_ = 3.0f;
    mid_rt60_ = 2.0f;
    mix_ = 50.0f;
  }

  void instanceClear() override {
    write_index_ = 0;
    for (auto &line : pre_delay_lines_) {
      line.fill(0.0f);
    }
    feedback_lines_.fill(0.0f);
    allpass_lines_.fill(0.0f);
    allpass_out_.fill(0.0f);
    crossover_in_.fill(0.0f);
    crossover_out_.fill(0.0f);
    damping_out_.fill(0.0f);
    line_in_.fill(0.0f);
  }

  mydsp *clone() override { return new mydsp(*this); }

  void buildUserInterface(UI *ui) override {
    ui->openVerticalBox("Hall Reverb");
    ui->declare(&pre_delay_, "1", "");
    ui->declare(&pre_delay_, "unit", "ms");
    ui->addHorizontalSlider("Pre-Delay", &pre_delay_, 20.0f, 0.0f, 100.0f, 1.0f);
    ui->declare(&f1_, "2", "");
    ui->declare(&f1_, "unit", "Hz");
    ui->addHorizontalSlider("F1", &f1_, 200.0f, 50.0f, 1000.0f, 1.0f);
    ui->declare(&f2_, "3", "");
    ui->declare(&f2_, "unit", "Hz");
    ui->addHorizontalSlider("F2", &f2_, 6000.0f, f2_minimum, 94080.0f, 1.0f);
    ui->declare(&low_rt60_, "4", "");
    ui->declare(
        &low_rt60_, "tooltip", "T60 = time (in seconds) to decay 60dB in low-frequency band");
    ui->declare(&low_rt60_, "unit", "s");
    ui->addHorizontalSlider("Low RT60", &low_rt60_, 3.0f, 1.0f, 8.0f, 0.1f);
    ui->declare(&mid_rt60_, "5", "");
    ui->declare(&mid_rt60_, "tooltip", "T60 = time (in seconds) to decay 60dB in middle band");
    ui->declare(&mid_rt60_, "unit", "s");
    ui->addHorizontalSlider("Mid RT60", &mid_rt60_, 2.0f, 1.0f, 8.0f, 0.1f);
    ui->declare(&mix_, "6", "");
    ui->declare(&mix_, "tooltip", "Mix amount");
    ui->declare(&mix_, "unit", "percentage");
    ui->addHorizontalSlider("Mix", &mix_, 50.0f, 0.0f, 100.0f, 0.1f);
    ui->closeBox();
  }

  void metadata(Meta *m) override {
    declare_metadata(
        m,
        {{"description", "Zita reverb algorithm"},
         {"filename", "hall_reverb.dsp"},
         {"name", "Hall Reverb"}},
        {{faust_libraries::basics},
         {faust_libraries::delays},
         {faust_libraries::filters,
          {"allpass_comb", "lowpass", "lowpass0_highpass1", "tf1", "tf1s"}},
         {faust_libraries::maths},
         {faust_libraries::platform},
         {faust_libraries::reverbs},
         {faust_libraries::routes, {"hadamard"}},
         {faust_libraries::signals}});
  }

  void compute(int count, FAUSTFLOAT **inputs, FAUSTFLOAT **outputs) override {
    std::array<float, line_count> pole;
    std::array<float, line_count> line_gain;
    std::array<float, line_count> low_boost;
    const float cw = std::min(std::cos(two_pi_over_fs_ * f2_), max_damping_cos_);
    for (int i = 0; i < line_count; ++i) {
      const float g_mid = std::exp(-decay_exponent_[i] / mid_rt60_);
      const float g_low = std::exp(-decay_exponent_[i] / low_rt60_);
      const float h = 1.0f - g_mid * g_mid * cw;
      const float k = 1.0f - g_mid * g_mid;
      const float hk = h / k;
      pole[i] = hk - std::sqrt(std::max(0.0f, hk * hk - 1.0f));
      line_gain[i] = (1.0f - pole[i]) * g_mid;
      low_boost[i] = g_low / g_mid - 1.0f;
    }
    const float t1 = std::tan(pi_over_fs_ * std::min(f1_, max_crossover_));
    const float k1 = 1.0f / (1.0f + 1.0f / t1);
    const float q1 = 1.0f - 1.0f / t1;
    const float wet = 0.0037f * mix_;
    const float dry = 1.0f - 0.01f * mix_;
    const int pre_delay_samples = pre_delay_length(samples_per_ms_ * pre_delay_);

    const float *in_l = inputs[0];
    const float *in_r = inputs[1];
    float *out_l = outputs[0];
    float *out_r = outputs[1];
    for (int n = 0; n < count; ++n) {
      const float x_l = in_l[n];
      const float x_r = in_r[n];
      const std::uint32_t pre_write = write_index_ & pre_delay_mask;
      const std::uint32_t pre_read = (write_index_ - pre_delay_samples) & pre_delay_mask;
      pre_delay_lines_[0][pre_write] = x_l;
      pre_delay_lines_[1][pre_write] = x_r;
      const float in_sides[2] = {
          0.3f * pre_delay_lines_[0][pre_read], 0.3f * pre_delay_lines_[1][pre_read]};

      std::array<float, line_count> out;
      for (int i = 0; i < line_count; ++i) {
        const Line &line = lines[i];
        const float x = line_in_[i];
        const float lp = (x + crossover_in_[i] - q1 * crossover_out_[i]) * k1;
        crossover_in_[i] = x;
        crossover_out_[i] = lp;
        const float y = pole[i] * damping_out_[i] + line_gain[i] * (x + low_boost[i] * lp);
        damping_out_[i] = y;

        float *feedback = feedback_lines_.data() + line.feedback_offset;
        const std::uint32_t feedback_mask = static_cast<std::uint32_t>(line.feedback_capacity) - 1;
        feedback[write_index_ & feedback_mask] = y * 0.35355338f + 1e-20f;
        const float d = feedback[(write_index_ - feedback_delay_[i]) & feedback_mask];

        const float s = line.input_sign * in_sides[i & 1];
        const float v = allpass_out_[i];
        const float w = d + s - line.allpass_coefficient * v;
        float *allpass = allpass_lines_.data() + line.allpass_offset;
        const std::uint32_t allpass_mask = static_cast<std::uint32_t>(line.allpass_capacity) - 1;
        allpass[write_index_ & allpass_mask] = w;
        out[i] = v + line.allpass_coefficient * w;
        allpass_out_[i] = allpass[(write_index_ - allpass_read_offset_[i]) & allpass_mask];
      }
      hadamard(out);
      out_l[n] = wet * (out[1] + out[2]) + dry * x_l;
      out_r[n] = wet * (out[1] - out[2]) + dry * x_r;
      line_in_ = out;
      write_index_ = (write_index_ + 1) & index_mask;
    }
  }

private:
  static constexpr int line_count = 8;
  static constexpr float f2_minimum = 1500.0f;
  static constexpr std::uint32_t pre_delay_capacity = 16384;
  static constexpr std::uint32_t pre_delay_mask = pre_delay_capacity - 1;
  static constexpr std::uint32_t index_mask = index_period - 1;
  static_assert(index_period % pre_delay_capacity == 0);
  static constexpr int max_pre_delay = 8192;

  static int pre_delay_length(float samples) {
    return samples > 0.0f ? static_cast<int>(std::min(samples, float(max_pre_delay))) : 0;
  }

  // Unnormalised Hadamard transform in Sylvester's order, in place.
  static void hadamard(std::array<float, line_count> &v) {
    for (int half = 1; half < line_count; half *= 2) {
      for (int block = 0; block < line_count; block += 2 * half) {
        for (int j = block; j < block + half; ++j) {
          const float a = v[j];
          const float b = v[j + half];
          v[j] = a + b;
          v[j + half] = a - b;
        }
      }
    }
  }

  std::array<int, line_count> feedback_delay_;
  std::array<int, line_count> allpass_read_offset_;
  std::array<float, line_count> decay_exponent_;
  float two_pi_over_fs_;
  float pi_over_fs_;
  float samples_per_ms_;
  float max_damping_cos_;
  float max_crossover_;

  FAUSTFLOAT pre_delay_;
  FAUSTFLOAT f1_;
  FAUSTFLOAT f2_;
  FAUSTFLOAT low_rt60_;
  FAUSTFLOAT mid_rt60_;
  FAUSTFLOAT mix_;

  std::uint32_t write_index_;
  std::array<std::array<float, pre_delay_capacity>, 2> pre_delay_lines_;
  std::array<float, feedback_storage> feedback_lines_;
  std::array<float, allpass_storage> allpass_lines_;
  std::array<float, line_count> allpass_out_;
  std::array<float, line_count> crossover_in_;
  std::array<float, line_count> crossover_out_;
  std::array<float, line_count> damping_out_;
  std::array<float, line_count> line_in_;
};

} // namespace movena::builtin::hall_reverb
