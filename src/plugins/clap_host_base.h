// The host side that a CLAP plug-in sees: the clap_host structure handed to its factory, the host
// extensions it offers, and the host services that the call checks rely on.
#pragma once

#include "plugins/clap_abi/clap.h"
#include "plugins/clap_log_ring.h"
#include "plugins/clap_main_thread_services.h"

#include <atomic>
#include <memory>
#include <string_view>

namespace movena::plugins {

class ClapHostBase : public ClapMainThreadListener {
public:
  ClapHostBase();
  ~ClapHostBase() override;
  ClapHostBase(const ClapHostBase &) = delete;
  ClapHostBase &operator=(const ClapHostBase &) = delete;

  /// The structure to hand to a plug-in factory; its host_data points at this object.
  const clap_host *clap_host_struct() const noexcept { return &host_; }

  /// Whether the calling thread set its main-thread flag.
  virtual bool is_main_thread() const;
  /// Whether the calling thread set its audio-thread flag.
  virtual bool is_audio_thread() const;

  /// The plug-in asks for its parameters to be read again (main thread).
  virtual void on_params_rescan(clap_param_rescan_flags flags);
  /// The plug-in asks for its editor to be resized (main thread); false refuses.
  virtual bool on_gui_resize_requested(uint32_t width, uint32_t height);
  /// The plug-in's floating editor was closed (main thread).
  virtual void on_gui_closed(bool was_destroyed);

  /// Whether write_host_log reaches a log: true while a global logger is installed.
  virtual bool has_host_log() const;
  /// Writes one message of the given CLAP severity to the global logger.
  virtual void write_host_log(clap_log_severity severity, std::string_view text) const;
  /// What the plug-in logs: written at once, except on an audio thread, where the message is cut
  /// to ClapLogRing::text_capacity and waits for the main thread (dropped, and counted, while
  /// ClapLogRing::slot_count messages wait). Takes no lock and allocates nothing there.
  void log_from_plugin(clap_log_severity severity, std::string_view text) noexcept;

  /// Whether the plug-in asked to be restarted since the last clear.
  bool restart_requested() const noexcept { return restart_requested_.load(); }
  void clear_restart_request() noexcept { restart_requested_.store(false); }

  /// The host behind a clap_host structure made by this class.
  static ClapHostBase &from(const clap_host *host) noexcept {
    return *static_cast<ClapHostBase *>(host->host_data);
  }

  // What the host extensions reach; public for the extension tables.
  void request_restart() noexcept { restart_requested_.store(true); }
  void request_callback() noexcept;
  void request_flush() noexcept;
  /// Audio thread: the plug-in failed a block; reported on the main thread.
  void report_process_error() noexcept;
  /// Audio thread: the plug-in failed to start processing; reported on the main thread.
  void report_start_failure() noexcept;
  bool register_timer(uint32_t period_ms, clap_id &timer_id);
  bool unregister_timer(clap_id timer_id);
  bool register_fd(int fd, clap_posix_fd_flags_t flags);
  bool modify_fd(int fd, clap_posix_fd_flags_t flags);
  bool unregister_fd(int fd);

  // Deliveries on the main thread; nothing happens unless overridden.
  void on_callback_requested() override {}
  void on_flush_requested() override {}
  void on_process_error_reported() override {}
  void on_start_failure_reported() override {}
  /// Writes the messages that wait, then how many were dropped.
  void on_log_delivery_requested() final;
  void on_timer(clap_id) override {}
  void on_fd(int, clap_posix_fd_flags_t) override {}

protected:
  /// Starts the main-thread services (once, on the main thread with a Qt application) or lets
  /// them run again after stop_main_thread_services().
  void start_main_thread_services();
  /// Writes the messages that wait, then drops the plug-in's timers, fds and pending requests;
  /// nothing more is delivered.
  void stop_main_thread_services();

private:
  clap_host host_;
  std::atomic<bool> restart_requested_{false};
  ClapLogRing audio_thread_log_;
  // Made before a plug-in exists and kept while this host lives, so that requests from any thread
  // find it.
  std::unique_ptr<ClapMainThreadServices> services_;
};

} // namespace movena::plugins
