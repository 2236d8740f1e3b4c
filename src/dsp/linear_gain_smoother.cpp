/*
 * Moves a gain linearly, one step per frame, over floor(sample_rate * 0.01) frames, which is 480
 * at 48 kHz. set_target fixes the step size once, and step and skip add it. The final step, or a
 * skip past the end, snaps to the target exactly, so rounding never leaves current off the target.
 */
#include "dsp/linear_gain_smoother.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace movena::dsp {

namespace {

// Uses an absolute tolerance for values near zero and a relative one otherwise, so a target that
// barely changes starts no ramp.
bool approximately_equal(float a, float b) noexcept {
  const float difference = std::abs(a - b);
  return difference <= std::numeric_limits<float>::min() ||
         difference <= std::max(std::abs(a), std::abs(b)) * std::numeric_limits<float>::epsilon();
}

} // namespace

void LinearGainSmoother::reset(std::uint32_t sample_rate) noexcept {
  steps_per_ramp = static_cast<int>(std::floor(static_cast<double>(sample_rate) * 0.01));
  snap_to(target);
}

void LinearGainSmoother::snap_to(float value) noexcept {
  current = target = value;
  steps_left = 0;
}

void LinearGainSmoother::set_target(float new_target) noexcept {
  if (approximately_equal(new_target, target))
    return;
  if (steps_per_ramp <= 0) {
    snap_to(new_target);
    return;
  }
  target = new_target;
  steps_left = steps_per_ramp;
  step_size = (target - current) / static_cast<float>(steps_per_ramp);
}

void LinearGainSmoother::step() noexcept {
  if (steps_left <= 1) {
    snap_to(target);
    return;
  }
  current += step_size;
  --steps_left;
}

void LinearGainSmoother::skip(std::uint32_t count) noexcept {
  if (static_cast<std::int64_t>(steps_left) <= static_cast<std::int64_t>(count)) {
    snap_to(target);
    return;
  }
  current += static_cast<float>(count) * step_size;
  steps_left -= static_cast<int>(count);
}

} // namespace movena::dsp
