// Every call the host makes into a created CLAP plug-in, each checked first for its thread and
// for the plug-in's activation and processing state.
#pragma once

#include "plugins/clap_abi/clap.h"
#include "plugins/clap_host_base.h"

#include <atomic>
#include <string_view>

namespace movena::plugins {

/// What ends the process after host misbehaviour has been reported: std::terminate unless
/// replaced. Returns the previous handler. A handler that returns lets the process go on; the
/// call that failed its check is then not made.
using HostMisbehaviourTerminator = void (*)();
HostMisbehaviourTerminator set_host_misbehaviour_terminator(HostMisbehaviourTerminator terminator);

/// The extensions a plug-in offers, null where it has none (or an incomplete one).
struct ClapPluginExtensions {
  const clap_plugin_audio_ports *audio_ports = nullptr;
  const clap_plugin_gui *gui = nullptr;
  const clap_plugin_latency *latency = nullptr;
  const clap_plugin_note_ports *note_ports = nullptr;
  const clap_plugin_params *params = nullptr;
  const clap_plugin_posix_fd_support *posix_fd_support = nullptr;
  const void *preset_load = nullptr;
  const void *remote_controls = nullptr;
  const void *render = nullptr;
  const clap_plugin_state *state = nullptr;
  const void *tail = nullptr;
  const void *thread_pool = nullptr;
  const clap_plugin_timer_support *timer_support = nullptr;
  const void *project_location = nullptr;
  const void *gain_adjustment_metering = nullptr;
  const void *mini_curve_display = nullptr;
  const void *webview = nullptr;
};

class ClapPluginProxy {
public:
  /// A proxy for a created plug-in, with no extension and neither activated nor processing.
  ClapPluginProxy(ClapHostBase &host, const clap_plugin &plugin) noexcept
      : host_{host},
        plugin_{&plugin} {}
  ClapPluginProxy(const ClapPluginProxy &) = delete;
  ClapPluginProxy &operator=(const ClapPluginProxy &) = delete;

  /// The plug-in, or null once it has been forgotten.
  const clap_plugin *plugin() const noexcept { return plugin_; }
  const ClapPluginExtensions &extensions() const noexcept { return extensions_; }

  /// Asks the plug-in for every extension the host knows. An extension with a missing function is
  /// reported as plug-in misbehaviour and treated as absent.
  void query_extensions();

  /// Forgets the plug-in and its extensions; every later call finds nothing to call.
  void forget_plugin() noexcept;

  bool activated() const noexcept { return activated_.load(std::memory_order_acquire); }
  bool processing() const noexcept { return processing_.load(std::memory_order_acquire); }

  /// Each check reports host misbehaviour and answers false when it fails.
  bool ensure_main_thread(std::string_view method) const;
  bool ensure_audio_thread(std::string_view method) const;
  bool ensure_activated(std::string_view method, bool expected) const;
  bool ensure_processing(std::string_view method, bool expected) const;

  /// Writes the text with severity 5 to the host log, or to standard error, then ends the process
  /// through the host-misbehaviour terminator.
  void report_host_misbehaviour(std::string_view text) const;
  /// Writes the text with severity 6 in the same way; the process goes on.
  void report_plugin_misbehaviour(std::string_view text) const;

  /// Whether the plug-in has a complete parameters extension.
  bool can_use_params() const noexcept { return extensions_.params != nullptr; }

  // Plug-in calls. Each returns false, 0 or an error when its check fails or the plug-in or
  // extension is gone.
  bool activate(double sample_rate, uint32_t min_frames, uint32_t max_frames);
  void deactivate();
  bool start_processing();
  void stop_processing();
  clap_process_status process(const clap_process &process);
  void destroy();
  void on_main_thread();

  uint32_t audio_ports_count(bool is_input);
  bool audio_ports_get(uint32_t index, bool is_input, clap_audio_port_info &info);
  uint32_t note_ports_count(bool is_input);

  uint32_t params_count();
  bool params_get_info(uint32_t index, clap_param_info &info);
  bool params_get_value(clap_id id, double &value);
  /// Checks the audio thread while activated, the main thread otherwise.
  void params_flush(const clap_input_events &in, const clap_output_events &out);

  bool state_save(const clap_ostream &stream);
  bool state_load(const clap_istream &stream);
  uint32_t latency_get();
  void on_timer(clap_id timer_id);
  void on_fd(int fd, clap_posix_fd_flags_t flags);

  bool gui_is_api_supported(const char *api, bool is_floating);
  bool gui_create(const char *api, bool is_floating);
  void gui_destroy();
  bool gui_set_transient(const clap_window &window);
  void gui_suggest_title(const char *title);
  bool gui_get_size(uint32_t &width, uint32_t &height);
  bool gui_set_parent(const clap_window &window);
  bool gui_show();
  bool gui_hide();

private:
  void write_report(clap_log_severity severity, std::string_view text) const;

  ClapHostBase &host_;
  const clap_plugin *plugin_;
  ClapPluginExtensions extensions_;
  // Written on the main thread, read by the checks on any thread.
  std::atomic<bool> activated_{false};
  std::atomic<bool> processing_{false};
};

} // namespace movena::plugins
