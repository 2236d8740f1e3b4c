#pragma once

#include <algorithm>
#include <cstdint>

namespace movena::dsp {

/// Samples in an audio or CV buffer prepared for blocks of at most `max_block_length` frames.
constexpr std::uint32_t port_buffer_length(std::uint32_t max_block_length) noexcept {
  return std::max<std::uint32_t>(1, max_block_length);
}

/// Slots of an audio or CV ring buffer: eight maximum blocks.
constexpr std::uint64_t sample_ring_buffer_capacity(std::uint32_t max_block_length) noexcept {
  return std::uint64_t{port_buffer_length(max_block_length)} * 8 + 1;
}

/// Slots of a MIDI ring buffer (it holds 24 events), whatever the block length.
inline constexpr std::uint64_t midi_ring_buffer_capacity = 25;

} // namespace movena::dsp
