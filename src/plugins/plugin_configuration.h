// The descriptor that a plug-in object is asked to instantiate.
#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "plugins/plugin_descriptor.h"

#include <cstdint>
#include <memory>

namespace movena::plugins {

/// Owns the descriptor of the plug-in to instantiate.
class PluginConfiguration : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")
  Q_PROPERTY(movena::plugins::PluginDescriptor *descriptor READ descriptor CONSTANT)

public:
  /// No descriptor.
  PluginConfiguration();
  /// Deletes the descriptor.
  ~PluginConfiguration() override;

  /// The owned descriptor; null when none was given.
  PluginDescriptor *descriptor() const noexcept { return descriptor_.get(); }
  /// Takes ownership of `descriptor`, deleting the previous one.
  void set_descriptor(std::unique_ptr<PluginDescriptor> descriptor) noexcept;

  /// Kept for the workstation; nothing here reads them.
  std::uint16_t bridge_mode_ = 0;
  std::uint8_t force_generic_ui_ = 0;

private:
  std::unique_ptr<PluginDescriptor> descriptor_;
};

} // namespace movena::plugins
