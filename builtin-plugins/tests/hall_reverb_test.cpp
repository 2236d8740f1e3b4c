/*
 * Tests the stereo reverb's generated mydsp through the harness. Each test prepares a fresh
 * instance at a given rate, sets controls by path, and renders whole signals in 256-sample blocks.
 * The checks cover the dry path at mix 0 bit for bit, the pre-delay counted in samples at several
 * rates, and decay measured as the level drop between two windows of a noise burst's tail. They
 * also cover continuity across the write index wrap and finite output when prepared at rate 0.
 */
#include "hall_reverb/mydsp.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp_harness.h"

namespace {

using movena::builtin::hall_reverb::mydsp;
using movena::builtin::testing::Channels;
using movena::builtin::testing::prepared;
using movena::builtin::testing::render;
using movena::builtin::testing::test_signal_samples;

std::vector<float> impulse(int length) {
  std::vector<float> x(length, 0.0f);
  x[0] = 1.0f;
  return x;
}

// Returns the index of the first sample above 1e-6 in magnitude, or -1 when the whole signal stays
// at or below it.
int first_audible(const std::vector<float> &x) {
  for (std::size_t n = 0; n < x.size(); ++n) {
    if (std::fabs(x[n]) > 1e-6f) {
      return int(n);
    }
  }
  return -1;
}

// Root mean square over [begin, end); end must be greater than begin.
double rms(const std::vector<float> &x, int begin, int end) {
  double sum = 0.0;
  for (int n = begin; n < end; ++n) {
    sum += double(x[n]) * x[n];
  }
  return std::sqrt(sum / (end - begin));
}

TEST(HallReverb, MixZeroPassesTheInputBitForBit) {
  auto reverb = prepared<mydsp>(48000);
  reverb->control("/Hall Reverb/Mix") = 0.0f;
  const int length = 24000;
  const Channels in = {test_signal_samples(1, length), test_signal_samples(2, length)};
  // EXPECT_EQ on float vectors compares each sample with ==, so even a rounding change fails.
  const Channels out = render(*reverb->dsp, in);
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[1], in[1]);
}

struct PreDelayCase {
  int rate;
  float pre_delay_ms;
  int samples;
};

class HallReverbPreDelay : public ::testing::TestWithParam<PreDelayCase> {};

