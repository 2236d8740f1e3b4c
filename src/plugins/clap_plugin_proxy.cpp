/*
 * Sends each host call into a created CLAP plug-in through a function pointer, but only after
 * checking the calling thread and, for the lifecycle calls, the activation and processing flags.
 * query_extensions() fills the table of extensions, and complete_or_null() turns an extension with
 * any missing function into null after a plug-in misbehaviour report. Calls must come in lifecycle
 * order: activate, start_processing, any number of process calls, stop_processing, deactivate, and
 * destroy only once deactivated. A flag changes only after the plug-in's own call succeeds. A
 * failed check writes a host misbehaviour report and then calls the process-wide terminator, which
 * set_host_misbehaviour_terminator() can replace.
 */
#include "plugins/clap_plugin_proxy.h"

#include <cstdio>
#include <exception>
#include <string>

namespace movena::plugins {

namespace {

// The default handler. It is a named function so that set_host_misbehaviour_terminator() has
// something to fall back to when it is given null.
void terminate_process() {
  std::terminate();
}

// One handler is shared by every proxy. It is atomic so that a check failing on the audio thread
// can load it while the main thread replaces it.
std::atomic<HostMisbehaviourTerminator> host_misbehaviour_terminator{terminate_process};

template <typename... Functions>
bool all_present(Functions... functions) {
  // A fold over &&. It is true only when every pointer given is non-null, and it stops at the
  // first null.
  return ((functions != nullptr) && ...);
}

// The extension, or null after reporting it as partially implemented when a function is missing.
template <typename Extension, typename IsComplete>
const Extension *complete_or_null(
    const ClapPluginProxy &proxy, const void *extension, IsComplete is_complete,
    std::string_view name) {
  const auto *typed = static_cast<const Extension *>(extension);
  // An extension the plug-in does not offer passes through as null without a report; only one that
  // is offered but incomplete gets reported.
  if (typed == nullptr || is_complete(*typed)) {
    return typed;
  }
  // Plug-in misbehaviour does not end the process. The extension is then treated as absent, so the
  // wrappers that use it return false or 0 without calling it.
  proxy.report_plugin_misbehaviour(std::string{name} + " is partially implemented");
  return nullptr;
}

// For example, "params.get_info" gives "Host called the method params.get_info()", and each check
// appends its own reason to that text.
std::string method_text(std::string_view method) {
  return std::string{"Host called the method "}.append(method).append("()");
}

} // namespace

// Null is replaced by terminate_process, so the stored handler is never null and
// report_host_misbehaviour() can always call it.
HostMisbehaviourTerminator set_host_misbehaviour_terminator(HostMisbehaviourTerminator terminator) {
  return host_misbehaviour_terminator.exchange(
      terminator != nullptr ? terminator : terminate_process);
}

void ClapPluginProxy::query_extensions() {
  // Resets first, so a plug-in without get_extension is left with every extension null rather than
  // those of an earlier query.
  extensions_ = {};
  if (plugin_ == nullptr || plugin_->get_extension == nullptr) {
    return;
  }
  const auto query = [this](const char *id) { return plugin_->get_extension(plugin_, id); };
  // The final id is asked first; the compat id is asked only when the final id gives null.
  const auto query_either = [&](const char *id, const char *compat_id) {
    const void *extension = query(id);
    return extension != nullptr ? extension : query(compat_id);
  };

  extensions_.audio_ports = complete_or_null<clap_plugin_audio_ports>(
      *this, query(CLAP_EXT_AUDIO_PORTS), [](const auto &e) { return all_present(e.count, e.get); },
      "clap_plugin_audio_ports");
  extensions_.gui = complete_or_null<clap_plugin_gui>(
      *this, query(CLAP_EXT_GUI),
      [](const auto &e) {
        return all_present(
            e.is_api_supported, e.get_preferred_api, e.create, e.destroy, e.set_scale, e.get_size,
            e.can_resize, e.get_resize_hints, e.adjust_size, e.set_size, e.set_parent,
            e.set_transient, e.suggest_title, e.show, e.hide);
      },
      "clap_plugin_gui");
  extensions_.latency = complete_or_null<clap_plugin_latency>(
      *this, query(CLAP_EXT_LATENCY), [](const auto &e) { return all_present(e.get); },
      "clap_plugin_latency");
  extensions_.note_ports = complete_or_null<clap_plugin_note_ports>(
      *this, query(CLAP_EXT_NOTE_PORTS), [](const auto &e) { return all_present(e.count, e.get); },
      "clap_plugin_note_ports");
  extensions_.params = complete_or_null<clap_plugin_params>(
      *this, query(CLAP_EXT_PARAMS),
      [](const auto &e) {
        return all_present(
            e.count, e.get_info, e.get_value, e.value_to_text, e.text_to_value, e.flush);
      },
      "clap_plugin_params");
  extensions_.posix_fd_support = complete_or_null<clap_plugin_posix_fd_support>(
      *this, query(CLAP_EXT_POSIX_FD_SUPPORT), [](const auto &e) { return all_present(e.on_fd); },
      "clap_plugin_posix_fd_support");
  // These extensions are kept as untyped pointers with no completeness check, and no wrapper in
  // this file calls through them.
  extensions_.preset_load = query_either(CLAP_EXT_PRESET_LOAD, CLAP_EXT_PRESET_LOAD_COMPAT);
  extensions_.remote_controls =
      query_either(CLAP_EXT_REMOTE_CONTROLS, CLAP_EXT_REMOTE_CONTROLS_COMPAT);
  extensions_.render = query(CLAP_EXT_RENDER);
  extensions_.state = complete_or_null<clap_plugin_state>(
      *this, query(CLAP_EXT_STATE), [](const auto &e) { return all_present(e.save, e.load); },
      "clap_plugin_state");
  extensions_.tail = query(CLAP_EXT_TAIL);
  extensions_.thread_pool = query(CLAP_EXT_THREAD_POOL);
  extensions_.timer_support = complete_or_null<clap_plugin_timer_support>(
      *this, query(CLAP_EXT_TIMER_SUPPORT), [](const auto &e) { return all_present(e.on_timer); },
      "clap_plugin_timer_support");
  extensions_.project_location = query(CLAP_EXT_PROJECT_LOCATION);
  extensions_.gain_adjustment_metering = query(CLAP_EXT_GAIN_ADJUSTMENT_METERING);
  extensions_.mini_curve_display = query(CLAP_EXT_MINI_CURVE_DISPLAY);
  extensions_.webview = query(CLAP_EXT_WEBVIEW);
}

void ClapPluginProxy::forget_plugin() noexcept {
  // The activated and processing flags are left as they are. Afterwards every wrapper finds a null
  // plug-in or extension and returns false, 0 or CLAP_PROCESS_ERROR.
  plugin_ = nullptr;
  extensions_ = {};
}

bool ClapPluginProxy::ensure_main_thread(std::string_view method) const {
  if (host_.is_main_thread()) {
    return true;
  }
  // The report normally ends the process. This false is only returned when a replaced handler
  // returns, and the wrapper then skips its call.
  report_host_misbehaviour(
      method_text(method) + " on wrong thread! It must be called on main thread!");
  return false;
}

bool ClapPluginProxy::ensure_audio_thread(std::string_view method) const {
  if (host_.is_audio_thread()) {
    return true;
  }
  report_host_misbehaviour(
      method_text(method) + " on wrong thread! It must be called on audio thread!");
  return false;
}

bool ClapPluginProxy::ensure_activated(std::string_view method, bool expected) const {
  if (activated() == expected) {
    return true;
  }
  // Both states are named. With expected true, the text ends "while the plugin was deactivated! It
  // must be activated!".
  const std::string_view expected_state = expected ? "activated" : "deactivated";
  const std::string_view actual_state = expected ? "deactivated" : "activated";
  report_host_misbehaviour(method_text(method)
                               .append(" while the plugin was ")
                               .append(actual_state)
                               .append("! It must be ")
                               .append(expected_state)
                               .append("!\n"));
  return false;
}

bool ClapPluginProxy::ensure_processing(std::string_view method, bool expected) const {
  if (processing() == expected) {
    return true;
  }
  // With expected true, the text reads "while the plugin was not processing! It must be
  // processing!"; with false, the two "not"s swap places.
  report_host_misbehaviour(method_text(method)
                               .append(" while the plugin was ")
                               .append(expected ? "not " : "")
                               .append("processing! It must ")
                               .append(expected ? "" : "not ")
                               .append("be processing!\n"));
  return false;
}

void ClapPluginProxy::report_host_misbehaviour(std::string_view text) const {
  write_report(CLAP_LOG_HOST_MISBEHAVING, text);
  // The handler runs only after the report is written, so the text reaches the log or standard
  // error before the process can end.
  host_misbehaviour_terminator.load()();
}

void ClapPluginProxy::report_plugin_misbehaviour(std::string_view text) const {
  write_report(CLAP_LOG_PLUGIN_MISBEHAVING, text);
}

void ClapPluginProxy::write_report(clap_log_severity severity, std::string_view text) const {
  if (host_.has_host_log()) {
    host_.write_host_log(severity, text);
    return;
  }
  // The precision form prints exactly text.size() bytes, because the view need not end in a null
  // character.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

bool ClapPluginProxy::activate(double sample_rate, uint32_t min_frames, uint32_t max_frames) {
  // The checks are ordered so that an absent plug-in or activate function fails quietly. Only a
  // wrong thread or an already active plug-in counts as host misbehaviour.
  if (plugin_ == nullptr || plugin_->activate == nullptr ||
      !ensure_main_thread("clap_plugin.activate") ||
      !ensure_activated("clap_plugin.activate", false)) {
    return false;
  }
  // When the plug-in refuses, the flag stays false, so a later activate passes the check again.
  if (!plugin_->activate(plugin_, sample_rate, min_frames, max_frames)) {
    return false;
  }
  // This release store pairs with the acquire load in activated(), which the checks run on the
  // audio thread.
  activated_.store(true, std::memory_order_release);
  return true;
}

void ClapPluginProxy::deactivate() {
  if (plugin_ == nullptr || !ensure_main_thread("clap_plugin.deactivate") ||
      !ensure_activated("clap_plugin.deactivate", true)) {
    return;
  }
  // A plug-in without deactivate still counts as deactivated afterwards.
  if (plugin_->deactivate != nullptr) {
    plugin_->deactivate(plugin_);
  }
  activated_.store(false, std::memory_order_release);
}

bool ClapPluginProxy::start_processing() {
  // Only runs on the audio thread, after activation, and while not yet processing. A second start
  // before a stop is host misbehaviour.
  if (plugin_ == nullptr || !ensure_audio_thread("clap_plugin.start_processing") ||
      !ensure_activated("clap_plugin.start_processing", true) ||
      !ensure_processing("clap_plugin.start_processing", false)) {
    return false;
  }
  // A missing start_processing counts as success and sets the flag.
  if (plugin_->start_processing != nullptr && !plugin_->start_processing(plugin_)) {
    return false;
  }
  processing_.store(true, std::memory_order_release);
  return true;
}

void ClapPluginProxy::stop_processing() {
  if (plugin_ == nullptr || !ensure_audio_thread("clap_plugin.stop_processing") ||
      !ensure_activated("clap_plugin.stop_processing", true) ||
      !ensure_processing("clap_plugin.stop_processing", true)) {
    return;
  }
  // A missing stop_processing is skipped; the flag is cleared either way.
  if (plugin_->stop_processing != nullptr) {
    plugin_->stop_processing(plugin_);
  }
  processing_.store(false, std::memory_order_release);
}

clap_process_status ClapPluginProxy::process(const clap_process &process) {
  // A failed check or a missing process function gives the same CLAP_PROCESS_ERROR that a failing
  // plug-in returns, so the caller cannot tell them apart.
  if (plugin_ == nullptr || plugin_->process == nullptr ||
      !ensure_audio_thread("clap_plugin.process") ||
      !ensure_activated("clap_plugin.process", true) ||
      !ensure_processing("clap_plugin.process", true)) {
    return CLAP_PROCESS_ERROR;
  }
  return plugin_->process(plugin_, &process);
}

void ClapPluginProxy::destroy() {
  // Destruction while activated is host misbehaviour, so the caller must deactivate first.
  if (plugin_ == nullptr || !ensure_main_thread("clap_plugin.destroy") ||
      !ensure_activated("clap_plugin.destroy", false)) {
    return;
  }
  if (plugin_->destroy != nullptr) {
    plugin_->destroy(plugin_);
  }
  // Forgetting the plug-in afterwards makes a second destroy() find null and do nothing.
  forget_plugin();
}

void ClapPluginProxy::on_main_thread() {
  // A plug-in without on_main_thread is skipped with no report; the thread is only checked when
  // there is something to call.
  if (plugin_ != nullptr && plugin_->on_main_thread != nullptr &&
      ensure_main_thread("clap_plugin.on_main_thread")) {
    plugin_->on_main_thread(plugin_);
  }
}

uint32_t ClapPluginProxy::audio_ports_count(bool is_input) {
  const auto *ports = extensions_.audio_ports;
  // Without the extension the count is 0 and the thread is not checked.
  return ports != nullptr && ensure_main_thread("audio_ports.count")
             ? ports->count(plugin_, is_input)
             : 0;
}

bool ClapPluginProxy::audio_ports_get(uint32_t index, bool is_input, clap_audio_port_info &info) {
  const auto *ports = extensions_.audio_ports;
  // The plug-in fills info; it is only meaningful when this returns true.
  return ports != nullptr && ensure_main_thread("audio_ports.get") &&
         ports->get(plugin_, index, is_input, &info);
}

uint32_t ClapPluginProxy::note_ports_count(bool is_input) {
  const auto *ports = extensions_.note_ports;
  return ports != nullptr && ensure_main_thread("note_ports.count")
             ? ports->count(plugin_, is_input)
             : 0;
}

uint32_t ClapPluginProxy::params_count() {
  const auto *params = extensions_.params;
  return params != nullptr && ensure_main_thread("params.count") ? params->count(plugin_) : 0;
}

bool ClapPluginProxy::params_get_info(uint32_t index, clap_param_info &info) {
  const auto *params = extensions_.params;
  // Only the index is passed on; a plug-in returning false leaves the caller with no description
  // for that index.
  return params != nullptr && ensure_main_thread("params.get_info") &&
         params->get_info(plugin_, index, &info);
}

bool ClapPluginProxy::params_get_value(clap_id id, double &value) {
  const auto *params = extensions_.params;
  return params != nullptr && ensure_main_thread("params.get_value") &&
         params->get_value(plugin_, id, &value);
}

void ClapPluginProxy::params_flush(const clap_input_events &in, const clap_output_events &out) {
  const auto *params = extensions_.params;
  if (params == nullptr) {
    return;
  }
  // The same flush is legal from two threads, depending on activation: a main-thread flush of an
  // activated plug-in fails the audio-thread check.
  const bool on_right_thread =
      activated() ? ensure_audio_thread("params.flush") : ensure_main_thread("params.flush");
  if (on_right_thread) {
    params->flush(plugin_, &in, &out);
  }
}

bool ClapPluginProxy::state_save(const clap_ostream &stream) {
  const auto *state = extensions_.state;
  // Fails at once when the plug-in lacks a complete state extension (save and load both present).
  return state != nullptr && ensure_main_thread("state.save") && state->save(plugin_, &stream);
}

bool ClapPluginProxy::state_load(const clap_istream &stream) {
  const auto *state = extensions_.state;
  return state != nullptr && ensure_main_thread("state.load") && state->load(plugin_, &stream);
}

uint32_t ClapPluginProxy::latency_get() {
  const auto *latency = extensions_.latency;
  // Without the extension, or on a wrong thread, the latency reads as 0.
  return latency != nullptr && ensure_main_thread("latency.get") ? latency->get(plugin_) : 0;
}

void ClapPluginProxy::on_timer(clap_id timer_id) {
  const auto *timers = extensions_.timer_support;
  if (timers != nullptr && ensure_main_thread("timer_support.on_timer")) {
    timers->on_timer(plugin_, timer_id);
  }
}

void ClapPluginProxy::on_fd(int fd, clap_posix_fd_flags_t flags) {
  const auto *fds = extensions_.posix_fd_support;
  if (fds != nullptr && ensure_main_thread("posix_fd_support.on_fd")) {
    fds->on_fd(plugin_, fd, flags);
  }
}

bool ClapPluginProxy::gui_is_api_supported(const char *api, bool is_floating) {
  const auto *gui = extensions_.gui;
  return gui != nullptr && ensure_main_thread("gui.is_api_supported") &&
         gui->is_api_supported(plugin_, api, is_floating);
}

bool ClapPluginProxy::gui_create(const char *api, bool is_floating) {
  const auto *gui = extensions_.gui;
  return gui != nullptr && ensure_main_thread("gui.create") &&
         gui->create(plugin_, api, is_floating);
}

void ClapPluginProxy::gui_destroy() {
  const auto *gui = extensions_.gui;
  if (gui != nullptr && ensure_main_thread("gui.destroy")) {
    gui->destroy(plugin_);
  }
}

bool ClapPluginProxy::gui_set_transient(const clap_window &window) {
  const auto *gui = extensions_.gui;
  return gui != nullptr && ensure_main_thread("gui.set_transient") &&
         gui->set_transient(plugin_, &window);
}

void ClapPluginProxy::gui_suggest_title(const char *title) {
  const auto *gui = extensions_.gui;
  if (gui != nullptr && ensure_main_thread("gui.suggest_title")) {
    gui->suggest_title(plugin_, title);
  }
}

bool ClapPluginProxy::gui_get_size(uint32_t &width, uint32_t &height) {
  const auto *gui = extensions_.gui;
  return gui != nullptr && ensure_main_thread("gui.get_size") &&
         gui->get_size(plugin_, &width, &height);
}

bool ClapPluginProxy::gui_set_parent(const clap_window &window) {
  const auto *gui = extensions_.gui;
  return gui != nullptr && ensure_main_thread("gui.set_parent") &&
         gui->set_parent(plugin_, &window);
}

bool ClapPluginProxy::gui_show() {
  const auto *gui = extensions_.gui;
  return gui != nullptr && ensure_main_thread("gui.show") && gui->show(plugin_);
}

bool ClapPluginProxy::gui_hide() {
  const auto *gui = extensions_.gui;
  return gui != nullptr && ensure_main_thread("gui.hide") && gui->hide(plugin_);
}

} // namespace movena::plugins
