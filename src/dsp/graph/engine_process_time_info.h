#pragma once

#include <cstddef>
#include <cstdint>

namespace movena::dsp::graph {

/// Time record of one processing block, passed by value to every processing call.
/// The block covers [local_offset, local_offset + frame_count) of every port buffer.
struct EngineProcessTimeInfo {
  /// Global frame position at the start of the processing cycle.
  std::uint64_t global_start_frame{};
  /// global_start_frame + local_offset: the global position of the block's first frame.
  std::uint64_t global_start_frame_with_offset{};
  /// Index of the block's first frame within the cycle's buffers.
  std::uint32_t local_offset{};
  /// Number of frames in the block.
  std::uint32_t frame_count{};
};

static_assert(sizeof(EngineProcessTimeInfo) == 24);
static_assert(offsetof(EngineProcessTimeInfo, global_start_frame_with_offset) == 8);
static_assert(offsetof(EngineProcessTimeInfo, local_offset) == 16);
static_assert(offsetof(EngineProcessTimeInfo, frame_count) == 20);

} // namespace movena::dsp::graph
