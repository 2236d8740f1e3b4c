// Overdrive: mono cubic soft clipper followed by a DC blocker.
#pragma once

#include <cmath>

#include "common/instance_dsp.h"

namespace movena::builtin::overdrive {

class mydsp : public InstanceDsp {
public:
  int getNumInputs() override { return 1; }
  int getNumOutputs() override { return 1; }

  // The overdrive derives nothing from the rate.
  void instanceConstants(int sample_rate) override { store_rate(sample_rate); }

  // Both start at 0, their sliders' initial values, which leave the input gain at 1 and add no
  // offset.
  void instanceResetUserInterface() override {
    drive_ = 0.0f;
    offset_ = 0.0f;
  }

  // Clears the smoothed controls and the DC blocker's previous input and output.
  void instanceClear() override {
    smoothed_drive_ = 0.0f;
    smoothed_offset_ = 0.0f;
    previous_shaped_ = 0.0f;
    previous_output_ = 0.0f;
  }

  mydsp *clone() override { return new mydsp(*this); }

  void buildUserInterface(UI *ui) override {
    ui->declare(
        nullptr, "tooltip",
        "Reference:                            "
        "https://ccrma.stanford.edu/~jos/pasp/Cubic_Soft_Clipper.html");
    // These boxes give Drive the path "/CUBIC NONLINEARITY cubicnl/0x00/Drive", so renaming a box
    // changes the keys of the saved state and of the host parameters.
    ui->openVerticalBox("CUBIC NONLINEARITY cubicnl");
    ui->declare(nullptr, "1", "");
    ui->openHorizontalBox("0x00");
    ui->declare(&drive_, "1", "");
    ui->declare(&drive_, "tooltip", "Amount of distortion");
    ui->addHorizontalSlider("Drive", &drive_, 0.0f, 0.0f, 1.0f, 0.01f);
    ui->declare(&offset_, "2", "");
    ui->declare(&offset_, "tooltip", "Brings in even harmonics");
    ui->addHorizontalSlider("Offset", &offset_, 0.0f, 0.0f, 1.0f, 0.01f);
    ui->closeBox();
    ui->closeBox();
  }

  void metadata(Meta *m) override {
    declare_metadata(
        m, {{"description", "Overdrive"}, {"filename", "overdrive.dsp"}, {"name", "Overdrive"}},
        {{faust_libraries::effect},
         {faust_libraries::filter},
         {faust_libraries::math},
         {faust_libraries::music}});
  }

  using InstanceDsp::compute;

  void compute(int count, FAUSTFLOAT **inputs, FAUSTFLOAT **outputs) override {
    if (count < 1) {
      return;
    }
    // Targets are taken once per block; next() then moves the smoothed values each sample.
    const float drive_in = pole_smoother.scaled(drive_);
    const float offset_in = pole_smoother.scaled(offset_);
    const FAUSTFLOAT *in = inputs[0];
    FAUSTFLOAT *out = outputs[0];
    for (int n = 0; n < count; ++n) {
      const float x_in = in[n];
      smoothed_offset_ = pole_smoother.next(offset_in, smoothed_offset_);
      smoothed_drive_ = pole_smoother.next(drive_in, smoothed_drive_);
      // Input gain is 10 to the power 2 × drive: drive 0 gives 1, drive 0.5 gives 10, drive 1
      // gives 100.
      const float pre =
          x_in * std::pow(10.0f, smoothed_drive_ + smoothed_drive_) + smoothed_offset_;
      // Written so that a NaN ends up at the upper clip point.
      const float below_top = pre < 1.0f ? pre : 1.0f;
      const float x = -1.0f < below_top ? below_top : -1.0f;
      // On the clipped range [-1, 1] the cubic x − x³/3 is monotonic and reaches ±0.6667 at ±1, so
      // the shaped peak is about 2/3.
      const float shaped = x * (1.0f - (x * x) * 0.33333334f);
      // A DC blocker, y = x − previous x + 0.995 × previous y, which removes the constant part the
      // offset adds; a steady input of 0.5 gives an output that decays toward 0.
      const float blocked = (0.995f * previous_output_ + shaped) - previous_shaped_;
      out[n] = blocked;
      previous_shaped_ = shaped;
      previous_output_ = blocked;
    }
  }

private:
  FAUSTFLOAT drive_;
  FAUSTFLOAT offset_;
  float smoothed_drive_;
  float smoothed_offset_;
  float previous_shaped_;
  float previous_output_;
};

} // namespace movena::builtin::overdrive
