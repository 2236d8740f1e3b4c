// Noise Source: linear congruential white noise at a smoothed level.
#pragma once

#include <cstdint>

#include "common/instance_dsp.h"

namespace movena::builtin::noise_source {

class mydsp : public InstanceDsp {
public:
  int getNumInputs() override { return 0; }
  int getNumOutputs() override { return 2; }

  // The smoother depends on the rate, so it is rebuilt here each time the rate constants are set.
  void instanceConstants(int sample_rate) override {
    store_rate(sample_rate);
    smoother_ = rate_smoother(fs_);
  }

  // -10 dB, the slider's initial value in buildUserInterface.
  void instanceResetUserInterface() override { amp_ = -10.0f; }

  // With the state cleared to 0, the first sample's state is next_state(0) = 12345, and the
  // smoothed gain starts from 0.
  void instanceClear() override {
    generator_ = 0;
    smoothed_gain_ = 0.0f;
  }

  mydsp *clone() override { return new mydsp(*this); }

  void buildUserInterface(UI *ui) override {
    ui->openVerticalBox("Noise Source");
    ui->declare(&amp_, "unit", "dB");
    // Its control path is "/Noise Source/Amp", the key used by the saved state and the host
    // parameter.
    ui->addHorizontalSlider("Amp", &amp_, -10.0f, -70.0f, 10.0f, 0.1f);
    ui->closeBox();
  }

  void metadata(Meta *m) override {
    declare_metadata(
        m,
        {{"description", "Noise source generator"},
         {"filename", "noise_source.dsp"},
         {"name", "Noise Source"}},
        {{faust_libraries::basics},
         {faust_libraries::maths},
         {faust_libraries::noises},
         {faust_libraries::platform},
         {faust_libraries::signals}});
  }

  using InstanceDsp::compute;

  void compute(int count, FAUSTFLOAT ** /*inputs*/, FAUSTFLOAT **outputs) override {
    if (count < 1) {
      return;
    }
    // The dB level is converted once per block, so a slider move takes effect at the next block;
    // next() then moves the smoothed gain sample by sample.
    const float gain_in = smoother_.scaled(db_to_linear(amp_));
    FAUSTFLOAT *left = outputs[0];
    FAUSTFLOAT *right = outputs[1];
    for (int n = 0; n < count; ++n) {
      smoothed_gain_ = smoother_.next(gain_in, smoothed_gain_);
      generator_ = next_state(generator_);
      // Both channels get the same sample: the smoothed gain times the generator state, scaled by
      // a fixed factor.
      const float out = (smoothed_gain_ * 4.656613e-10f) * float(generator_);
      left[n] = out;
      right[n] = out;
    }
  }

  // 1103515245 * state + 12345, wrapping modulo 2^32 without signed overflow.
  static std::int32_t next_state(std::int32_t state) {
    return std::int32_t(1103515245u * std::uint32_t(state) + 12345u);
  }

private:
  OnePoleSmoother smoother_;
  FAUSTFLOAT amp_;
  std::int32_t generator_;
  float smoothed_gain_;
};

} // namespace movena::builtin::noise_source
