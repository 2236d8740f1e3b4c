#pragma once

#include <cstdint>

namespace movena::dsp {

/// A gain that moves in equal steps from its current value to its target, one step per frame.
struct LinearGainSmoother {
  /// Ramps take floor(sample_rate * 0.01) steps; current snaps to the target, no steps are left.
  /// Below 100 Hz a ramp has no steps and new targets apply at once.
  void reset(std::uint32_t sample_rate) noexcept;

  /// Current and target both become `value`; no steps are left.
  void snap_to(float value) noexcept;

  /// Starts a ramp to `new_target` unless it is approximately the current target.
  void set_target(float new_target) noexcept;

  /// Advances one step; on the last one current becomes the target exactly.
  void step() noexcept;

  /// Advances `count` steps at once.
  void skip(std::uint32_t count) noexcept;

  bool is_ramping() const noexcept { return steps_left > 0; }

  float current{};
  float target{};
  int steps_left{};
  float step_size{};
  int steps_per_ramp{};
};

} // namespace movena::dsp
