/*
 * Gives built-in plug-ins the Plugin behaviour they need without any instance to load. A
 * configuration change is answered at once with a successful instantiationFinished, and the state
 * is empty. Processing and editor visibility do nothing.
 */
#include "plugins/internal_plugin_base.h"

#include "utils/log_at.h"
#include "utils/logging.h"

#include <utility>

namespace movena::plugins {

InternalPluginBase::InternalPluginBase(
    dsp::PortRegistry &port_registry, dsp::ParameterRegistry &param_registry,
    utils::Utf8String name, dsp::ParameterRange bypass_range)
    : Plugin(port_registry, param_registry, std::move(name), bypass_range) {
  // Connected in the constructor, so the very first configuration change is already answered.
  connect(this, &Plugin::configurationChanged, this, &InternalPluginBase::on_configuration_changed);
  connect(this, &Plugin::uiVisibleChanged, this, &InternalPluginBase::on_ui_visibility_changed);
}

InternalPluginBase::~InternalPluginBase() = default;

std::string InternalPluginBase::save_state() const {
  return {};
}

void InternalPluginBase::restore_state(std::string_view) {}

void InternalPluginBase::plugin_process_impl(dsp::graph::EngineProcessTimeInfo) noexcept {}

void InternalPluginBase::on_configuration_changed(PluginConfiguration *, bool) {
  utils::log_at(utils::LogLevel::Debug, "configuration changed");
  Q_EMIT instantiationFinished(true, QString{});
}

void InternalPluginBase::on_ui_visibility_changed() {}

} // namespace movena::plugins
