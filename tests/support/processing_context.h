#pragma once

#include "dsp/graph/engine_process_time_info.h"
#include "dsp/graph/tempo_map.h"
#include "dsp/graph/transport.h"

#include <cstdint>

namespace movena::test {

/// The transport and tempo map a test passes to processing calls, and its blocks.
struct ProcessingContext {
  /// A block of `count` frames from `offset` of the buffers, in a cycle starting at frame 0.
  static dsp::graph::EngineProcessTimeInfo block(std::uint32_t offset, std::uint32_t count) {
    return {
        .global_start_frame = 0,
        .global_start_frame_with_offset = offset,
        .local_offset = offset,
        .frame_count = count};
  }

  dsp::ITransport transport;
  dsp::TempoMap tempo_map;
};

} // namespace movena::test
