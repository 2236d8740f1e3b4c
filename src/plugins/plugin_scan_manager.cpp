/*
 * Scans the plug-in formats with a Worker running on a QThread of its own. beginScan creates the
 * thread and worker. process walks the formats, and scan_format walks each format's candidate
 * files, adding what it finds to the known-plug-in list and blacklisting candidates that yield no
 * types. The identifier being scanned is shared with the owning thread under mutex_. The worker's
 * finished signal quits the thread directly, and also runs scan_finished on the manager's thread
 * through a blocking queued call, so the worker waits until it returns. The destructor asks the
 * worker to stop, then waits for the thread while still serving the events it may block on.
 */
#include "plugins/plugin_scan_manager.h"

#include "utils/log_at.h"
#include "utils/logging.h"
#include "utils/qstring_formatter.h"
#include "plugins/main_thread_events.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMutexLocker>

#include <chrono>
#include <exception>
#include <source_location>
#include <stdexcept>
#include <string>

namespace movena::plugins {

namespace {

using utils::LogLevel;

// This is the length of each wait in the destructor's loop; between waits, pending events are
// handled.
constexpr auto thread_wait_slice = std::chrono::milliseconds{10};

// Each directory's native string becomes a juce::File. Order is kept, but JUCE's add may drop
// duplicates.
juce::FileSearchPath to_search_path(const std::vector<std::filesystem::path> &directories) {
  juce::FileSearchPath search_path;
  for (const auto &directory : directories)
    search_path.add(juce::File{juce::String{directory.native()}});
  return search_path;
}

/// Runs `work` and tells whether it returned; what it throws is logged at error level as
/// "<what> failed", at the caller's line.
template <typename Work>
bool logging_failure(
    const std::string &what, Work &&work,
    std::source_location caller = std::source_location::current()) {
  try {
    work();
    return true;
  } catch (const std::exception &e) {
    // The caller's source location is passed on, so the log points at the call site rather than
    // this helper.
    utils::log_formatted(caller, LogLevel::Error, "{} failed: {}", what, e.what());
  } catch (...) {
    // Exceptions not derived from std::exception have no message to report, so only the label is
    // logged.
    utils::log_formatted(caller, LogLevel::Error, "{} failed", what);
  }
  return false;
}

} // namespace

namespace scanner_private {

Worker::Worker(PluginScanManager &manager) : manager_(&manager) {}

// A stop is checked before each format. A format that throws is logged and leaves cancelled false,
// so the next format is still scanned. Only a stop reported by scan_format ends the loop early.
// finished is emitted on every path.
void Worker::process() {
  utils::log_at(LogLevel::Info, "Scanning for plugins...");
  const auto formats = manager_->format_manager_->getFormats();
  for (auto *format : formats) {
    if (stop_requested()) {
      utils::log_at(LogLevel::Debug, "Scanning cancelled");
      break;
    }
    utils::log_at(
        LogLevel::Debug, "Scanning plugins for format {}", format->getName().toStdString());
    bool cancelled = false;
    logging_failure("Scanning plugins for format " + format->getName().toStdString(), [&] {
      cancelled = !scan_format(*format);
    });
    if (cancelled)
      break;
  }
  utils::log_at(LogLevel::Debug, "Scanning in thread finished");
  Q_EMIT finished();
}

bool Worker::scan_format(juce::AudioPluginFormat &format) {
  const auto format_name = format.getName().toStdString();
  // An unknown JUCE format name throws. process catches it, logs it, and moves on to the next
  // format.
  const auto protocol = protocol_format_names.protocol(format_name);
  if (!protocol)
    throw std::runtime_error("Unknown protocol type: " + format_name);
  const auto search_path = to_search_path(manager_->search_paths_provider_(*protocol));
  // The two true arguments ask JUCE to search directories recursively and to include plug-ins that
  // need asynchronous instantiation.
  const auto identifiers = format.searchPathsForPlugins(search_path, true, true);
  for (const auto &identifier : identifiers) {
    if (stop_requested()) {
      utils::log_at(LogLevel::Debug, "Scanning cancelled");
      break;
    }
    set_currently_scanning(QString::fromUtf8(identifier.toRawUTF8()));
    juce::OwnedArray<juce::PluginDescription> types;
    // A candidate that throws counts as one without plug-ins; the scan goes on.
    const bool scanned = logging_failure("Scanning plugin " + identifier.toStdString(), [&] {
      // The true argument tells JUCE not to rescan a file already in the list. Only newly added
      // types are logged as found.
      if (manager_->known_plugins_->scanAndAddFile(identifier, true, types, format)) {
        utils::log_at(
            LogLevel::Info, "Found new plugins for identifier '{}' (total types {})",
            identifier.toStdString(), types.size());
      }
    });
    // Partial results from a throwing candidate are discarded, so that candidate is blacklisted
    // below.
    if (!scanned)
      types.clear();
    // For example, a candidate that yields 0 types, or that throws, goes on the blacklist.
    if (types.isEmpty()) {
      utils::log_at(LogLevel::Warn, "Blacklisting plugin: {}", identifier.toStdString());
      manager_->known_plugins_->addToBlacklist(identifier);
    }
  }
  // A stop seen here returns false, so process does not start the next format.
  if (stop_requested()) {
    utils::log_at(LogLevel::Debug, "Scanning cancelled");
    return false;
  }
  return true;
}

void Worker::set_currently_scanning(const QString &identifier) {
  // The owning thread reads the identifier through currentlyScanningPlugin, so both sides use
  // mutex_. Repeating the same identifier emits nothing.
  const QMutexLocker lock(&manager_->mutex_);
  if (manager_->currently_scanning_plugin_ == identifier)
    return;
  manager_->currently_scanning_plugin_ = identifier;
  Q_EMIT manager_->currentlyScanningPluginChanged(identifier);
}

} // namespace scanner_private

PluginScanManager::PluginScanManager(
    std::shared_ptr<juce::KnownPluginList> known_plugins, SearchPathsProvider search_paths_provider,
    std::shared_ptr<juce::AudioPluginFormatManager> format_manager, QObject *parent)
    : QObject(parent),
      known_plugins_(std::move(known_plugins)),
      search_paths_provider_(std::move(search_paths_provider)),
      format_manager_(std::move(format_manager)) {}

// Without a started scan there is no thread and nothing to stop.
PluginScanManager::~PluginScanManager() {
  if (scan_thread_ == nullptr)
    return;
  if (worker_ != nullptr) {
    // Cutting the worker's connections keeps finished from starting a blocking call into this
    // object while it is being destroyed.
    QObject::disconnect(worker_, nullptr, nullptr, nullptr);
    QObject::disconnect(this, nullptr, worker_, nullptr);
  }
  QObject::disconnect(this, nullptr, scan_thread_, nullptr);
  // The stop is cooperative: the worker sees it only between formats and between candidates.
  if (worker_ != nullptr)
    worker_->request_stop();
  scan_thread_->quit();
  // The worker may be blocked delivering `finished` to this thread, or waiting for this thread to
  // dispatch a JUCE message inside a format: drop the one, keep serving the other.
  while (!scan_thread_->wait(QDeadlineTimer{thread_wait_slice})) {
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    dispatch_pending_main_thread_events();
  }
  QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
  // The worker lives in the scan thread, so it is deleted only once that thread has ended.
  delete worker_.data();
  delete scan_thread_.data();
}

void PluginScanManager::beginScan() {
  // scan_running_ stays true until scan_finished has emitted scanningFinished, so this also turns
  // away a call made from a receiver of that signal.
  if (scan_running_) {
    utils::log_at(LogLevel::Warn, "A plugin scan is already running: not starting another");
    return;
  }
  // The previous worker and thread are destroyed first; both pointers are null on the first scan.
  delete_last_scan();
  scan_running_ = true;
  scan_thread_ = new QThread;
  worker_ = new scanner_private::Worker(*this);
  worker_->moveToThread(scan_thread_);
  connect(scan_thread_, &QThread::started, worker_, &scanner_private::Worker::process);
  // A direct connection quits the thread from within the worker thread as soon as finished is
  // emitted.
  connect(
      worker_, &scanner_private::Worker::finished, scan_thread_, &QThread::quit,
      Qt::DirectConnection);
  // A blocking queued connection deadlocks if the manager lives in the scan thread; here it lives
  // in the thread that created it.
  connect(
      worker_, &scanner_private::Worker::finished, this, &PluginScanManager::scan_finished,
      Qt::BlockingQueuedConnection);
  scan_thread_->start();
}

void PluginScanManager::requestStop() {
  // Without a worker, no scan was ever begun and there is nothing to stop.
  if (worker_ != nullptr)
    worker_->request_stop();
}

QString PluginScanManager::currentlyScanningPlugin() const {
  const QMutexLocker lock(&mutex_);
  return currently_scanning_plugin_;
}

void PluginScanManager::scan_finished() {
  // The whole list as text is worth making only for a logger.
  if (auto xml = utils::has_global_logger() ? known_plugins_->createXml() : nullptr) {
    utils::log_at(LogLevel::Debug, "Plugins:\n{}", xml->toString().toStdString());
  }
  // A `beginScan` from a receiver still counts as one during the scan: its thread is waiting here.
  Q_EMIT scanningFinished();
  // The flag is cleared only after receivers have run, while the worker thread is still blocked.
  scan_running_ = false;
}

void PluginScanManager::delete_last_scan() {
  // The previous thread has ended or is ending after quit, so this wait returns once it is done.
  // Deleting a null QPointer target is a no-op.
  if (scan_thread_ != nullptr)
    scan_thread_->wait();
  delete worker_.data();
  delete scan_thread_.data();
}

} // namespace movena::plugins
