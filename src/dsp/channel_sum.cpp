#include "dsp/channel_sum.h"

#include <array>
#include <cstring>
#include <type_traits>
#include <utility>

namespace movena::dsp {

namespace {

/// Four samples processed as one; GCC and Clang lower it to the target's SIMD registers.
using Lanes = float __attribute__((vector_size(16)));
constexpr int lane_count = sizeof(Lanes) / sizeof(float);

template <typename T>
T load(const float *samples) noexcept {
  if constexpr (std::is_same_v<T, float>) {
    return *samples;
  } else {
    T lanes;
    std::memcpy(&lanes, samples, sizeof lanes);
    return lanes;
  }
}

template <typename T>
void store(float *samples, T value) noexcept {
  std::memcpy(samples, &value, sizeof value);
}

template <typename T, bool Unity>
T term(const float *samples, float gain, int i) noexcept {
  if constexpr (Unity)
    return load<T>(samples + i);
  else
    return load<T>(samples + i) * gain;
}

using Start = SumStart;

/// The mixed value at sample i: the first source on what the destination holds, then each later
/// one, added in order.
template <typename T, bool Unity, Start From, std::size_t... Later>
T mixed_at(
    const float *destination, const float *const *sources, const float *gains, int i,
    std::index_sequence<Later...>) noexcept {
  T sum = term<T, Unity>(sources[0], gains[0], i);
  // 0 + x is not x when x is -0: what a pass adding to the zeros would give.
  if constexpr (From == Start::Zeros)
    sum = T{} + sum;
  else if constexpr (From == Start::Samples)
    sum = load<T>(destination + i) + sum;
  ((sum = sum + term<T, Unity>(sources[Later + 1], gains[Later + 1], i)), ...);
  return sum;
}

using Pass = SumPass;

template <std::size_t SourceCount, bool Unity, Start From>
void sum_pass(
    float *destination, const float *const *__restrict sources, const float *__restrict gains,
    int count) noexcept {
  // With the arrays restrict, the stores into the destination cannot change them: their entries
  // are read once, into registers. (Copying them could read one 16-byte block from two 8-byte
  // stores just made, which the processor cannot forward.)
  constexpr auto later = std::make_index_sequence<SourceCount - 1>{};
  const auto lanes_at = [&](int i) {
    return mixed_at<Lanes, Unity, From>(destination, sources, gains, i, later);
  };
  int i = 0;
  // Two vectors a step halve the loop's own work.
  for (; i + 2 * lane_count <= count; i += 2 * lane_count) {
    const Lanes low = lanes_at(i);
    const Lanes high = lanes_at(i + lane_count);
    store(destination + i, low);
    store(destination + i + lane_count, high);
  }
  for (; i + lane_count <= count; i += lane_count)
    store(destination + i, lanes_at(i));
  for (; i < count; ++i)
    destination[i] = mixed_at<float, Unity, From>(destination, sources, gains, i, later);
}

template <bool Unity, Start From, std::size_t... Index>
constexpr std::array<Pass, sizeof...(Index)> make_passes(std::index_sequence<Index...>) {
  return {&sum_pass<Index + 1, Unity, From>...};
}

/// The pass for each kind of gain, start and number of sources (1 to max_summed_sources).
template <bool Unity>
constexpr std::array<std::array<Pass, max_summed_sources>, 3> passes{
    make_passes<Unity, Start::Samples>(std::make_index_sequence<max_summed_sources>{}),
    make_passes<Unity, Start::Zeros>(std::make_index_sequence<max_summed_sources>{}),
    make_passes<Unity, Start::Overwrite>(std::make_index_sequence<max_summed_sources>{})};

} // namespace

SumPass sum_pass_for(std::size_t source_count, bool unity, SumStart start) noexcept {
  const auto from = static_cast<std::size_t>(start);
  const std::size_t index = source_count - 1;
  return unity ? passes<true>[from][index] : passes<false>[from][index];
}

} // namespace movena::dsp
