#pragma once

#include <cstddef>
#include <cstdint>

namespace movena::dsp {

/// The most sources one `sum_into_channel` pass adds.
inline constexpr std::size_t max_summed_sources = 8;

/// What the first source of a pass meets in the destination.
enum class SumStart : std::uint8_t {
  /// The channel's samples, read and added to.
  Samples,
  /// Zeros, known without reading them: the sum starts from 0.
  Zeros,
  /// Nothing: the first source is written as it is.
  Overwrite,
};

/// Whether the gain is exactly 1: such gains multiply nothing, and one pass never mixes them with
/// other gains.
inline bool is_unity_gain(float gain) noexcept {
  return gain == 1.0f;
}

/// Writes `d = ((d + s0 * g0) + s1 * g1) + ...` into `destination[0, count)` in one pass over the
/// block, with the order and rounding of adding each source with its own pass.
using SumPass = void (*)(
    float *destination, const float *const *sources, const float *gains, int count) noexcept;

/// The pass for 1 to `max_summed_sources` sources; with `unity` every gain is 1 and none is
/// multiplied.
SumPass sum_pass_for(std::size_t source_count, bool unity, SumStart start) noexcept;

} // namespace movena::dsp
