/*
 * Tests the treble-cut (low-pass) and bass-cut (high-pass) Butterworth DSPs against closed-form
 * expectations. The settled gain at each rate and cut-off must match the analogue second-order
 * response at the bilinear-transform frequency. Other tests check a signal at fs / 2, the glide of
 * the smoothed cut-off after clearing, strict independence of the two channels, and bounded output
 * on noise. Every test goes through run, which prepares an instance with dsp_harness's prepared,
 * writes the Frequency control and renders both channels together.
 */
#include "bass_cut/mydsp.h"
#include "treble_cut/mydsp.h"

#include <cmath>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "dsp_harness.h"

namespace {

using movena::builtin::CutResponse;
using movena::builtin::testing::Channels;
using movena::builtin::testing::prepared;
using movena::builtin::testing::render;
using movena::builtin::testing::test_signal_samples;
using BassCut = movena::builtin::bass_cut::mydsp;
using TrebleCut = movena::builtin::treble_cut::mydsp;

// A unit-amplitude sine with phase zero at sample 0, so sine_amplitude can fit against the same
// phase origin.
std::vector<float> sine(int length, double frequency, int rate) {
  std::vector<float> x(length);
  for (int n = 0; n < length; ++n) {
    x[n] = float(std::sin(2.0 * std::numbers::pi * frequency * n / rate));
  }
  return x;
}

// Amplitude of the sinusoid of the given frequency in y[begin, end), by a least-squares fit.
double sine_amplitude(const std::vector<float> &y, int begin, int end, double frequency, int rate) {
  // Accumulates the normal equations for fitting y ≈ a·sin + b·cos over the window. Phase is taken
  // from absolute sample n, so the window can start anywhere.
  double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
  for (int n = begin; n < end; ++n) {
    const double phase = 2.0 * std::numbers::pi * frequency * n / rate;
    const double s = std::sin(phase);
    const double c = std::cos(phase);
    ss += s * s;
    sc += s * c;
    cc += c * c;
    ys += y[n] * s;
    yc += y[n] * c;
  }
  // Cramer's rule on the 2×2 system. At frequency 0 every sin term is zero, so ss and det are
  // zero; that is why the caller reads the last sample for constant input instead.
  const double det = ss * cc - sc * sc;
  const double a = (ys * cc - yc * sc) / det;
  const double b = (yc * ss - ys * sc) / det;
  return std::hypot(a, b);
}

// The analogue Butterworth response at the frequency that the bilinear transform maps there.
double analogue_gain(CutResponse response, double frequency, double cutoff, int rate) {
  // Prewarped frequency ratio: at frequency = cutoff omega is 1 and both responses are 1/√2 ≈
  // 0.7071. At frequency 0 omega is 0, which gives low-pass 1 and high-pass 0.
  const double omega =
      std::tan(std::numbers::pi * frequency / rate) / std::tan(std::numbers::pi * cutoff / rate);
  const double low_pass = 1.0 / std::sqrt(1.0 + std::pow(omega, 4.0));
  // The second-order high-pass magnitude is omega² / √(1 + omega⁴), that is omega² times the
  // low-pass value.
  return response == CutResponse::low_pass ? low_pass : omega * omega * low_pass;
}

template <class Dsp>
std::string frequency_path() {
  // Chosen by type alone: any Dsp other than TrebleCut gets the Bass Cut path.
  return std::is_same_v<Dsp, TrebleCut> ? "/Treble Cut/Frequency" : "/Bass Cut/Frequency";
}

template <class Dsp>
Channels
run(int rate, float cutoff, const std::vector<float> &left, const std::vector<float> &right) {
  // One instance renders both channels, so left and right share its settings and cut-off
  // smoothing.
  auto cut = prepared<Dsp>(rate);
  cut->control(frequency_path<Dsp>()) = cutoff;
  return render(*cut->dsp, {left, right});
}

struct GainCase {
  CutResponse response;
  int rate;
  float cutoff;
  double frequency; // 0 for a constant input
};

// For example, a low-pass at 44100 Hz with cut-off 1000 and frequency 10000 is named
// "Treble44100Hz_cut1000_at100000dHz". Constant-input cases end in "_at0dHz".
std::string gain_case_name(const ::testing::TestParamInfo<GainCase> &info) {
  const GainCase &c = info.param;
  return std::string(c.response == CutResponse::low_pass ? "Treble" : "Bass") +
         std::to_string(c.rate) + "Hz_cut" + std::to_string(int(c.cutoff)) + "_at" +
         std::to_string(int(c.frequency * 10)) + "dHz";
}

class ButterworthCutGain : public ::testing::TestWithParam<GainCase> {};

// Settled, every rate and cut-off follows its analogue response, low cut-offs at high rates
// included.
TEST_P(ButterworthCutGain, FollowsTheAnalogueResponse) {
  const auto [response, rate, cutoff, frequency] = GetParam();
  // Half a second plus five cut-off periods. At 192000 Hz with cut-off 10 that is 96000 + 96000 =
  // 192000 samples. The window holds at least 0.4 s and four periods of the test frequency;
  // constant input needs only 16 samples because only the last is read.
  const int settle = rate / 2 + int(5.0 * rate / cutoff);
  const int window = frequency > 0 ? std::max(4 * rate / 10, int(4.0 * rate / frequency)) : 16;
  const int length = settle + window;
  const std::vector<float> x =
      frequency > 0 ? sine(length, frequency, rate) : std::vector<float>(length, 1.0f);
  const Channels out = response == CutResponse::low_pass ? run<TrebleCut>(rate, cutoff, x, x)
                                                         : run<BassCut>(rate, cutoff, x, x);
  double measured = 0.0;
  if (frequency > 0) {
    measured = sine_amplitude(out[0], settle, length, frequency, rate);
  } else {
    // For constant input the settled output is the DC gain: 1 through the treble cut and 0 through
    // the bass cut.
    measured = std::fabs(out[0].back());
  }
  // The smoothed cut-off rests a little below the control (4999.7563 for 5000 at 48 kHz).
  const double expected = analogue_gain(response, frequency, cutoff * (1.0 - 5e-5), rate);
  // A 0.2 % relative tolerance, floored at 2e-5 so cases expecting zero, such as high-pass DC,
  // still get a margin.
  const double tolerance = std::max(expected * 2e-3, 2e-5);
  EXPECT_NEAR(measured, expected, tolerance);
  EXPECT_EQ(out[0], out[1]);
}

// Per response: 4 rates × 3 cut-offs × 3 frequencies (DC, at the cut-off, a decade above) gives 36
// cases, plus five more, 41 in all. Across both responses that is 82.
std::vector<GainCase> gain_cases() {
  std::vector<GainCase> cases;
  for (CutResponse response : {CutResponse::low_pass, CutResponse::high_pass}) {
    for (int rate : {8000, 44100, 96000, 192000}) {
      for (float cutoff : {10.0f, 20.0f, 1000.0f}) {
        cases.push_back({response, rate, cutoff, 0.0});
        cases.push_back({response, rate, cutoff, cutoff});
        cases.push_back({response, rate, cutoff, 10.0 * cutoff});
      }
    }
    cases.push_back({response, 48000, 5000.0f, 5000.0});
    cases.push_back({response, 48000, 200.0f, 20.0});
    cases.push_back({response, 48000, 200.0f, 200.0});
    cases.push_back({response, 48000, 200.0f, 2000.0});
    // 18000 Hz at 44100 Hz lies near fs / 2, where tan prewarping departs furthest from a linear
    // frequency scale.
    cases.push_back({response, 44100, 18000.0f, 18000.0});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ButterworthCutGain, ::testing::ValuesIn(gain_cases()), gain_case_name);

// Settled at fs / 2, an input alternating between 1 and -1.
TEST(ButterworthCut, TrebleCutStopsAndBassCutPassesHalfTheSampleRate) {
  // One second alternating ±1 is a sinusoid at exactly fs / 2. The length is even, so x.back() is
  // -1. The bass-cut tolerance 1.2e-7 is about one float step near 1.
  const int length = 48000;
  std::vector<float> x(length);
  for (int n = 0; n < length; ++n) {
    x[n] = n % 2 == 0 ? 1.0f : -1.0f;
  }
  const Channels treble = run<TrebleCut>(48000, 5000.0f, x, x);
  const Channels bass = run<BassCut>(48000, 200.0f, x, x);
  EXPECT_NEAR(treble[0].back(), 0.0f, 1e-6f);
  EXPECT_NEAR(bass[0].back(), x.back(), 1.2e-7f);
}

struct SmootherCase {
  CutResponse response;
  int delay; // the impulse meets the cut-off smoothed over delay + 1 samples
  double cutoff;
};

class ButterworthCutSmoother : public ::testing::TestWithParam<SmootherCase> {};

// With zero memories the first output of an impulse is 1 / a0 (low-pass) or 1 / (a0 k^2)
// (high-pass): it shows the smoothed cut-off of that sample.
TEST_P(ButterworthCutSmoother, GlidesFromZeroAfterClearing) {
  const auto [response, delay, cutoff] = GetParam();
  // Zeros come before the impulse at index delay, so the filter memories are still zero when it
  // arrives. The output there is therefore b0 for that sample's smoothed cut-off.
  const int length = delay + 1;
  std::vector<float> x(length, 0.0f);
  x[delay] = 1.0f;
  const Channels out = response == CutResponse::low_pass ? run<TrebleCut>(48000, 5000.0f, x, x)
                                                         : run<BassCut>(48000, 200.0f, x, x);
  // Bilinear prewarp k. The low-pass b0 is k² / (1 + √2·k + k²), and the high-pass b0 is that
  // value divided by k².
  const double k = std::tan(std::numbers::pi * cutoff / 48000.0);
  const double low_pass = k * k / (1.0 + std::numbers::sqrt2 * k + k * k);
  const double expected = response == CutResponse::low_pass ? low_pass : low_pass / (k * k);
  EXPECT_NEAR(out[0][delay], expected, expected * 2e-6);
}

// The cut-offs trace the glide. At sample 0 the low-pass sits at 4.59375 Hz and at sample 1 at
// 9.183279, roughly double. After a second it rests at 4999.7563. The bass cut glides in the same
// ratio: 0.18375 / 200 = 4.59375 / 5000 = 0.00091875.
INSTANTIATE_TEST_SUITE_P(
    FirstSamplesAndRest, ButterworthCutSmoother,
    ::testing::Values(
        SmootherCase{CutResponse::low_pass, 0, 4.59375},
        SmootherCase{CutResponse::low_pass, 1, 9.183279},
        SmootherCase{CutResponse::low_pass, 48000, 4999.7563},
        SmootherCase{CutResponse::high_pass, 0, 0.18375},
        SmootherCase{CutResponse::high_pass, 1, 0.36733115},
        SmootherCase{CutResponse::high_pass, 48000, 199.98859}),
    [](const auto &info) {
      return std::string(info.param.response == CutResponse::low_pass ? "Treble" : "Bass") +
             "_sample" + std::to_string(info.param.delay);
    });

template <class Dsp>
class ButterworthCutChannels : public ::testing::Test {};

using Cuts = ::testing::Types<TrebleCut, BassCut>;
// Runs the channel test once per cut type.
TYPED_TEST_SUITE(ButterworthCutChannels, Cuts);

TYPED_TEST(ButterworthCutChannels, NeverLeakOneIntoTheOther) {
  // 9600 samples is 0.2 s at 48 kHz. The comparisons are exact: each channel rendered alone must
  // match it rendered beside the other bit for bit, and a silent input must give exact zeros.
  const int length = 9600;
  const std::vector<float> silence(length, 0.0f);
  const std::vector<float> left = test_signal_samples(1, length);
  const std::vector<float> right = test_signal_samples(2, length);
  const Channels both = run<TypeParam>(48000, 1000.0f, left, right);
  const Channels left_only = run<TypeParam>(48000, 1000.0f, left, silence);
  const Channels right_only = run<TypeParam>(48000, 1000.0f, silence, right);
  EXPECT_EQ(both[0], left_only[0]);
  EXPECT_EQ(both[1], right_only[1]);
  EXPECT_EQ(left_only[1], silence);
  EXPECT_EQ(right_only[0], silence);
}

struct StabilityCase {
  int rate;
  float cutoff;
};

class ButterworthCutStability : public ::testing::TestWithParam<StabilityCase> {};

// Noise through both cuts, from the glide after clearing on, at the bottom and the top of the
// range: the outputs stay bounded (the top is clamped below fs / 2 at low rates).
TEST_P(ButterworthCutStability, StaysBoundedOnNoise) {
  const auto [rate, cutoff] = GetParam();
  // One second of test signal 5, run through both cuts at the same rate and cut-off. ASSERT stops
  // at the first non-finite or out-of-bound sample and names it.
  const int length = rate;
  const std::vector<float> x = test_signal_samples(5, length);
  for (const Channels &out :
       {run<TrebleCut>(rate, cutoff, x, x), run<BassCut>(rate, cutoff, x, x)}) {
    for (int n = 0; n < length; ++n) {
      ASSERT_TRUE(std::isfinite(out[0][n])) << "sample " << n;
      ASSERT_LT(std::fabs(out[0][n]), 4.0f) << "sample " << n;
    }
  }
}

// 10 rates × 5 cut-offs = 50 cases. The 18000 Hz cut-off lies above fs / 2 at 8000, 16000, 22050
// and 32000 Hz, which exercises the clamp.
std::vector<StabilityCase> stability_cases() {
  std::vector<StabilityCase> cases;
  for (int rate : {8000, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 176400, 192000}) {
    for (float cutoff : {10.0f, 11.0f, 12.5f, 15.0f, 18000.0f}) {
      cases.push_back({rate, cutoff});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    RatesAndCutoffs, ButterworthCutStability, ::testing::ValuesIn(stability_cases()),
    [](const auto &info) {
      // Cut-off in tenths of a hertz keeps 12.5 distinct from 12: "8000Hz_cut125dHz".
      return std::to_string(info.param.rate) + "Hz_cut" +
             std::to_string(int(info.param.cutoff * 10)) + "dHz";
    });

} // namespace
