/*
 * Tests the band equalizer by setting its controls through paths built from their labels, playing
 * cosine tones through both channels and measuring the settled gain at the tone's frequency with a
 * single-bin Fourier sum. Each `Equalizer` wraps a freshly prepared instance. The first control
 * settings are applied in its constructor, and `gain` then renders a tone long enough to settle
 * and measures over a window of whole periods. Glide and jump tests instead drive the instance in
 * stretches with `BlockRunner`, changing a control between stretches.
 */
#include "band_equalizer/mydsp.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <numeric>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "block_runner.h"

namespace movena::builtin::testing {
namespace {

using band_equalizer::mydsp;

using Settings = std::vector<std::pair<const char *, float>>;

// Converts decibels to a linear amplitude ratio, e.g. 20 dB gives 10 and 12 dB about 3.98.
double decibels(double db) {
  return std::pow(10.0, db / 20.0);
}

// Gain of a shelf at its transition frequency: its two third-order
// Butterworth branches meet there with a quarter turn between them.
double shelf_gain_at_transition(double db) {
  // At 12 dB this is sqrt((3.98² + 1) / 2) ≈ 2.90, between unity and the full shelf gain.
  return std::sqrt((decibels(db) * decibels(db) + 1.0) / 2.0);
}

// A cosine of an integer frequency (0 and rate / 2 included) on both channels.
std::vector<float> tone(int rate, int frequency, int length) {
  std::vector<float> x(length);
  for (int n = 0; n < length; ++n) {
    // The 0.5 amplitude is what `amplitude` divides by, so an untouched tone measures exactly 1.
    x[n] = float(0.5 * std::cos(2.0 * std::numbers::pi * frequency * double(n) / rate));
  }
  return x;
}

// Complex amplitude of x[from, from + length) at the frequency, relative to
// the test tone's amplitude.
std::complex<double>
amplitude(const std::vector<float> &x, int rate, int frequency, int from, int length) {
  std::complex<double> sum = 0.0;
  for (int n = from; n < from + length; ++n) {
    // Correlates with a unit phasor at the frequency; over whole periods every other integer
    // frequency cancels out of the sum.
    sum += double(x[n]) * std::polar(1.0, -2.0 * std::numbers::pi * frequency * double(n) / rate);
  }
  // A cosine at 0 Hz or half the rate lies wholly in this one bin, so the sum is amplitude ×
  // length. Elsewhere it splits between the positive and negative bins, so the sum is half that
  // and is doubled.
  const bool edge = frequency == 0 || 2 * frequency == rate;
  return sum * (edge ? 1.0 : 2.0) / (0.5 * length);
}

// The path of one of the equaliser's controls, from its box and label.
std::string control_path(const char *label) {
  // Any label starting with neither "Peak" nor "Low" is placed in the high shelf's box.
  const std::string box = std::string(label).starts_with("Peak")  ? "Peaking Equalizer"
                          : std::string(label).starts_with("Low") ? "Low Shelf"
                                                                  : "High Shelf";
  return "/BAND EQUALIZER SECTIONS/" + box + "/" + label;
}

class Equalizer {
public:
  // Settings are applied in their listed order, so a later duplicate label overrides an earlier
  // one.
  Equalizer(int rate, const Settings &settings) : rate_(rate), eq_(prepared<mydsp>(rate)) {
    for (const auto &[label, value] : settings) {
      set(label, value);
    }
  }

  void set(const char *label, float value) { eq_->control(control_path(label)) = value; }

  // Settled gain at an integer frequency, on both channels: measured over
  // whole periods after `settle_seconds` of the tone, and no fewer than the
  // 20000 samples the peak frequency's smoother takes to settle.
  double gain(int frequency, double settle_seconds = 0.5) {
    const int settle = std::max(20000, int(settle_seconds * rate_));
    // rate / gcd is the shortest span holding whole cycles, e.g. 48000 / gcd(48000, 720) = 200
    // samples. At 0 Hz gcd is the rate itself, giving 1, and at 24000 Hz it gives 2.
    const int periods = rate_ / std::gcd(rate_, frequency);
    // Takes as many whole spans as fit in 4096 samples, at least one: 200 × 20 = 4000 samples for
    // 720 Hz, 4096 for 0 Hz.
    const int window = periods * std::max(1, 4096 / periods);
    const std::vector<float> x = tone(rate_, frequency, settle + window);
    const auto out = render(*eq_->dsp, {x, x});
    const double left = std::abs(amplitude(out[0], rate_, frequency, settle, window));
    const double right = std::abs(amplitude(out[1], rate_, frequency, settle, window));
    // Demands the two channels come out bit-identical, not merely close.
    EXPECT_EQ(left, right);
    return left;
  }