// A left impulse comes out wet first through the allpass combs' direct path, P samples late.
TEST_P(HallReverbPreDelay, FirstWetSampleArrivesAfterThePreDelay) {
  // For example, 20 ms at 48 kHz is 960 samples. At 96 kHz and 192 kHz, 100 ms would be 9600 and
  // 19200 samples, yet the expected arrival is 8192, so the pre-delay stops at 8192 samples.
  const auto [rate, pre_delay_ms, samples] = GetParam();
  auto reverb = prepared<mydsp>(rate);
  reverb->control("/Hall Reverb/Mix") = 100.0f;
  reverb->control("/Hall Reverb/Pre-Delay") = pre_delay_ms;
  // The 16 extra samples leave room after the expected arrival.
  const int length = samples + 16;
  // Only the left input carries the impulse. The right output must still start at the same sample,
  // with the opposite sign.
  const Channels out = render(*reverb->dsp, {impulse(length), std::vector<float>(length, 0.0f)});
  ASSERT_EQ(first_audible(out[0]), samples);
  EXPECT_EQ(first_audible(out[1]), samples);
  EXPECT_NEAR(out[0][samples], 0.72f * 0.37f, 1e-6f);
  EXPECT_NEAR(out[1][samples], -0.72f * 0.37f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, HallReverbPreDelay,
    ::testing::Values(
        PreDelayCase{48000, 0.0f, 0}, PreDelayCase{48000, 20.0f, 960},
        PreDelayCase{48000, 100.0f, 4800}, PreDelayCase{96000, 100.0f, 8192},
        PreDelayCase{192000, 100.0f, 8192}),
    [](const auto &info) {
      // Names read like "48000Hz_20ms"; the milliseconds are truncated to an integer.
      return std::to_string(info.param.rate) + "Hz_" +
             std::to_string(int(info.param.pre_delay_ms)) + "ms";
    });

TEST(HallReverb, EqualLowAndMidDecayMakeTheCrossoverIrrelevant) {
  const int length = 48000;
  const Channels in = {test_signal_samples(3, length), test_signal_samples(4, length)};
  // Each call uses a fresh instance so that only F1 differs between the runs. With equal low and
  // mid RT60 the two outputs must match bit for bit.
  auto run_with_f1 = [&](float f1) {
    auto reverb = prepared<mydsp>(48000);
    reverb->control("/Hall Reverb/Low RT60") = 2.5f;
    reverb->control("/Hall Reverb/Mid RT60") = 2.5f;
    reverb->control("/Hall Reverb/F1") = f1;
    return render(*reverb->dsp, in);
  };
  EXPECT_EQ(run_with_f1(50.0f), run_with_f1(1000.0f));
}

struct DecayCase {
  int rate;
  float f2; // at multiples of the rate the damping frequency folds onto 0 Hz
};

class HallReverbDecay : public ::testing::TestWithParam<DecayCase> {};

// The tail of a noise burst falls by about 60 dB per Mid RT60 (the highs, damped above F2, faster).
TEST_P(HallReverbDecay, TailFallsSixtyDecibelsPerMidRt60) {
  const auto [rate, f2] = GetParam();
  auto reverb = prepared<mydsp>(rate);
  reverb->control("/Hall Reverb/Mix") = 100.0f;
  reverb->control("/Hall Reverb/Low RT60") = 1.0f;
  reverb->control("/Hall Reverb/Mid RT60") = 1.0f;
  reverb->control("/Hall Reverb/F2") = f2;
  // A tenth of a second of noise, then silence for the rest of the three seconds.
  const int burst = rate / 10;
  const int length = 3 * rate;
  std::vector<float> left = test_signal_samples(5, length);
  std::vector<float> right = test_signal_samples(6, length);
  std::fill(left.begin() + burst, left.end(), 0.0f);
  std::fill(right.begin() + burst, right.end(), 0.0f);
  const Channels out = render(*reverb->dsp, {left, right});

  // The windows start at 0.5 s and 1.5 s, one second apart, so with Mid RT60 at 1 s the fall
  // should be near 60 dB. The 50 to 70 dB bounds allow for the noise. At 48 kHz the windows are
  // [24000, 28800) and [72000, 76800).
  const int window = rate / 10;
  const double early = rms(out[0], rate / 2, rate / 2 + window);
  const double late = rms(out[0], 3 * rate / 2, 3 * rate / 2 + window);
  const double fall_db = 20.0 * std::log10(early / late);
  EXPECT_GT(fall_db, 50.0);
  EXPECT_LT(fall_db, 70.0);
  // About 2.9 s after the burst ends, the last sample must be below 1e-4.
  EXPECT_LT(std::fabs(out[0].back()), 1e-4f);
}

// The F2 cases range from values well below half the rate to values at or above it, and the decay
// bounds must hold for each.
INSTANTIATE_TEST_SUITE_P(
    Rates, HallReverbDecay,
    ::testing::Values(
        DecayCase{48000, 6000.0f}, DecayCase{48000, 20000.0f}, DecayCase{44100, 44100.0f},
        DecayCase{44100, 88200.0f}, DecayCase{48000, 48000.0f}, DecayCase{88200, 88200.0f},
        DecayCase{192000, 94080.0f}),
    [](const auto &info) {
      return std::to_string(info.param.rate) + "Hz_F2_" + std::to_string(int(info.param.f2));
    });

TEST(HallReverb, SilenceAfterClearingStaysExactlyZeroUntilTheOffsetsReturn) {
  auto reverb = prepared<mydsp>(48000);
  const int length = 4096;
  // A fresh instance fed only zeros must output exactly zero for all 4096 samples on both
  // channels.
  const Channels out =
      render(*reverb->dsp, {std::vector<float>(length, 0.0f), std::vector<float>(length, 0.0f)});
  EXPECT_EQ(out[0], std::vector<float>(length, 0.0f));
  EXPECT_EQ(out[1], std::vector<float>(length, 0.0f));
}

// The write index counts modulo 65536: an impulse 100 samples before the wrap rings out as one
// after clearing does (up to the tiny offsets that silence leaves in the lines).
TEST(HallReverb, RingsOnSeamlesslyAcrossTheWriteIndexWrap) {
  // 65436 silent samples leave the impulse 100 samples before the index wraps, so nearly all of
  // its ringing is written after the wrap.
  const int before_wrap = 65536 - 100;
  const int length = 8000;
  const std::vector<float> silence(length, 0.0f);
  auto fresh = prepared<mydsp>(48000);
  fresh->control("/Hall Reverb/Mix") = 100.0f;
  const Channels expected = render(*fresh->dsp, {impulse(length), silence});

  auto running = prepared<mydsp>(48000);
  running->control("/Hall Reverb/Mix") = 100.0f;
  render(
      *running->dsp,
      {std::vector<float>(before_wrap, 0.0f), std::vector<float>(before_wrap, 0.0f)});
  const Channels out = render(*running->dsp, {impulse(length), silence});
  for (int n = 0; n < length; ++n) {
    // The fresh and the running instance must agree within 1e-9 at every sample.
    ASSERT_NEAR(out[0][n], expected[0][n], 1e-9f) << "sample " << n;
    ASSERT_NEAR(out[1][n], expected[1][n], 1e-9f) << "sample " << n;
  }
  // There must be sound above 1e-4 after sample 6000, so the match above is not just between two
  // silent tails.
  EXPECT_TRUE(std::any_of(
      out[0].begin() + 6000, out[0].end(), [](float v) { return std::fabs(v) > 1e-4f; }));
}

// Below 4 Hz (a host that prepares at 0 Hz runs at the clamped 1 Hz) the lines have no length.
TEST(HallReverb, StaysFiniteAtTheLowestClampedRate) {
  // Rate 0 is passed straight to init; only finiteness is checked, over 256 samples.
  auto reverb = prepared<mydsp>(0);
  const int length = 256;
  const Channels out =
      render(*reverb->dsp, {test_signal_samples(7, length), test_signal_samples(8, length)});
  for (int n = 0; n < length; ++n) {
    ASSERT_TRUE(std::isfinite(out[0][n]) && std::isfinite(out[1][n])) << "sample " << n;
  }
}

} // namespace
