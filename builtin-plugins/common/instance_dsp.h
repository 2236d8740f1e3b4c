#pragma once
// The base of a DSP whose state is all per instance (no class-wide tables).

#include "common/dsp_common.h"

namespace movena::builtin {

// init is instanceInit, which runs the three instance steps through the virtual interface.
// instanceConstants of the derived class starts with store_rate.
class InstanceDsp : public base_dsp {
public:
  int getSampleRate() override { return sample_rate_; }

  void init(int sample_rate) override { instanceInit(sample_rate); }

  void instanceInit(int sample_rate) override {
    instanceConstants(sample_rate);
    instanceResetUserInterface();
    instanceClear();
  }

protected:
  // Keeps the rate as given and fs, the clamped rate every constant is computed from.
  void store_rate(int sample_rate) {
    sample_rate_ = sample_rate;
    fs_ = clamped_sample_rate(sample_rate);
  }

  int sample_rate_;
  float fs_;
};

} // namespace movena::builtin
