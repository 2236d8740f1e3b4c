#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace movena::dsp {

/// The source channels waiting to be added into one destination channel, summed in a single
/// pass over the block.
///
/// The sum keeps the order and rounding of adding each source with its own pass:
/// `d = ((d + s0 * g0) + s1 * g1) + ...`. A gain of exactly 1 multiplies nothing. The sources
/// of one pass share one kind of gain (all 1 or all other): `accepts` says when a source must
/// wait for the next pass.
class ChannelSum {
public:
  static constexpr std::size_t MAX_SOURCES = 8;

  /// What the first source of a pass meets in the destination.
  enum class Start : std::uint8_t {
    /// The channel's samples, read and added to.
    Samples,
    /// Zeros, known without reading them: the sum starts from 0.
    Zeros,
    /// Nothing: the first source is written as it is.
    Overwrite,
  };

  bool empty() const noexcept { return size_ == 0; }

  /// Whether `add(gain)` can join the sources already waiting.
  bool accepts(float gain) const noexcept {
    return empty() || (size_ < MAX_SOURCES && is_unity(gain) == unity_);
  }

  /// Tells an empty sum that its channel holds only zeros until the next `apply`.
  void expect_zeros() noexcept { start_ = Start::Zeros; }

  /// Queues `samples * gain`; with `overwrite` the first source of a pass replaces the
  /// destination. Requires `accepts(gain)`.
  void add(const float *samples, float gain, bool overwrite) noexcept {
    if (empty()) {
      unity_ = is_unity(gain);
      if (overwrite)
        start_ = Start::Overwrite;
    }
    sources_[size_] = samples;
    gains_[size_] = gain;
    ++size_;
  }

  /// Writes the sum into `destination[0, count)` and empties the queue.
  void apply(float *destination, int count) noexcept;

  /// Empties the queue without touching any destination.
  void discard() noexcept {
    size_ = 0;
    start_ = Start::Samples;
  }

private:
  static bool is_unity(float gain) noexcept { return gain == 1.0f; }

  std::array<const float *, MAX_SOURCES> sources_{};
  std::array<float, MAX_SOURCES> gains_{};
  std::uint8_t size_{0};
  bool unity_{true};
  Start start_{Start::Samples};
};

} // namespace movena::dsp
