/*
 * Lists one plug-in's parameters for QML. setPlugin resets the model and takes a snapshot of rows
 * through rows_of, then watches the plug-in's destroyed signal so the listing is cleared when the
 * plug-in goes away. Rows are held as QPointers, so data() yields nothing for a parameter deleted
 * after the snapshot. plugin_ is set only once the rows have been resolved.
 */
#include "plugins/plugin_parameter_list_model.h"

#include "utils/log_at.h"
#include "utils/logging.h"

#include <QScopeGuard>

#include <exception>

namespace movena::plugins {

PluginParameterListModel::PluginParameterListModel(QObject *parent) : QAbstractListModel(parent) {}

PluginParameterListModel::~PluginParameterListModel() = default;

void PluginParameterListModel::setPlugin(Plugin *plugin) {
  // Setting the same plug-in again causes no reset and no signal.
  if (plugin == plugin_)
    return;
  // The old plug-in's destroyed signal is detached first; otherwise its later destruction would
  // clear the listing of the new plug-in.
  if (plugin_destroyed_connection_)
    disconnect(plugin_destroyed_connection_);
  beginResetModel();
  // The guard pairs beginResetModel with endResetModel and pluginChanged on every exit: a null
  // plug-in, a resolution failure, or success.
  const auto end_reset = qScopeGuard([this] {
    endResetModel();
    Q_EMIT pluginChanged();
  });
  parameters_.clear();
  // Everything is cleared before resolving, so a throw from rows_of leaves an empty model with no
  // plug-in.
  plugin_ = nullptr;
  if (plugin == nullptr)
    return;
  try {
    parameters_ = rows_of(*plugin);
  } catch (const std::exception &e) {
    utils::log_at(
        utils::LogLevel::Error, "Cannot list the parameters of plugin '{}': {}",
        plugin->get_node_name().view(), e.what());
    return;
  }
  plugin_ = plugin;
  plugin_destroyed_connection_ = connect(
      plugin, &QObject::destroyed, this, &PluginParameterListModel::reset_on_plugin_destroyed);
}

std::vector<QPointer<dsp::ProcessorParameter>>
PluginParameterListModel::rows_of(const Plugin &plugin) {
  // Bypass and gain are excluded by address, not by name.
  const auto *bypass = &plugin.bypass_parameter();
  const auto *gain = &plugin.gain_parameter();
  std::vector<QPointer<dsp::ProcessorParameter>> rows;
  // The parameter count is an upper bound on the rows, since some are filtered out.
  rows.reserve(plugin.params().size());
  for (const auto &reference : plugin.params()) {
    // References that do not resolve to a ProcessorParameter come back null and are skipped.
    auto *parameter = reference.get_object_as<dsp::ProcessorParameter>();
    if (parameter != nullptr && parameter != bypass && parameter != gain && !parameter->hidden())
      rows.emplace_back(parameter);
  }
  return rows;
}

void PluginParameterListModel::reset_on_plugin_destroyed() {
  beginResetModel();
  plugin_ = nullptr;
  parameters_.clear();
  // The sender is gone, so the connection is already dead. Clearing it keeps a later setPlugin
  // from disconnecting a stale handle.
  plugin_destroyed_connection_ = {};
  endResetModel();
  Q_EMIT pluginChanged();
}

int PluginParameterListModel::rowCount(const QModelIndex &parent) const {
  // The list is flat: a valid parent has no children.
  return parent.isValid() ? 0 : static_cast<int>(parameters_.size());
}

QVariant PluginParameterListModel::data(const QModelIndex &index, int role) const {
  if (!index.isValid() || index.row() < 0 ||
      static_cast<std::size_t>(index.row()) >= parameters_.size())
    return {};
  auto *parameter = parameters_[static_cast<std::size_t>(index.row())].data();
  // The QPointer becomes null once the registry deletes the parameter.
  if (parameter == nullptr)
    return {};
  switch (role) {
  case ParamRole:
    return QVariant::fromValue(parameter);
  case ParamTypeRole:
    return static_cast<int>(parameter->range().type_);
  default:
    return {};
  }
}

QHash<int, QByteArray> PluginParameterListModel::roleNames() const {
  static const QHash<int, QByteArray> names{
      {ParamRole, QByteArrayLiteral("parameter")},
      {ParamTypeRole, QByteArrayLiteral("paramType")},
  };
  return names;
}

} // namespace movena::plugins
