#pragma once

#include "dsp/graph/engine_process_time_info.h"
#include "utils/utf8_string.h"

#include <cstdint>

namespace movena::dsp {
class ITransport;
class TempoMap;
} // namespace movena::dsp

namespace movena::dsp::graph {

class IGraphNode;

/// A node of the processing graph: a processor, one of its ports or one of its parameters.
/// The graph calls prepare_for_processing (main thread), then process_block once per block
/// (audio thread), then release_resources (main thread).
class IProcessable {
public:
  virtual ~IProcessable() = default;

  virtual utils::Utf8String get_node_name() const = 0;

  /// In frames.
  virtual std::uint32_t get_latency() const { return 0; }

  /// `node` holds this processable in the graph, or is null. May be called again without a
  /// release in between; it rebuilds everything.
  virtual void prepare_for_processing(
      [[maybe_unused]] const IGraphNode *node, [[maybe_unused]] std::uint32_t sample_rate,
      [[maybe_unused]] std::uint32_t max_block_length) {}

  virtual void process_block(
      [[maybe_unused]] EngineProcessTimeInfo time_info,
      [[maybe_unused]] const ITransport &transport,
      [[maybe_unused]] const TempoMap &tempo_map) noexcept {}

  virtual void release_resources() {}
};

} // namespace movena::dsp::graph
