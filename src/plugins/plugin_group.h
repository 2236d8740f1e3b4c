// A named group of plug-ins (devices) as a list model.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace movena::plugins {

/// A named group of devices. It lists no rows yet.
class PluginGroup : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)

public:
  enum class ProcessingTypeHint : std::uint8_t { Serial, Parallel, Custom };
  Q_ENUM(ProcessingTypeHint)

  enum class DeviceGroupType : std::uint8_t { Audio, MIDI, Instrument, CV };
  Q_ENUM(DeviceGroupType)

  enum DeviceGroupListModelRoles { DeviceGroupPtrRole = Qt::UserRole + 1 };
  Q_ENUM(DeviceGroupListModelRoles)

  explicit PluginGroup(QObject *parent = nullptr);
  ~PluginGroup() override;

  QString name() const { return name_; }
  /// Emits nameChanged unless `name` equals the current name.
  void setName(const QString &name);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
  void nameChanged(const QString &name);

private:
  QString name_;
};

} // namespace movena::plugins
