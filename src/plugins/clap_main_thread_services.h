// What a CLAP plug-in asks its host to run on the main thread: its callback requests, timers and
// watched file descriptors; and the reports and log messages of the audio thread. Requests may come
// from any thread, the audio thread included.
#pragma once

#include "plugins/clap_abi/clap.h"

#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <atomic>
#include <cstddef>
#include <map>
#include <memory>

namespace movena::plugins {

/// Where the services deliver, always on the main thread.
class ClapMainThreadListener {
public:
  virtual ~ClapMainThreadListener() = default;
  /// Once per burst of request_callback calls.
  virtual void on_callback_requested() = 0;
  /// Once per burst of request_flush calls.
  virtual void on_flush_requested() = 0;
  /// Once per burst of report_process_error calls.
  virtual void on_process_error_reported() = 0;
  /// Once per burst of report_start_failure calls.
  virtual void on_start_failure_reported() = 0;
  /// Once per burst of request_log_delivery calls.
  virtual void on_log_delivery_requested() = 0;
  virtual void on_timer(clap_id timer_id) = 0;
  virtual void on_fd(int fd, clap_posix_fd_flags_t flags) = 0;
};

class ClapMainThreadServices {
public:
  /// Construct on the main thread, with a Qt application running there.
  explicit ClapMainThreadServices(ClapMainThreadListener &listener);
  ~ClapMainThreadServices();
  ClapMainThreadServices(const ClapMainThreadServices &) = delete;
  ClapMainThreadServices &operator=(const ClapMainThreadServices &) = delete;

  /// Any thread; takes no lock and allocates nothing.
  void request_callback() noexcept;
  /// Any thread; takes no lock and allocates nothing.
  void request_flush() noexcept;
  /// Any thread; takes no lock and allocates nothing.
  void report_process_error() noexcept;
  /// Any thread; takes no lock and allocates nothing.
  void report_start_failure() noexcept;
  /// Any thread; takes no lock and allocates nothing.
  void request_log_delivery() noexcept;

  /// Main thread. False for a period of 0 or when the listener is stopped.
  bool register_timer(uint32_t period_ms, clap_id &timer_id);
  bool unregister_timer(clap_id timer_id);

  /// Main thread. False for a negative or already registered fd, or no flag.
  bool register_fd(int fd, clap_posix_fd_flags_t flags);
  bool modify_fd(int fd, clap_posix_fd_flags_t flags);
  bool unregister_fd(int fd);

  /// Drops every timer, fd and pending request; nothing is delivered until resumed.
  void stop();
  /// Lets requests, timers and fds be made again after stop().
  void resume() noexcept { stopped_ = false; }

private:
  // Timers and notifiers may be dropped from inside their own signal: they are stopped at once and
  // deleted later.
  struct DisableAndDeleteLater {
    void operator()(QTimer *timer) const;
    void operator()(QSocketNotifier *notifier) const;
  };
  using TimerPtr = std::unique_ptr<QTimer, DisableAndDeleteLater>;
  using NotifierPtr = std::unique_ptr<QSocketNotifier, DisableAndDeleteLater>;
  struct WatchedFd {
    std::array<NotifierPtr, 3> notifiers; // read, write, error
  };

  // The requests, in the order a wake-up delivers them.
  enum Request : std::size_t {
    log_delivery,
    start_failure,
    process_error,
    flush,
    callback,
    request_count
  };

  void raise(Request request) noexcept;
  void wake() noexcept;
  void on_wakeup();
  WatchedFd watch(int fd, clap_posix_fd_flags_t flags);

  ClapMainThreadListener &listener_;
  int wakeup_fd_ = -1;
  std::unique_ptr<QSocketNotifier> wakeup_notifier_;
  std::array<std::atomic<bool>, request_count> requested_{};
  bool stopped_ = false;
  clap_id next_timer_id_ = 0;
  std::map<clap_id, TimerPtr> timers_;
  std::map<int, WatchedFd> fds_;
};

} // namespace movena::plugins
