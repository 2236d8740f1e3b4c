#include "brickwall_limiter/mydsp.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp_harness.h"

namespace {

using movena::builtin::brickwall_limiter::mydsp;
using movena::builtin::testing::Channels;
using movena::builtin::testing::prepared;
using movena::builtin::testing::render;

constexpr int rate = 48000;

std::vector<float> constant(int length, float value) {
  return std::vector<float>(length, value);
}

float db(float gain) {
  return 20.0f * std::log10(gain);
}

// Lets every control glide to its value first, so that the signal meets settled smoothers.
Channels run_settled(movena::builtin::testing::Instance &limiter, const Channels &in) {
  const int settle = rate / 2;
  render(*limiter.dsp, {constant(settle, 0.0f), constant(settle, 0.0f)});
  return render(*limiter.dsp, in);
}

TEST(BrickwallLimiter, BelowTheThresholdTheOutputEqualsTheInput) {
  auto limiter = prepared<mydsp>(rate);
  const int length = rate / 10;
  std::vector<float> left(length);
  std::vector<float> right(length);
  for (int n = 0; n < length; ++n) {
    left[n] = 0.2f * std::sin(0.01f * float(n));
    right[n] = 0.2f * std::cos(0.013f * float(n));
  }
  const Channels out = run_settled(*limiter, {left, right});
  EXPECT_EQ(out[0], left);
  EXPECT_EQ(out[1], right);
}

struct ReductionCase {
  float ratio;
  float expected_gain_db; // 12 dB over: 12 * (1 / ratio - 1)
};

class BrickwallLimiterReduction : public ::testing::TestWithParam<ReductionCase> {};

TEST_P(BrickwallLimiterReduction, SettlesAtTheRatioForASignalTwelveDecibelsOver) {
  const auto [ratio, expected_gain_db] = GetParam();
  auto limiter = prepared<mydsp>(rate);
  limiter->control("/Brickwall Limiter/Ratio") = ratio;
  // |L| + |R| = 10^(6 / 20): 12 dB above the default threshold of -6 dB.
  const float level = std::pow(10.0f, 0.3f);
  const int length = rate;
  const Channels out =
      run_settled(*limiter, {constant(length, 0.75f * level), constant(length, -0.25f * level)});
  EXPECT_NEAR(db(out[0].back() / (0.75f * level)), expected_gain_db, 0.01f);
  EXPECT_FLOAT_EQ(out[0].back() / (0.75f * level), out[1].back() / (-0.25f * level));
}

INSTANTIATE_TEST_SUITE_P(
    Ratios, BrickwallLimiterReduction,
    ::testing::Values(ReductionCase{4.0f, -9.0f}, ReductionCase{20.0f, -11.4f}),
    [](const auto &info) { return "ratio" + std::to_string(int(info.param.ratio)); });

TEST(BrickwallLimiter, DetectsTheSumOfBothChannels) {
  // 0.5 on one channel reads -6.02 dB, just below the default threshold of -6 dB; on both
  // channels it reads 0 dB, 6 dB over, and is reduced by 6 * (1 / 4 - 1) = -4.5 dB.
  const int length = rate;
  auto one = prepared<mydsp>(rate);
  const Channels single = run_settled(*one, {constant(length, 0.5f), constant(length, 0.0f)});
  auto both = prepared<mydsp>(rate);
  const Channels stereo = run_settled(*both, {constant(length, 0.5f), constant(length, 0.5f)});
  EXPECT_EQ(single[0].back(), 0.5f);
  EXPECT_NEAR(db(stereo[0].back() / 0.5f), -4.5f, 0.01f);
  EXPECT_EQ(stereo[0].back(), stereo[1].back());
}

TEST(BrickwallLimiter, SilenceStaysExactlyZero) {
  auto limiter = prepared<mydsp>(rate);
  const int length = rate / 10;
  const Channels out = render(*limiter->dsp, {constant(length, 0.0f), constant(length, 0.0f)});
  EXPECT_EQ(out[0], constant(length, 0.0f));
  EXPECT_EQ(out[1], constant(length, 0.0f));
}

// Right after a reset the smoothed ratio starts near 0; the gain must still never exceed 1.
TEST(BrickwallLimiter, NeverAmplifiesRightAfterAReset) {
  auto limiter = prepared<mydsp>(rate);
  limiter->control("/Brickwall Limiter/Ratio") = 20.0f;
  const int length = rate / 20;
  std::vector<float> left = constant(length, 1.0f);
  left[7] = 0.0f; // a zero input among loud ones must stay 0, never 0 * infinity
  const Channels out = render(*limiter->dsp, {left, constant(length, -1.0f)});
  for (int n = 0; n < length; ++n) {
    ASSERT_TRUE(std::isfinite(out[0][n]) && std::isfinite(out[1][n])) << "sample " << n;
    ASSERT_LE(std::fabs(out[0][n]), std::fabs(left[n])) << "sample " << n;
    ASSERT_LE(std::fabs(out[1][n]), 1.0f) << "sample " << n;
  }
  EXPECT_EQ(out[0][7], 0.0f);
}

} // namespace
