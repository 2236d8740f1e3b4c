#pragma once

#include "dsp/graph/graph_node.h"
#include "dsp/graph/processable.h"

#include <vector>

namespace movena::test {

/// A graph node holding one processable, fed by the nodes added with add_upstream.
class FakeGraphNode : public dsp::graph::IGraphNode {
public:
  explicit FakeGraphNode(dsp::graph::IProcessable &processable) : processable_(processable) {}

  void add_upstream(const FakeGraphNode &node) { upstream_.push_back(&node); }

  std::span<const IGraphNode *const> upstream_nodes() const override { return upstream_; }
  dsp::graph::IProcessable &processable() const override { return processable_; }

private:
  dsp::graph::IProcessable &processable_;
  std::vector<const IGraphNode *> upstream_;
};

} // namespace movena::test
