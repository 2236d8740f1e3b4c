/*
 * Tests the linear gain smoother: ramp length as a function of sample rate, its first values, the
 * tolerance within which a new target leaves a running ramp alone, skipping frames, and resetting.
 * Most cases start from the ramping helper, which settles the smoother at one value before sending
 * it towards another.
 */
#include "dsp/linear_gain_smoother.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace movena::dsp {
namespace {

/// A smoother at `sample_rate` resting at `from`, then sent towards `to`.
LinearGainSmoother ramping(std::uint32_t sample_rate, float from, float to) {
  LinearGainSmoother smoother;
  smoother.reset(sample_rate);
  smoother.set_target(from);
  // Skipping the largest count finishes the ramp, so current starts exactly at from.
  smoother.skip(std::numeric_limits<std::uint32_t>::max());
  smoother.set_target(to);
  return smoother;
}

TEST(LinearGainSmoother, RampsOverTenMillisecondsOfFrames) {
  struct Case {
    std::uint32_t sample_rate;
    int frames;
  };
  // The ramp lasts sample_rate / 100 frames in integer division: 441 at 44100 and 1 at 100. Below
  // 100 Hz it lasts 0 frames, so a new target applies at once.
  for (const auto &[sample_rate, frames] : {
           Case{48000, 480},
           Case{44100, 441},
           Case{100, 1},
           Case{99, 0},
           Case{0, 0},
       }) {
    SCOPED_TRACE(sample_rate);
    LinearGainSmoother smoother = ramping(sample_rate, 0.0f, 1.0f);
    int steps = 0;
    // The steps <= frames bound stops the loop if the ramp never lands exactly on 1.
    for (; smoother.current != 1.0f && steps <= frames; ++steps) {
      EXPECT_LT(smoother.current, 1.0f);
      smoother.step();
    }
    EXPECT_EQ(steps, frames);
    EXPECT_FALSE(smoother.is_ramping());
  }
}

TEST(LinearGainSmoother, FirstFramesOfARampFromSilence) {
  LinearGainSmoother smoother = ramping(48000, 0.0f, 1.0f);
  float applied[64];
  for (float &gain : applied) {
    gain = smoother.current;
    smoother.step();
  }
  EXPECT_EQ(applied[0], 0.0f);
  // Each step adds 1/480 of the distance from 0 to 1.
  EXPECT_NEAR(applied[1], 1.0f / 480.0f, 1e-9f);
  EXPECT_NEAR(applied[63], 63.0f / 480.0f, 1e-6f);
  EXPECT_TRUE(smoother.is_ramping());
}

TEST(LinearGainSmoother, TargetsWithinToleranceLeaveTheRampRunning) {
  struct Case {
    const char *name;
    float target;
    float new_target;
    bool restarts;
  };
  constexpr float epsilon = std::numeric_limits<float>::epsilon();
  constexpr float smallest = std::numeric_limits<float>::min();
  // The relative tolerance scales with the larger magnitude: 4 − 4ε differs from 4 by 4ε, which is
  // ε relative to 4, so it stays within. Near zero, an absolute tolerance of the smallest normal
  // float applies.
  for (const auto &[name, target, new_target, restarts] : {
           Case{"same target", 1.0f, 1.0f, false},
           Case{"within the relative tolerance", 1.0f, 1.0f + epsilon, false},
           Case{"just outside it", 1.0f, 1.0f + 2 * epsilon, true},
           Case{"relative to the larger magnitude", 4.0f, 4.0f - 4 * epsilon, false},
           Case{"within the absolute tolerance", 0.0f, smallest, false},
           Case{"outside it", 0.0f, 4 * smallest, true},
       }) {
    SCOPED_TRACE(name);
    LinearGainSmoother smoother = ramping(48000, 0.5f, target);
    for (int i = 0; i < 100; ++i)
      smoother.step();
    const LinearGainSmoother before = smoother;
    smoother.set_target(new_target);
    // A restart begins a fresh 480-frame ramp from the current value; otherwise steps_left and the
    // target are untouched.
    EXPECT_EQ(smoother.steps_left, restarts ? 480 : before.steps_left);
    EXPECT_EQ(smoother.target, restarts ? new_target : target);
    EXPECT_EQ(smoother.current, before.current);
  }
}

TEST(LinearGainSmoother, SkipAdvancesByTheCountOrEndsTheRamp) {
  struct Case {
    std::uint32_t count;
    float current;
    int steps_left;
  };
  // From 0 to 2 over 480 frames, each frame adds 1/240: 120 frames give 0.5 and 479 give 479/240.
  // Counts of 480 or more end at 2 with no steps left, even the largest count.
  for (const auto &[count, current, steps_left] : {
           Case{0, 0.0f, 480},
           Case{120, 0.5f, 360},
           Case{479, 479.0f / 240.0f, 1},
           Case{480, 2.0f, 0},
           Case{std::numeric_limits<std::uint32_t>::max(), 2.0f, 0},
       }) {
    SCOPED_TRACE(count);
    LinearGainSmoother smoother = ramping(48000, 0.0f, 2.0f);
    smoother.skip(count);
    EXPECT_NEAR(smoother.current, current, 1e-6f);
    EXPECT_EQ(smoother.steps_left, steps_left);
  }
}

TEST(LinearGainSmoother, ResetSnapsToTheTarget) {
  LinearGainSmoother smoother = ramping(48000, 0.0f, 1.0f);
  smoother.step();
  // Reset snaps to the target and takes the new rate, so the next ramp lasts 441 frames.
  smoother.reset(44100);
  EXPECT_EQ(smoother.current, 1.0f);
  EXPECT_FALSE(smoother.is_ramping());
  smoother.set_target(0.0f);
  EXPECT_EQ(smoother.steps_left, 441);
}

} // namespace
} // namespace movena::dsp
