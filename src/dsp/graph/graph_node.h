#pragma once

#include <span>

namespace movena::dsp::graph {

class IProcessable;

/// What the libraries read of a node of the workstation's processing graph:
/// the nodes that feed it and the processable each node holds.
class IGraphNode {
public:
  virtual ~IGraphNode() = default;

  virtual std::span<const IGraphNode *const> upstream_nodes() const = 0;
  virtual IProcessable &processable() const = 0;
};

} // namespace movena::dsp::graph
