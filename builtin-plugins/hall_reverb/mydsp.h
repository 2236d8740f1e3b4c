#pragma once

#include "common/instance_dsp.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace movena::builtin::hall_reverb {

// One line of the network: delays in seconds, input side and sign, allpass coefficient, and the
// capacity of its feedback and allpass lines.
struct Line {
  float total_seconds;
  float allpass_seconds;
  float input_sign; // even lines take the left input, odd lines the right
  float allpass_coefficient;
  std::uint32_t feedback_capacity;
  std::uint32_t allpass_capacity;
};

inline constexpr int line_count = 8;

inline constexpr std::array<Line, line_count> lines = {{
    {0.153129f, 0.020346f, 1.0f, 0.6f, 32768, 4096},
    {0.210389f, 0.024421f, 1.0f, -0.6f, 65536, 8192},
    {0.127837f, 0.031604f, -1.0f, 0.6f, 32768, 8192},
    {0.256891f, 0.027333f, -1.0f, -0.6f, 65536, 8192},
    {0.174713f, 0.022904f, 1.0f, 0.6f, 65536, 8192},
    {0.192303f, 0.029291f, 1.0f, -0.6f, 65536, 8192},
    {0.125f, 0.013458f, -1.0f, 0.6f, 32768, 4096},
    {0.219991f, 0.019123f, -1.0f, -0.6f, 65536, 4096},
}};

inline constexpr std::uint32_t pre_delay_capacity = 16384;
// The write index counts modulo the longest line; every line's length divides it.
inline constexpr std::uint32_t index_period = 65536;

// Where each line starts in the one array that holds them all: the two pre-delay lines, then
// each network line's feedback and allpass line. All lines are written at the same index, and
// their lengths are multiples of 4 KiB, so each starts one cache line further past a 4 KiB
// boundary than the one before: the writes of one sample then fall into different cache sets.
struct StorageLayout {
  std::array<std::uint32_t, 2> pre_delay;
  std::array<std::uint32_t, line_count> feedback;
  std::array<std::uint32_t, line_count> allpass;
  std::uint32_t size;
};

inline constexpr std::uint32_t cache_line_floats = 16;

constexpr StorageLayout storage_layout() {
  StorageLayout layout{};
  std::uint32_t next = 0;
  std::uint32_t stagger = 0;
  auto place = [&](std::uint32_t capacity) {
    const std::uint32_t start = next + stagger;
    next += capacity;
    stagger += cache_line_floats;
    return start;
  };
  for (auto &start : layout.pre_delay) {
    start = place(pre_delay_capacity);
  }
  for (int i = 0; i < line_count; ++i) {
    layout.feedback[i] = place(lines[i].feedback_capacity);
    layout.allpass[i] = place(lines[i].allpass_capacity);
  }
  layout.size = next + stagger;
  return layout;
}

inline constexpr StorageLayout layout = storage_layout();

// Every capacity divides the index period and is a whole number of 4 KiB (1024 floats), and the
// staggers of all eighteen lines stay within 4 KiB.
constexpr bool layout_is_sound() {
  auto fits = [](std::uint32_t capacity) {
    return index_period % capacity == 0 && capacity % 1024 == 0;
  };
  for (const Line &line : lines) {
    if (!fits(line.feedback_capacity) || !fits(line.allpass_capacity)) {
      return false;
    }
  }
  return fits(pre_delay_capacity) && (2 + 2 * line_count) * cache_line_floats <= 1024;
}
static_assert(layout_is_sound());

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
      feedback_delay_[i] = std::clamp(total - allpass, 0, int(line.feedback_capacity));
      allpass_read_offset_[i] = std::clamp(allpass - 1, 0, int(line.allpass_capacity));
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
    state_ = {};
    storage_.fill(0.0f);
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
    Coefficients c;
    const float cw = std::min(std::cos(two_pi_over_fs_ * f2_), max_damping_cos_);
    for (int i = 0; i < line_count; ++i) {
      const float g_mid = std::exp(-decay_exponent_[i] / mid_rt60_);
      const float g_low = std::exp(-decay_exponent_[i] / low_rt60_);
      const float h = 1.0f - g_mid * g_mid * cw;
      const float k = 1.0f - g_mid * g_mid;
      const float hk = h / k;
      c.pole[i] = hk - std::sqrt(std::max(0.0f, hk * hk - 1.0f));
      c.line_gain[i] = (1.0f - c.pole[i]) * g_mid;
      c.low_boost[i] = g_low / g_mid - 1.0f;
    }
    const float t1 = std::tan(pi_over_fs_ * std::min(f1_, max_crossover_));
    c.k1 = 1.0f / (1.0f + 1.0f / t1);
    c.q1 = 1.0f - 1.0f / t1;
    c.feedback_delay = feedback_delay_;
    c.allpass_read_offset = allpass_read_offset_;
    const float wet = 0.0037f * mix_;
    const float dry = 1.0f - 0.01f * mix_;
    const int pre_delay_samples = pre_delay_length(samples_per_ms_ * pre_delay_);

    // The state lives in locals for the block, where no write to a delay line can alias it.
    LineState state = state_;
    std::uint32_t write_index = write_index_;
    float *storage = storage_.data();
    float *pre_delay_l = storage + layout.pre_delay[0];
    float *pre_delay_r = storage + layout.pre_delay[1];
    const float *in_l = inputs[0];
    const float *in_r = inputs[1];
    float *out_l = outputs[0];
    float *out_r = outputs[1];
    for (int n = 0; n < count; ++n) {
      const float x_l = in_l[n];
      const float x_r = in_r[n];
      const std::uint32_t pre_write = write_index & pre_delay_mask;
      const std::uint32_t pre_read = (write_index - pre_delay_samples) & pre_delay_mask;
      pre_delay_l[pre_write] = x_l;
      pre_delay_r[pre_write] = x_r;
      const float in_sides[2] = {0.3f * pre_delay_l[pre_read], 0.3f * pre_delay_r[pre_read]};

      std::array<float, line_count> out;
      [&]<std::size_t... i>(std::index_sequence<i...>) {
        ((out[i] = line_step<i>(c, state, storage, write_index, in_sides[i & 1])), ...);
      }
      (std::make_index_sequence<line_count>{});
      hadamard(out);
      out_l[n] = wet * (out[1] + out[2]) + dry * x_l;
      out_r[n] = wet * (out[1] - out[2]) + dry * x_r;
      state.line_in = out;
      write_index = (write_index + 1) & index_mask;
    }
    state_ = state;
    write_index_ = write_index;
  }

