/*
 * Checks a noise generator against its integer state sequence, worked out apart in
 * generator_states, and against its Amp control in decibels. Each test builds instances with
 * prepared and renders them through the harness. The sequence is compared sample by sample across
 * rates and levels, after empty or negative-length compute calls, and between an instance and a
 * clone made partway through.
 */
#include "noise_source/mydsp.h"

#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "dsp_harness.h"

namespace movena::builtin::testing {
namespace {

using noise_source::mydsp;

const std::string amp = "/Noise Source/Amp";

// The generator's states from a cleared instance, worked out in 64 bits.
std::vector<std::int32_t> generator_states(int length) {
  std::vector<std::int32_t> states;
  std::int64_t state = 0;
  for (int n = 0; n < length; ++n) {
    // The multiplier times a state below 2^32 stays under 2^63, so this 64-bit step is exact
    // before the modulo by 2^32. The next line reads the result as a signed 32-bit value; for
    // example, the second state becomes -740551042.
    state = (1103515245 * state + 12345) % 4294967296;
    states.push_back(std::int32_t(state >= 2147483648 ? state - 4294967296 : state));
  }
  return states;
}

TEST(NoiseSource, FirstSamplesAt48kHz) {
  const std::vector<std::int32_t> states = generator_states(3);
  EXPECT_EQ(states[0], 12345);
  EXPECT_EQ(states[1], -740551042);

  auto noise = prepared<mydsp>(48000);
  const auto out = render(*noise->dsp, 3);
  const double expected[] = {1.67e-9, -0.00020029, -0.00060537};
  for (int n = 0; n < 3; ++n) {
    EXPECT_NEAR(out[0][n], expected[n], std::fabs(expected[n]) * 2e-3) << "sample " << n;
  }
}

TEST(NoiseSource, BothOutputsCarryTheSameSamples) {
  auto noise = prepared<mydsp>(44100);
  noise->control(amp) = 6.0f;
  const auto out = render(*noise->dsp, 5000);
  EXPECT_EQ(out[0], out[1]);
}

TEST(NoiseSource, GainSettlesAtTheLevelInDecibels) {
  constexpr int length = 200000;
  const std::vector<std::int32_t> states = generator_states(length);
  for (const int rate : {8000, 48000, 192000}) {
    for (const float db : {-70.0f, -10.0f, 0.0f, 10.0f}) {
      auto noise = prepared<mydsp>(rate);
      noise->control(amp) = db;
      const auto out = render(*noise->dsp, length);
      // In single precision the smoother rests within 3e-4 of its target.
      for (int n = length - 100; n < length; ++n) {
        // Dividing by the scaled state leaves only the gain, which must match 10^(dB/20) within
        // 0.1 percent; for example, 10 dB gives about 3.162.
        const double gain = out[0][n] / (4.656613e-10 * states[n]);
        ASSERT_NEAR(gain, std::pow(10.0, db / 20.0), std::pow(10.0, db / 20.0) * 1e-3)
            << rate << " Hz, " << db << " dB, sample " << n;
      }
    }
  }
}

TEST(NoiseSource, EmptyBlockDoesNotAdvanceTheGenerator) {
  auto a = prepared<mydsp>(48000);
  auto b = prepared<mydsp>(48000);
  float left[8];
  float right[8];
  float *outs[] = {left, right};
  // Counts of 0 and then -3 must leave the instance like a fresh one, so its next 64 samples match
  // those of b.
  a->dsp->compute(0, nullptr, outs);
  a->dsp->compute(-3, nullptr, outs);
  EXPECT_EQ(render(*a->dsp, 64), render(*b->dsp, 64));
}

TEST(NoiseSource, CloneContinuesTheSequence) {
  auto noise = prepared<mydsp>(48000);
  render(*noise->dsp, 1000);
  std::unique_ptr<::dsp> copy(noise->dsp->clone());
  EXPECT_EQ(render(*noise->dsp, 512), render(*copy, 512));
}

} // namespace
} // namespace movena::builtin::testing
