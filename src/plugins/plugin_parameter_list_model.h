// The parameters of one plug-in as a list model, for generic parameter views.
#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "dsp/processor_parameter.h"
#include "plugins/plugin.h"

#include <vector>

namespace movena::plugins {

/// One row per parameter of the listed plug-in, in its parameter order, leaving out its bypass and
/// gain parameters and hidden ones. The rows are taken when the plug-in is set.
class PluginParameterListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(movena::plugins::Plugin *plugin READ plugin WRITE setPlugin NOTIFY pluginChanged)

public:
  enum Roles {
    ParamRole = Qt::UserRole + 1,
    ParamTypeRole,
  };
  Q_ENUM(Roles)

  explicit PluginParameterListModel(QObject *parent = nullptr);
  ~PluginParameterListModel() override;

  /// Null when none is listed or it has been destroyed.
  Plugin *plugin() const noexcept { return plugin_; }
  /// Lists `plugin`'s parameters (null lists none). Never throws: when a parameter cannot be
  /// resolved, the failure is logged and the model lists no plug-in.
  void setPlugin(Plugin *plugin);

  int rowCount(const QModelIndex &parent = QModelIndex()) const override;
  /// The row's parameter, or its range type as an int; empty for any other row or role, and for
  /// a parameter that no longer exists.
  QVariant data(const QModelIndex &index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
  void pluginChanged();

private Q_SLOTS:
  void reset_on_plugin_destroyed();

private:
  /// The rows of `plugin`; throws what resolving its parameters throws.
  static std::vector<QPointer<dsp::ProcessorParameter>> rows_of(const Plugin &plugin);

  QPointer<Plugin> plugin_;
  QMetaObject::Connection plugin_destroyed_connection_;
  /// Guarded: the registry, not the plug-in, owns the parameters.
  std::vector<QPointer<dsp::ProcessorParameter>> parameters_;
};

} // namespace movena::plugins