  ::dsp &dsp() { return *eq_->dsp; }

private:
  int rate_;
  std::unique_ptr<Instance> eq_;
};

// A new equalizer per frequency keeps each measurement from inheriting the previous tone's filter
// state.
TEST(BandEqualizer, FlatAtZeroDecibels) {
  for (const int f : {20, 50, 100, 200, 500, 720, 1000, 3000, 8000, 12000, 16000, 20000}) {
    Equalizer eq(48000, {});
    EXPECT_NEAR(eq.gain(f), 1.0, 1e-4) << f << " Hz";
  }
}

struct GainCase {
  const char *gain_label;
  double db;
  int probe_hz;
  double expected;
};

TEST(BandEqualizer, SectionGainsAtTheirFrequencies) {
  std::vector<GainCase> cases;
  for (const double db : {6.0, -6.0, 12.0, -12.0}) {
    // Only the named gain is set, so these probes rely on the sections' other settings: full gains
    // at 0 Hz and 24000 Hz, shelf transitions at 200 Hz and 8000 Hz, and the peak at 720 Hz.
    cases.push_back({"Low Shelf Gain", db, 0, decibels(db)});
    cases.push_back({"Low Shelf Gain", db, 200, shelf_gain_at_transition(db)});
    cases.push_back({"Peak Gain", db, 720, decibels(db)});
    cases.push_back({"High Shelf Gain", db, 8000, shelf_gain_at_transition(db)});
    cases.push_back({"High Shelf Gain", db, 24000, decibels(db)});
  }
  for (const GainCase &c : cases) {
    Equalizer eq(48000, {{c.gain_label, float(c.db)}});
    // The tolerance is relative: 1e-4 of the expected linear gain.
    EXPECT_NEAR(eq.gain(c.probe_hz), c.expected, c.expected * 1e-4)
        << c.gain_label << " " << c.db << " dB at " << c.probe_hz << " Hz";
  }
}

// Peak Gain is left unset in both runs, and only the peak's frequency and Q differ between them.
TEST(BandEqualizer, ZeroPeakGainIgnoresFrequencyAndQ) {
  const Settings shelves{{"Low Shelf Gain", 5.0f}, {"High Shelf Gain", -3.0f}};
  Settings other_peak = shelves;
  other_peak.insert(other_peak.end(), {{"Peak Frequency", 3000.0f}, {"Peak Q", 20.0f}});
  Equalizer a(48000, shelves);
  Equalizer b(48000, other_peak);
  std::vector<float> x(20000);
  for (std::size_t n = 0; n < x.size(); ++n) {
    // A chirp whose frequency rises with n, so the peak filter sees a spread of frequencies.
    x[n] = float(std::sin(0.001 * n * n) * 0.7);
  }
  const auto out_a = render(a.dsp(), {x, x});
  const auto out_b = render(b.dsp(), {x, x});
  for (std::size_t n = 0; n < x.size(); ++n) {
    // Only the left channel is compared.
    ASSERT_NEAR(out_a[0][n], out_b[0][n], 1e-6) << "sample " << n;
  }
}

TEST(BandEqualizer, PeakFrequencyGlides) {
  constexpr int rate = 48000;
  constexpr int period = 24; // 2000 Hz
  Equalizer eq(rate, {{"Peak Gain", 12.0f}, {"Peak Q", 4.0f}});
  const std::vector<float> x = tone(rate, 2000, 2 * rate);
  BlockRunner runner(eq.dsp(), {x, x});
  runner.run(rate);
  const auto level = [&](int from) {
    return std::abs(amplitude(runner.output(0), rate, 2000, from, period));
  };
  // Measures over the last full 2000 Hz period of the first second, before the peak is moved onto
  // the tone.
  const double before = level(rate - period);
  ASSERT_LT(before, 1.5);

  eq.set("Peak Frequency", 2000.0f);
  runner.run_to_end();
  // Right after the change the level is still within 5 % of the old one, so the frequency glides
  // rather than jumps. It is still rising between 10 ms and 50 ms and stays below 3.5 at 50 ms,
  // reaching the full 12 dB (≈3.98) by the end.
  EXPECT_NEAR(level(rate), before, 0.05 * before);
  EXPECT_LT(level(rate + 480), level(rate + 2400));
  EXPECT_LT(level(rate + 2400), 3.5);
  EXPECT_NEAR(level(2 * rate - period), decibels(12.0), 1e-3);
}

struct ShelfJump {
  const char *gain_label;
  int frequency; // 0 or half the rate: where the shelf's gain applies
};

TEST(BandEqualizer, ShelfGainsChangeAtTheNextBlock) {
  constexpr int rate = 48000;
  for (const ShelfJump jump :
       {ShelfJump{"Low Shelf Gain", 0}, ShelfJump{"High Shelf Gain", rate / 2}}) {
    // A high shelf up at 18 kHz passes the low band within a millisecond.
    Equalizer eq(rate, {{"High Shelf Frequency", 18000.0f}});
    // At 0 Hz and half the rate every sample is ±0.5, never zero, so the ratio below is always
    // defined.
    const std::vector<float> x = tone(rate, jump.frequency, rate);
    BlockRunner runner(eq.dsp(), {x, x});
    runner.run(rate / 2);
    eq.set(jump.gain_label, 12.0f);
    runner.run_to_end();
    // 48 samples is 1 ms after the change, within the next 256-sample block.
    const int later = rate / 2 + 48;
    EXPECT_NEAR(runner.output(0)[later] / x[later], decibels(12.0), 0.01) << jump.gain_label;
  }
}

struct StabilityCase {
  int rate;
  Settings settings;
  int probe_hz;
  double expected;
  double settle_seconds = 0.5;
};

// Parameterised by sample rate; each case is built for the rate under test.
class BandEqualizerAtRate : public ::testing::TestWithParam<int> {};

TEST_P(BandEqualizerAtRate, StableAndTrueAtEverySetting) {
  std::vector<StabilityCase> cases;
  {
    const int rate = GetParam();
    // Frequencies at and above half the rate are taken 10 % below it.
    const auto below_nyquist = [rate](int hz) { return std::min(hz, rate * 9 / 20); };
    // 0 dB and the ±40 dB extremes are tried for every section at both ends of the audio range.
    for (const double db : {0.0, 40.0, -40.0}) {
      const float g = float(db);
      cases.push_back(
          {rate, {{"Low Shelf Frequency", 10.0f}, {"Low Shelf Gain", g}}, 0, decibels(db)});
      cases.push_back(
          {rate,
           {{"Low Shelf Frequency", 10.0f}, {"Low Shelf Gain", g}},
           10,
           shelf_gain_at_transition(db)});
      // Half a hertz of bandwidth rings for seconds.
      cases.push_back(
          {rate,
           {{"Peak Frequency", 20.0f}, {"Peak Q", 20.0f}, {"Peak Gain", g}},
           20,
           decibels(db),
           7.0});
      cases.push_back(
          {rate,
           {{"High Shelf Frequency", 18000.0f}, {"High Shelf Gain", g}},
           below_nyquist(18000),
           shelf_gain_at_transition(db)});
      cases.push_back(
          {rate,
           {{"High Shelf Frequency", 20.0f}, {"High Shelf Gain", g}},
           rate / 2,
           decibels(db)});
      cases.push_back(
          {rate,
           {{"Peak Frequency", 16000.0f}, {"Peak Q", 20.0f}, {"Peak Gain", g}},
           below_nyquist(16000),
           decibels(db)});
    }
    cases.push_back(
        {rate,
         {{"Low Shelf Frequency", 5000.0f}, {"Low Shelf Gain", 12.0f}},
         below_nyquist(5000),
         shelf_gain_at_transition(12.0)});
  }
  for (const StabilityCase &c : cases) {
    Equalizer eq(c.rate, c.settings);
    std::string label = std::to_string(c.rate) + " Hz:";
    for (const auto &[name, value] : c.settings) {
      label += std::string(" ") + name + " " + std::to_string(value);
    }
    // The tolerance is 1e-3 of the expected gain, looser than the fixed-rate test.
    EXPECT_NEAR(eq.gain(c.probe_hz, c.settle_seconds), c.expected, c.expected * 1e-3)
        << label << ", probed at " << c.probe_hz << " Hz";
  }
}

// Runs every case at five rates, from 8000 Hz to 192000 Hz.
INSTANTIATE_TEST_SUITE_P(
    Rates, BandEqualizerAtRate, ::testing::Values(8000, 44100, 48000, 96000, 192000));

} // namespace
} // namespace movena::builtin::testing
