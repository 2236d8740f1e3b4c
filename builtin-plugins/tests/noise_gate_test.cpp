#include "noise_gate/mydsp.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp_harness.h"

namespace {

using movena::builtin::noise_gate::mydsp;
using movena::builtin::testing::Channels;
using movena::builtin::testing::prepared;
using movena::builtin::testing::render;

std::vector<float> constant(int length, float value) {
  return std::vector<float>(length, value);
}

// Samples from the fall below the threshold to the first sample at which the gain falls. A
// threshold just under the loud level and the fastest detector put the fall exactly at the first
// quiet sample; the quiet part, far below the threshold, shows the gain.
int open_samples_after_fall(int rate, float hold_ms) {
  constexpr int loud = 10000;
  constexpr float quiet = 0.001f;
  auto gate = prepared<mydsp>(rate);
  gate->control("/Noise Gate/Threshold") = -0.05f;
  gate->control("/Noise Gate/Hold") = hold_ms;
  gate->control("/Noise Gate/Release") = 1.0f;
  const int length = loud + rate * 11 / 10;
  std::vector<float> x = constant(length, quiet);
  std::fill(x.begin(), x.begin() + loud, 0.5f);
  const Channels out = render(*gate->dsp, {x, x});
  for (int n = loud; n < length; ++n) {
    if (out[0][n] < 0.99f * quiet) {
      return n - loud;
    }
  }
  return -1;
}

struct HoldCase {
  int rate;
  float hold_ms;
  int hold_samples; // truncated
};

class NoiseGateHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P(NoiseGateHold, GateStaysOpenForTheHoldTimeInSamples) {
  const auto [rate, hold_ms, hold_samples] = GetParam();
  EXPECT_EQ(open_samples_after_fall(rate, hold_ms), hold_samples);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, NoiseGateHold,
    ::testing::Values(
        HoldCase{48000, 200.0f, 9600}, HoldCase{48000, 1000.0f, 48000},
        HoldCase{44100, 200.0f, 8820}, HoldCase{44100, 1.0f, 44}),
    [](const auto &info) {
      return std::to_string(info.param.rate) + "Hz_" + std::to_string(int(info.param.hold_ms)) +
             "ms";
    });

TEST(NoiseGate, IsClosedAfterClearing) {
  auto gate = prepared<mydsp>(48000);
  // 0.01 on both channels reads -34 dB, below the default -30 dB.
  const int length = 4800;
  const Channels out = render(*gate->dsp, {constant(length, 0.01f), constant(length, -0.01f)});
  EXPECT_EQ(out[0], constant(length, 0.0f));
  EXPECT_EQ(out[1], constant(length, -0.0f));
}

TEST(NoiseGate, ALevelEqualToTheThresholdKeepsTheGateClosed) {
  // At a rate of 1 Hz every pole is 0: the detector reads |L| + |R| exactly and the gain
  // follows the gate at once. Threshold 0 dB is exactly 1.
  const int length = 16;
  auto gate = prepared<mydsp>(1);
  gate->control("/Noise Gate/Threshold") = 0.0f;
  gate->control("/Noise Gate/Release") = 1.0f;
  const float above = std::nextafter(0.5f, 1.0f); // twice this is the float just above 1
  std::vector<float> x = constant(length, 0.5f);
  x[2] = above;
  x[3] = above;
  const Channels out = render(*gate->dsp, {x, x});
  EXPECT_EQ(out[1][0], 0.0f);
  EXPECT_EQ(out[1][1], 0.0f);
  EXPECT_EQ(out[1][2], above);
  EXPECT_EQ(out[1][3], above);
  EXPECT_EQ(out[1][4], 0.0f); // a hold of 0 samples at 1 Hz
}

TEST(NoiseGate, DetectsTheSumOfBothChannels) {
  // 0.4 reads -8 dB on one channel, -1.9 dB on both: only the pair opens a -6 dB gate.
  const int length = 4800;
  auto one = prepared<mydsp>(48000);
  one->control("/Noise Gate/Threshold") = -6.0f;
  const Channels single = render(*one->dsp, {constant(length, 0.4f), constant(length, 0.0f)});
  EXPECT_EQ(single[0].back(), 0.0f);
  auto both = prepared<mydsp>(48000);
  both->control("/Noise Gate/Threshold") = -6.0f;
  const Channels stereo = render(*both->dsp, {constant(length, 0.4f), constant(length, 0.4f)});
  EXPECT_GT(stereo[0].back(), 0.39f);
}

TEST(NoiseGate, GainRisesWithTheAttackAndFallsWithTheReleaseTime) {
  constexpr int rate = 48000;
  constexpr int loud = rate / 2;
  constexpr float probe = 1e-9f; // far below -120 dB, so the gate closes, yet it shows the gain
  auto gate = prepared<mydsp>(rate);
  gate->control("/Noise Gate/Threshold") = -120.0f;
  gate->control("/Noise Gate/Attack") = 10.0f;
  gate->control("/Noise Gate/Hold") = 1.0f;
  gate->control("/Noise Gate/Release") = 100.0f;
  const int length = loud + rate;
  std::vector<float> x = constant(length, probe);
  std::fill(x.begin(), x.begin() + loud, 1.0f);
  const Channels out = render(*gate->dsp, {x, x});

  // Full scale opens the gate at the first sample: the gain is 1 - p_att^(n + 1).
  EXPECT_NEAR(out[0][479], 1.0f - std::exp(-1.0f), 1e-4f); // 480 samples = 10 ms
  EXPECT_NEAR(out[0][loud - 1], 1.0f, 1e-4f);

  int closed_at = loud + 1;
  while (closed_at < length && out[0][closed_at] >= out[0][closed_at - 1]) {
    ++closed_at;
  }
  ASSERT_LT(closed_at + 4800, length);
  // From the first closed sample on the gain is multiplied by p_rel each sample.
  EXPECT_NEAR(out[0][closed_at + 4799] / out[0][closed_at - 1], std::exp(-1.0f), 1e-4f);
}

} // namespace
