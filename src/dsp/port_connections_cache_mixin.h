#pragma once

#include "dsp/graph/graph_node.h"
#include "dsp/graph/processable.h"
#include "dsp/port_connection.h"

#include <memory>
#include <utility>
#include <vector>

namespace movena::dsp {

/// The upstream ports of a port `PortT`, each with a private connection of default settings.
/// Built from the graph, so user connection settings never reach processing.
template <typename PortT>
class PortConnectionsCacheMixin {
public:
  using CacheEntry = std::pair<PortT *, std::unique_ptr<PortConnection>>;

  virtual ~PortConnectionsCacheMixin() = default;

  const std::vector<CacheEntry> &port_connections_cache() const noexcept {
    return port_connections_cache_;
  }

protected:
  /// Rebuilds the cache from the ports of class PortT among the node's upstream nodes;
  /// with a null node the cache stays as it is.
  void rebuild_port_connections_cache(const graph::IGraphNode *node, const PortT &self) {
    if (node == nullptr)
      return;
    port_connections_cache_.clear();
    for (const graph::IGraphNode *upstream : node->upstream_nodes()) {
      if (auto *source = dynamic_cast<PortT *>(&upstream->processable())) {
        port_connections_cache_.emplace_back(
            source, PortConnection::make_private_copy(source->get_uuid(), self.get_uuid()));
      }
    }
  }

private:
  std::vector<CacheEntry> port_connections_cache_;
};

} // namespace movena::dsp
