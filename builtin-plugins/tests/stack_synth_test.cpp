// Stack Synth's voice: silence, stereo, pitch, envelope, level and waveform crossfades.
#include "dsp_harness.h"
#include "stack_synth/mydsp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace movena::builtin::testing {
namespace {

// The rate also turns the seconds given to peak and frequency into sample indices.
constexpr int rate = 48000;
constexpr const char *gate = "/Synth/Envelope/gate";

// One voice at 48 kHz, its smoothed controls settled, holding no note yet.
class Voice {
public:
  // The controls are set before the settling render, so their smoothed values have reached their
  // targets before any test opens the gate.
  explicit Voice(std::initializer_list<std::pair<const char *, float>> controls)
      : instance_(std::unique_ptr<::dsp>(new stack_synth::mydsp())) {
    instance_.dsp->init(rate);
    for (const auto &[path, value] : controls) {
      set(path, value);
    }
    // Half a second of settling with the gate closed, 24000 frames at 48 kHz.
    render(*instance_.dsp, rate / 2);
  }

  void set(const char *path, float value) { instance_.control(path) = value; }
  Channels play(int frames) { return render(*instance_.dsp, frames); }
  ::dsp &dsp() { return *instance_.dsp; }

private:
  Instance instance_;
};

// Frequency from the interpolated rising zero crossings of the signal.
double frequency(const std::vector<float> &x) {
  // -1 means no crossing has been seen yet. A crossing time is never negative, because i - 1 is at
  // least 0 and the fraction is between 0 and 1.
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      // Linear interpolation between the two samples. For example, x[i-1] = -0.2 and x[i] = 0.6
      // give a fraction of 0.25, so t = i - 0.75.
      const double t = double(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) {
        first = t;
      }
      last = t;
      ++crossings;
    }
  }
  // n crossings span n - 1 periods. For example, 441 crossings whose first and last are 48000
  // samples apart give 48000 * 440 / 48000 = 440 Hz. Fewer than two crossings give 0.
  return crossings > 1 ? rate * (crossings - 1) / (last - first) : 0.0;
}

// The largest magnitude in [from, to) seconds.
float peak(const std::vector<float> &x, double from, double to) {
  float p = 0;
  // The end is clamped to the signal's length, so a window past the end yields 0.
  for (auto i = size_t(from * rate); i < std::min(x.size(), size_t(to * rate)); ++i) {
    p = std::max(p, std::abs(x[i]));
  }
  return p;
}

TEST(StackSynth, IsSilentWhileTheGateIsClosed) {
  Voice voice({{"/Synth/Waveform", 3}});
  for (const auto &channel : voice.play(rate)) {
    EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float v) { return v == 0.0f; }));
  }
}

TEST(StackSynth, WithoutDetuneBothChannelsAreEqual) {
  Voice voice({{"/Synth/Detune", 0}, {"/Synth/Vibrato Depth", 0.5f}, {"/Synth/Vibrato Freq", 5}});
  voice.set(gate, 1);
  const auto out = voice.play(rate / 4);
  EXPECT_TRUE(any_sound(out));
  EXPECT_EQ(bits({out[0]}), bits({out[1]}));

  Voice detuned({{"/Synth/Detune", 1}});
  detuned.set(gate, 1);
  const auto spread = detuned.play(rate / 4);
  EXPECT_NE(bits({spread[0]}), bits({spread[1]}));
}

TEST(StackSynth, OscillatorsFollowFreqAndThePitchWheel) {
  struct Case {
    float freq;
    float wheel;
    double expected;
  };
  // The expected values equal freq * 2^(wheel / 12), for example 440 * 2^(2/12) = 493.883 and 220
  // * 2^(-1/12) = 207.652. The tolerance is 0.1 % of the expected value.
  for (const Case c :
       {Case{440, 0, 440}, Case{440, 2, 493.883}, Case{220, -1, 207.652}, Case{1000, -2, 890.899},
        Case{40, 0, 40}}) {
    Voice voice(
        {{"/Synth/freq", c.freq},
         {"/Synth/Pitchwheel", c.wheel},
         {"/Synth/Waveform", 0},
         {"/Synth/Detune", 0}});
    voice.set(gate, 1);
    const auto out = voice.play(rate);
    EXPECT_NEAR(frequency(out[0]), c.expected, c.expected * 1e-3)
        << "freq " << c.freq << " wheel " << c.wheel;
  }
}