private:
  static constexpr float f2_minimum = 1500.0f;
  static constexpr std::uint32_t pre_delay_mask = pre_delay_capacity - 1;
  static constexpr std::uint32_t index_mask = index_period - 1;
  static constexpr int max_pre_delay = 8192;

  // What one block's lines read: the loop filters' coefficients and the delays.
  struct Coefficients {
    std::array<float, line_count> pole;
    std::array<float, line_count> line_gain;
    std::array<float, line_count> low_boost;
    float k1;
    float q1;
    std::array<int, line_count> feedback_delay;
    std::array<int, line_count> allpass_read_offset;
  };

  // Per line: the allpass output delayed by its length, the crossover's last input and output,
  // the damping filter's last output, and the line's input (last sample's matrix output).
  struct LineState {
    std::array<float, line_count> allpass_out;
    std::array<float, line_count> crossover_in;
    std::array<float, line_count> crossover_out;
    std::array<float, line_count> damping_out;
    std::array<float, line_count> line_in;
  };

  static int pre_delay_length(float samples) {
    return samples > 0.0f ? static_cast<int>(std::min(samples, float(max_pre_delay))) : 0;
  }

  // Line i for one sample: loop filter, feedback line and allpass comb; returns its output. A
  // template, so that its capacities, masks, sign and coefficient are constants.
  template <std::size_t i>
  static float line_step(
      const Coefficients &c, LineState &state, float *storage, std::uint32_t write_index,
      float side) {
    constexpr Line line = lines[i];
    constexpr std::uint32_t feedback_mask = line.feedback_capacity - 1;
    constexpr std::uint32_t allpass_mask = line.allpass_capacity - 1;
    const float x = state.line_in[i];
    const float lp = (x + state.crossover_in[i] - c.q1 * state.crossover_out[i]) * c.k1;
    state.crossover_in[i] = x;
    state.crossover_out[i] = lp;
    const float y = c.pole[i] * state.damping_out[i] + c.line_gain[i] * (x + c.low_boost[i] * lp);
    state.damping_out[i] = y;

    float *feedback = storage + layout.feedback[i];
    feedback[write_index & feedback_mask] = y * 0.35355338f + 1e-20f;
    const float d = feedback[(write_index - c.feedback_delay[i]) & feedback_mask];

    const float s = line.input_sign * side;
    const float v = state.allpass_out[i];
    const float w = d + s - line.allpass_coefficient * v;
    float *allpass = storage + layout.allpass[i];
    allpass[write_index & allpass_mask] = w;
    state.allpass_out[i] = allpass[(write_index - c.allpass_read_offset[i]) & allpass_mask];
    return v + line.allpass_coefficient * w;
  }

  // Unnormalised Hadamard transform in Sylvester's order, in place.
  static void hadamard(std::array<float, line_count> &v) {
#pragma GCC unroll 3
    for (int half = 1; half < line_count; half *= 2) {
#pragma GCC unroll 4
      for (int block = 0; block < line_count; block += 2 * half) {
#pragma GCC unroll 4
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
  LineState state_;
  std::array<float, layout.size> storage_;
};

} // namespace movena::builtin::hall_reverb
