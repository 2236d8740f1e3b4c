/*
 * Tests the stereo delay's generated mydsp outside any host, using the harness's render and a
 * block runner that lets controls change between runs. Each test prepares a fresh instance, sets
 * controls by path, and feeds inputs whose exact values show which delayed sample each output came
 * from. Outputs are compared bit for bit. At 48 kHz a delay change moves between read taps through
 * a 480-sample cross-fade, and a change made during a fade waits until that fade ends.
 */
#include "glide_delay/mydsp.h"

#include <random>

#include <gtest/gtest.h>

#include "block_runner.h"

namespace movena::builtin::testing {
namespace {

using glide_delay::mydsp;

const std::string mix = "/Glide Delay/Mix";
const std::string delay = "/Glide Delay/Delay";
const std::string feedback = "/Glide Delay/Feedback";
const std::string interpolation = "/Glide Delay/Interpolation";

// Integer-valued samples keep the cross-fade arithmetic exact.
std::vector<float> ramp(int length) {
  // The values n + 1 are all distinct, so an output equal to x[n - tap] shows exactly which tap it
  // was read from.
  std::vector<float> x(length);
  for (int n = 0; n < length; ++n) {
    x[n] = float(n + 1);
  }
  return x;
}

std::vector<float> noise(int length, unsigned seed, float low = -1.0f, float high = 1.0f) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> sample(low, high);
  std::vector<float> x(length);
  for (float &s : x) {
    s = sample(random);
  }
  return x;
}

TEST(GlideDelay, FirstFadeAtDefaultsEndsAtSample480) {
  auto glide = prepared<mydsp>(48000);
  // At mix 100 the output is the delayed signal alone, with no dry input added.
  glide->control(mix) = 100.0f;
  const std::vector<float> ones(600, 1.0f);
  const auto out = render(*glide->dsp, {ones, ones});
  // Tap 0 reads the sample just written, tap 1 the silent line: wet = 1 - i.
  EXPECT_FLOAT_EQ(out[0][0], 1.0f - 0.0020833334f);
  // The wet gain falls by 1/480 per sample, so index k holds 1 - (k + 1)/480: index 478 still
  // holds 1/480, and index 479, the 480th sample, is zero.
  EXPECT_GT(out[0][478], 0.0f);
  EXPECT_EQ(out[0][479], 0.0f);
  EXPECT_EQ(out[0][599], 0.0f);
}

TEST(GlideDelay, DelayChangedDuringAFadeIsTakenUpWhenItEnds) {
  // Delay 0 first, so that the line is full when the fades run.
  constexpr int warm_up = 12000;
  auto glide = prepared<mydsp>(48000);
  glide->control(mix) = 100.0f;
  glide->control(delay) = 0.0f;
  // The 1200 samples after the warm-up cover both fades, up to k = 1200.
  const std::vector<float> x = ramp(warm_up + 1200);
  BlockRunner runner(*glide->dsp, {x, x});
  runner.run(warm_up);
  // At 48 kHz, 100 ms is a tap 4800 samples back and 200 ms is 9600 back. The second change comes
  // at fade sample 101, while the first fade is still running.
  glide->control(delay) = 100.0f;
  runner.run(100);
  glide->control(delay) = 200.0f;
  runner.run_to_end();

  // Fade sample k (counted from 1) reads `tap` samples back alone.
  const auto &out = runner.output(0);
  const auto reads = [&](int k, int tap) {
    const int n = warm_up + k - 1;
    return out[n] == x[n - tap];
  };
  // The first fade reads tap 4800 alone from k = 480 and holds it one more sample. From k = 482
  // the pending change runs its own 480-sample fade, which reads tap 9600 alone from k = 961.
  EXPECT_FALSE(reads(479, 4800));
  EXPECT_TRUE(reads(480, 4800));
  EXPECT_TRUE(reads(481, 4800));
  EXPECT_FALSE(reads(482, 4800));
  EXPECT_FALSE(reads(960, 9600));
  EXPECT_TRUE(reads(961, 9600));
  EXPECT_TRUE(reads(1200, 9600));
  // Both channels get the same input and share taps, so their outputs must be identical.
  EXPECT_EQ(runner.output(1), out);
}

TEST(GlideDelay, FullMixIsAnExactDelayOnceSettled) {
  constexpr int length = 20000;
  auto glide = prepared<mydsp>(48000);
  glide->control(mix) = 100.0f;
  // 250 ms at 48 kHz is 12000 samples.
  glide->control(delay) = 250.0f;
  std::vector<float> x = noise(length, 3, -1000.0f, 1000.0f);
  for (float &s : x) {
    // Truncating to integers keeps the fade arithmetic exact, so the settled output can equal the
    // delayed input bit for bit.
    s = float(int(s));
  }
  const auto out = render(*glide->dsp, {x, x});
  // Checking starts at 12000, the first sample whose 12000-sample delay reads written input.
  for (int n = 12000; n < length; ++n) {
    ASSERT_EQ(out[0][n], x[n - 12000]) << "sample " << n;
    ASSERT_EQ(out[1][n], x[n - 12000]) << "sample " << n;
  }
}

TEST(GlideDelay, ZeroMixIsTheIdentity) {
  constexpr int length = 30000;
  auto glide = prepared<mydsp>(44100);
  // At mix 0 the output must equal the input bit for bit. This holds with feedback at 90, delay
  // changes in the middle, and blocks of 64 and 1000 samples.
  glide->control(mix) = 0.0f;
  glide->control(feedback) = 90.0f;
  const Channels in{noise(length, 1), noise(length, 2)};
  BlockRunner runner(*glide->dsp, in);
  runner.run(10000);
  glide->control(delay) = 3.0f;
  runner.run(10000, 64);
  glide->control(delay) = 4000.0f;
  runner.run_to_end(1000);
  EXPECT_EQ(runner.outputs(), in);
}

TEST(GlideDelay, LongestDelayAt192kHzReadsAtTheCap) {
  // 5000 ms at 192 kHz would be 960000 samples. The impulse is expected at sample 524288 instead,
  // so the delay stops at that length.
  constexpr int cap = 524288;
  constexpr int length = cap + 16;
  auto glide = prepared<mydsp>(192000);
  glide->control(mix) = 100.0f;
  glide->control(delay) = 5000.0f;
  glide->control(interpolation) = 1.0f;
  std::vector<float> impulse(length, 0.0f);
  impulse[0] = 1.0f;
  // Blocks of 4096 keep the 524304-sample render to few compute calls.
  const auto out = render(*glide->dsp, {impulse, impulse}, 4096);
  EXPECT_EQ(out[0][cap - 1], 0.0f);
  EXPECT_EQ(out[0][cap], 1.0f);
  EXPECT_EQ(out[0][cap + 1], 0.0f);
}

TEST(GlideDelay, ChannelsShareTapsAndFade) {
  // The right input is the left one doubled; shared taps keep the right
  // output exactly double the left through feedback and fades.
  constexpr int length = 40000;
  auto glide = prepared<mydsp>(96000);
  glide->control(feedback) = 60.0f;
  glide->control(interpolation) = 37.0f;
  const std::vector<float> left = noise(length, 5);
  std::vector<float> right(left);
  for (float &s : right) {
    s *= 2.0f;
  }
  BlockRunner runner(*glide->dsp, {left, right});
  // Five delay settings are each held for 8000 samples in blocks of 100, so fades start inside
  // blocks.
  for (const float ms : {20.0f, 7.5f, 90.0f, 0.0f, 33.3f}) {
    glide->control(delay) = ms;
    runner.run(length / 5, 100);
  }
  for (int n = 0; n < length; ++n) {
    // Doubling is exact in float. An exact factor of 2 therefore shows both channels went through
    // the same taps, gains and feedback.
    ASSERT_EQ(runner.output(1)[n], 2.0f * runner.output(0)[n]) << "sample " << n;
  }
}

// The write counter wraps with the lines, every 2^20 samples: echoes cross it as they cross any
// other position.
TEST(GlideDelay, EchoesCrossTheWriteCounterWrap) {
  constexpr int length = 20000;
  std::vector<float> impulse(length, 0.0f);
  impulse[0] = 1.0f;
  Channels outputs;
  // The second run stops 100 samples before the counter wraps, so the impulse's echoes are written
  // and read across the wrap.
  for (const int silent : {1000, (1 << 20) - 100}) {
    auto glide = prepared<mydsp>(48000);
    glide->control(feedback) = 50.0f;
    render(*glide->dsp, {std::vector<float>(silent, 0.0f), std::vector<float>(silent, 0.0f)});
    outputs.push_back(render(*glide->dsp, {impulse, impulse})[0]);
  }
  // Each run uses a fresh instance, so the two outputs differ only in where the write counter
  // stood.
  EXPECT_EQ(outputs[1], outputs[0]);
  EXPECT_EQ(outputs[1][4800], 0.5f);
}

} // namespace
} // namespace movena::builtin::testing
