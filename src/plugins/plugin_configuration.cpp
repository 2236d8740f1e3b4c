/*
 * Holds one PluginDescriptor by unique ownership, so replacing the descriptor or destroying the
 * configuration deletes the one it held.
 */
#include "plugins/plugin_configuration.h"

#include <utility>

namespace movena::plugins {

PluginConfiguration::PluginConfiguration() = default;

PluginConfiguration::~PluginConfiguration() = default;

void PluginConfiguration::set_descriptor(std::unique_ptr<PluginDescriptor> descriptor) noexcept {
  descriptor_ = std::move(descriptor);
}

} // namespace movena::plugins
