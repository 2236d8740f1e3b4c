/*
 * Holds a name that QML can edit and that notifies on change. The list side reports no rows and
 * empty data, while roleNames already maps DeviceGroupPtrRole to "device".
 */
#include "plugins/plugin_group.h"

namespace movena::plugins {

PluginGroup::PluginGroup(QObject *parent) : QAbstractListModel(parent) {}

PluginGroup::~PluginGroup() = default;

void PluginGroup::setName(const QString &name) {
  if (name == name_)
    return;
  name_ = name;
  Q_EMIT nameChanged(name_);
}

int PluginGroup::rowCount(const QModelIndex &) const {
  return 0;
}

QVariant PluginGroup::data(const QModelIndex &, int) const {
  return {};
}

QHash<int, QByteArray> PluginGroup::roleNames() const {
  static const QHash<int, QByteArray> names{{DeviceGroupPtrRole, QByteArrayLiteral("device")}};
  return names;
}

} // namespace movena::plugins
