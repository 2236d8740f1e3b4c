// The base of plug-ins the workstation implements itself: nothing to load, no editor.
#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "plugins/plugin.h"

namespace movena::plugins {

/// A plug-in without an instance to create: every configuration change reports a successful
/// instantiation at once. Its own processing does nothing; subclasses override what they need.
class InternalPluginBase : public Plugin {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")

public:
  /// Connects configurationChanged and uiVisibleChanged to this class's slots.
  InternalPluginBase(
      dsp::PortRegistry &port_registry, dsp::ParameterRegistry &param_registry,
      utils::Utf8String name, dsp::ParameterRange bypass_range = default_bypass_range());
  ~InternalPluginBase() override;

  /// Empty.
  std::string save_state() const override;
  /// Does nothing.
  void restore_state(std::string_view state) override;

protected:
  /// Does nothing: an unbypassed block leaves the outputs as the processor base left them.
  void plugin_process_impl(dsp::graph::EngineProcessTimeInfo time_info) noexcept override;

private Q_SLOTS:
  /// Logs "configuration changed" at debug level and emits instantiationFinished(true, "").
  void on_configuration_changed(
      movena::plugins::PluginConfiguration *configuration, bool generateNewPluginPortsAndParams);
  /// Does nothing: there is no editor.
  void on_ui_visibility_changed();
};

} // namespace movena::plugins