TEST(StackSynth, EnvelopeFollowsAttackDecaySustainAndRelease) {
  Voice voice(
      {{"/Synth/freq", 1000},
       {"/Synth/Waveform", 0},
       {"/Synth/Detune", 0},
       {"/Synth/Envelope/Attack", 0.1f},
       {"/Synth/Envelope/Decay", 0.2f},
       {"/Synth/Envelope/Sustain", 0.5f},
       {"/Synth/Envelope/Release", 0.1f}});
  voice.set(gate, 1);
  const auto held = voice.play(rate / 2)[0];
  voice.set(gate, 0);
  const auto released = voice.play(rate / 4)[0];

  // The peaks trace the envelope. The full level comes at 0.1 s, the end of the attack, and half
  // of it at 0.05 s. At 0.2 s the voice is halfway through the 0.2 s decay from 1 to 0.5, so 0.75.
  // The sustain is 0.5. 0.05 s into the 0.1 s release the level is 0.25, and after about 0.105 s
  // it is below 1e-3.
  const float full = peak(held, 0.095, 0.105);
  EXPECT_GT(full, 0.5f);
  EXPECT_NEAR(peak(held, 0.048, 0.052) / full, 0.5, 0.05);
  EXPECT_NEAR(peak(held, 0.198, 0.202) / full, 0.75, 0.05);
  EXPECT_NEAR(peak(held, 0.4, 0.5) / full, 0.5, 0.02);
  EXPECT_NEAR(peak(released, 0.048, 0.052) / full, 0.25, 0.03);
  EXPECT_LT(peak(released, 0.105, 0.25), 1e-3f * full);
}

// Halving a float is exact, so an exact comparison shows the gain scales the final samples. Detune
// 0.3 makes the two channels differ, so both are checked separately.
TEST(StackSynth, GainScalesTheOutputExactly) {
  auto play_at = [](float gain) {
    Voice voice({{"/Synth/Envelope/gain", gain}, {"/Synth/Detune", 0.3f}});
    voice.set(gate, 1);
    return voice.play(rate / 4);
  };
  const auto full = play_at(1.0f);
  const auto half = play_at(0.5f);
  const auto none = play_at(0.0f);
  for (int c = 0; c < 2; ++c) {
    for (size_t i = 0; i < full[c].size(); ++i) {
      ASSERT_EQ(half[c][i], 0.5f * full[c][i]) << "channel " << c << " sample " << i;
      ASSERT_EQ(none[c][i], 0.0f);
    }
  }
}

TEST(StackSynth, WaveformThresholdsPickTheLowerWaveform) {
  auto play_waveform = [](float waveform) {
    Voice voice({{"/Synth/Waveform", waveform}});
    voice.set(gate, 1);
    return bits(voice.play(rate / 10));
  };
  EXPECT_EQ(play_waveform(1.5f), play_waveform(1.0f));
  EXPECT_EQ(play_waveform(2.99f), play_waveform(2.0f));
  EXPECT_NE(play_waveform(2.0f), play_waveform(3.0f));
}

TEST(StackSynth, AWaveformChangeCrossfadesOverATenthOfASecond) {
  Voice changing({{"/Synth/Waveform", 0}});
  Voice settled({{"/Synth/Waveform", 3}});
  changing.set(gate, 1);
  settled.set(gate, 1);
  // Both voices play the same tenth of a second before the change, so their oscillators are in
  // step when `changing` switches at the start of its next render.
  changing.play(rate / 10);
  settled.play(rate / 10);

  changing.set("/Synth/Waveform", 3);
  const auto a = changing.play(rate / 5)[0];
  const auto b = settled.play(rate / 5)[0];
  auto largest_difference = [&](double from, double to) {
    float d = 0;
    for (auto i = size_t(from * rate); i < size_t(to * rate); ++i) {
      d = std::max(d, std::abs(a[i] - b[i]));
    }
    return d;
  };
  const float level = peak(b, 0.1, 0.2);
  // The windows follow the fade. Midway, at 0.04–0.06 s, the outputs still differ by over 10 % of
  // the level. Near the end, at 0.09–0.095 s, some difference remains. From 0.11 s they agree
  // within 1e-3 of the level.
  EXPECT_GT(largest_difference(0.04, 0.06), 0.1f * level);
  EXPECT_GT(largest_difference(0.09, 0.095), 1e-3f * level);
  EXPECT_LT(largest_difference(0.11, 0.2), 1e-3f * level);
}

} // namespace
} // namespace movena::builtin::testing
