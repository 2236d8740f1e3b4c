// Scanning for plug-ins inside the workstation's process, on a thread of the manager's own.
#pragma once

#include "plugins/protocol.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QtQml/qqmlregistration.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace movena::plugins {

class PluginScanManager;

namespace scanner_private {

/// Does one scan on the scan thread for its manager.
class Worker : public QObject {
  Q_OBJECT

public:
  explicit Worker(PluginScanManager &manager);

  /// Stops the scan at its next check. Any thread.
  void request_stop() noexcept { cancelled_.store(true, std::memory_order_relaxed); }

public Q_SLOTS:
  /// Scans every format of the manager's format manager, in order. A format or a candidate that
  /// fails is logged at error level and passed over, the candidate blacklisted; nothing leaves
  /// this slot.
  void process();

Q_SIGNALS:
  void finished();

private:
  bool stop_requested() const noexcept { return cancelled_.load(std::memory_order_relaxed); }
  /// False when the scan was cancelled.
  bool scan_format(juce::AudioPluginFormat &format);
  void set_currently_scanning(const QString &identifier);

  PluginScanManager *manager_;
  std::atomic_bool cancelled_{false};
};

} // namespace scanner_private

/// Finds plug-ins under the workstation's search paths with the formats of a JUCE format manager,
/// adds them to a known-plug-in list and blacklists candidates that hold none. Main thread only,
/// except `currentlyScanningPlugin`, which any thread may read.
class PluginScanManager : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")
  Q_PROPERTY(QString currentlyScanningPlugin READ currentlyScanningPlugin NOTIFY
                 currentlyScanningPluginChanged)

public:
  /// The directories to search for a format. Called on the scan thread, once per format and scan.
  using SearchPathsProvider =
      std::function<std::vector<std::filesystem::path>(Protocol::ProtocolType protocol)>;

  /// The list and the formats are shared with the workstation, which must leave the formats
  /// unchanged during a scan.
  PluginScanManager(
      std::shared_ptr<juce::KnownPluginList> known_plugins,
      SearchPathsProvider search_paths_provider,
      std::shared_ptr<juce::AudioPluginFormatManager> format_manager, QObject *parent = nullptr);
  /// Cancels a running scan and waits for its thread, keeping the main thread's Qt and JUCE
  /// events flowing meanwhile; `scanningFinished` is not emitted then.
  ~PluginScanManager() override;

  /// Starts a scan on a new thread. While a scan runs (until `scanningFinished` has been handled),
  /// it only logs a warning. The scan needs the main thread to run Qt's event loop, which delivers
  /// its end, and to dispatch JUCE's messages (`dispatch_pending_main_thread_events`): JUCE's
  /// LADSPA format waits for the message thread to create each plug-in.
  Q_INVOKABLE void beginScan();
  /// Asks the running scan to stop at its next check; nothing without a scan.
  Q_INVOKABLE void requestStop();

  /// The candidate scanned last; empty before the first one.
  QString currentlyScanningPlugin() const;

Q_SIGNALS:
  /// Emitted on the scan thread with the manager's lock held: a receiver connected directly must
  /// not read `currentlyScanningPlugin`.
  void currentlyScanningPluginChanged(QString plugin);
  void scanningFinished();

private Q_SLOTS:
  void scan_finished();

private:
  friend class scanner_private::Worker;

  /// Deletes the thread and worker of the last scan, waiting for the thread to end first.
  void delete_last_scan();

  std::shared_ptr<juce::KnownPluginList> known_plugins_;
  SearchPathsProvider search_paths_provider_;
  std::shared_ptr<juce::AudioPluginFormatManager> format_manager_;
  mutable QMutex mutex_;
  QString currently_scanning_plugin_;
  QPointer<QThread> scan_thread_;
  QPointer<scanner_private::Worker> worker_;
  /// From `beginScan` until `scan_finished` has emitted `scanningFinished`.
  bool scan_running_ = false;
};

} // namespace movena::plugins
