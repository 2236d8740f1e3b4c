// The ports of one kind among a processor's port references, in their order.
#pragma once

#include "dsp/port_registry.h"

#include <variant>
#include <vector>

namespace movena::plugins::testing {

template <typename PortT>
std::vector<PortT *> ports_of(const std::vector<dsp::PortRegistry::ReferenceType> &references) {
  std::vector<PortT *> ports;
  for (const auto &reference : references) {
    const auto port = reference.get_object();
    if (auto *const *typed = std::get_if<PortT *>(&port)) {
      ports.push_back(*typed);
    }
  }
  return ports;
}

} // namespace movena::plugins::testing
