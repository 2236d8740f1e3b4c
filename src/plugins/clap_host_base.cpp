/*
 * Builds the clap_host a plug-in receives and routes its calls back to this object: host_data
 * holds this pointer, and each extension callback recovers the host through from(). get_extension
 * hands out static tables of callbacks; most check for the main thread first and forward timer, fd
 * and wake-up requests to the main-thread services. Log messages from the audio thread pass
 * through a ring and are written when the services deliver on the main thread. Until
 * start_main_thread_services has run, timer and fd requests are refused and wake-up requests are
 * dropped.
 */
#include "plugins/clap_host_base.h"

#include "plugins/clap_thread_flags.h"
#include "utils/log_at.h"
#include "utils/logging.h"

#include <cstring>

namespace movena::plugins {

namespace {

// Unknown severities fall back to Info; plug-in misbehaviour maps to Warn and host misbehaviour
// maps to Error.
utils::LogLevel log_level_of(clap_log_severity severity) {
  using utils::LogLevel;
  switch (severity) {
  case CLAP_LOG_DEBUG:
    return LogLevel::Debug;
  case CLAP_LOG_INFO:
    return LogLevel::Info;
  case CLAP_LOG_WARNING:
  case CLAP_LOG_PLUGIN_MISBEHAVING:
    return LogLevel::Warn;
  case CLAP_LOG_ERROR:
  case CLAP_LOG_FATAL:
  case CLAP_LOG_HOST_MISBEHAVING:
    return LogLevel::Error;
  default:
    return LogLevel::Info;
  }
}

ClapHostBase &host_of(const clap_host *host) {
  return ClapHostBase::from(host);
}

// The callbacks are captureless lambdas, which convert to the plain function pointers that the C
// structures hold; a null message is ignored.
const clap_host_log host_log{
    [](const clap_host *host, clap_log_severity severity, const char *msg) {
      if (msg != nullptr) {
        host_of(host).log_from_plugin(severity, msg);
      }
    }};

const clap_host_thread_check host_thread_check{
    [](const clap_host *host) { return host_of(host).is_main_thread(); },
    [](const clap_host *host) { return host_of(host).is_audio_thread(); }};

// A rescan request off the main thread is dropped, and clear requests are accepted but ignored;
// request_flush may come from the audio thread and only raises a flag in the services.
const clap_host_params host_params{
    [](const clap_host *host, clap_param_rescan_flags flags) {
      auto &self = host_of(host);
      if (self.is_main_thread()) {
        self.on_params_rescan(flags);
      }
    },
    [](const clap_host *, clap_id, clap_param_clear_flags) {},
    [](const clap_host *host) { host_of(host).request_flush(); }};

// No audio-port rescan flag is reported as supported, and rescans are ignored.
const clap_host_audio_ports host_audio_ports{
    [](const clap_host *, uint32_t) { return false; }, [](const clap_host *, uint32_t) {}};

// The plug-in is told that the host accepts both the CLAP and the MIDI note dialects; rescans are
// ignored.
const clap_host_note_ports host_note_ports{
    [](const clap_host *) -> uint32_t { return CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI; },
    [](const clap_host *, uint32_t) {}};

const clap_host_latency host_latency{[](const clap_host *) {}};

const clap_host_state host_state{[](const clap_host *) {}};

// Only resize and closed reach the host, and only from the main thread, so a resize from another
// thread is refused; requests to show or hide a floating editor are refused.
const clap_host_gui host_gui{
    [](const clap_host *) {},
    [](const clap_host *host, uint32_t width, uint32_t height) {
      auto &self = host_of(host);
      return self.is_main_thread() && self.on_gui_resize_requested(width, height);
    },
    [](const clap_host *) { return false; }, [](const clap_host *) { return false; },
    [](const clap_host *host, bool was_destroyed) {
      auto &self = host_of(host);
      if (self.is_main_thread()) {
        self.on_gui_closed(was_destroyed);
      }
    }};

// A null timer_id is refused before the host is reached.
const clap_host_timer_support host_timer_support{
    [](const clap_host *host, uint32_t period_ms, clap_id *timer_id) {
      return timer_id != nullptr && host_of(host).register_timer(period_ms, *timer_id);
    },
    [](const clap_host *host, clap_id timer_id) {
      return host_of(host).unregister_timer(timer_id);
    }};

const clap_host_posix_fd_support host_posix_fd_support{
    [](const clap_host *host, int fd, clap_posix_fd_flags_t flags) {
      return host_of(host).register_fd(fd, flags);
    },
    [](const clap_host *host, int fd, clap_posix_fd_flags_t flags) {
      return host_of(host).modify_fd(fd, flags);
    },
    [](const clap_host *host, int fd) { return host_of(host).unregister_fd(fd); }};

// Looks the id up by string comparison in a fixed table; an unknown or null id gives null, which
// tells the plug-in the extension is absent.
const void *get_extension(const clap_host *, const char *extension_id) {
  if (extension_id == nullptr) {
    return nullptr;
  }
  const std::pair<const char *, const void *> extensions[] = {
      {CLAP_EXT_LOG, &host_log},
      {CLAP_EXT_THREAD_CHECK, &host_thread_check},
      {CLAP_EXT_PARAMS, &host_params},
      {CLAP_EXT_AUDIO_PORTS, &host_audio_ports},
      {CLAP_EXT_NOTE_PORTS, &host_note_ports},
      {CLAP_EXT_LATENCY, &host_latency},
      {CLAP_EXT_STATE, &host_state},
      {CLAP_EXT_GUI, &host_gui},
      {CLAP_EXT_TIMER_SUPPORT, &host_timer_support},
      {CLAP_EXT_POSIX_FD_SUPPORT, &host_posix_fd_support},
  };
  for (const auto &[id, extension] : extensions) {
    if (std::strcmp(extension_id, id) == 0) {
      return extension;
    }
  }
  return nullptr;
}

} // namespace

// from() casts host_data back to this object, so the object must keep its address while a plug-in
// holds the structure. request_process does nothing.
ClapHostBase::ClapHostBase()
    : host_{
          .clap_version = CLAP_VERSION_INIT,
          .host_data = this,
          .name = "Movena",
          .vendor = "Movena",
          .url = "",
          .version = "1.0.0",
          .get_extension = get_extension,
          .request_restart = [](const clap_host *host) { host_of(host).request_restart(); },
          .request_process = [](const clap_host *) {},
          .request_callback = [](const clap_host *host) { host_of(host).request_callback(); },
      } {}

// Messages still waiting are written; a derived host's write_host_log is gone by now.
ClapHostBase::~ClapHostBase() {
  on_log_delivery_requested();
}

bool ClapHostBase::is_main_thread() const {
  return main_thread_flag();
}

bool ClapHostBase::is_audio_thread() const {
  return audio_thread_flag();
}

void ClapHostBase::on_params_rescan(clap_param_rescan_flags) {}

bool ClapHostBase::on_gui_resize_requested(uint32_t, uint32_t) {
  return false;
}

void ClapHostBase::on_gui_closed(bool) {}

bool ClapHostBase::has_host_log() const {
  return utils::has_global_logger();
}

void ClapHostBase::write_host_log(clap_log_severity severity, std::string_view text) const {
  utils::log_message(std::nullopt, log_level_of(severity), text);
}

// Off the audio thread the message is written directly. On it, nothing is queued when no logger
// exists, so the ring never fills with messages that nobody can read. Otherwise the text is copied
// into the ring and the services are asked, once per burst, to deliver it on the main thread.
void ClapHostBase::log_from_plugin(clap_log_severity severity, std::string_view text) noexcept {
  if (!audio_thread_flag()) {
    write_host_log(severity, text);
    return;
  }
  if (!has_host_log()) {
    return;
  }
  audio_thread_log_.push(severity, text);
  if (services_ != nullptr) {
    services_->request_log_delivery();
  }
}

// Each message's text points into its ring slot, so it is written before pop() frees that slot for
// the producer. The dropped count is taken after draining, so it covers what was lost since the
// previous delivery.
void ClapHostBase::on_log_delivery_requested() {
  while (const auto message = audio_thread_log_.front()) {
    write_host_log(message->severity, message->text);
    audio_thread_log_.pop();
  }
  if (const auto dropped = audio_thread_log_.take_dropped_count(); dropped > 0) {
    utils::log_at(
        utils::LogLevel::Warn,
        "CLAP: messages that the plugin logged on the audio thread were dropped: {}", dropped);
  }
}

void ClapHostBase::request_callback() noexcept {
  if (services_ != nullptr) {
    services_->request_callback();
  }
}

void ClapHostBase::request_flush() noexcept {
  if (services_ != nullptr) {
    services_->request_flush();
  }
}

void ClapHostBase::report_process_error() noexcept {
  if (services_ != nullptr) {
    services_->report_process_error();
  }
}

void ClapHostBase::report_start_failure() noexcept {
  if (services_ != nullptr) {
    services_->report_start_failure();
  }
}

// Timer and fd calls are refused until the services exist, and from any thread other than the main
// one, because the services work with Qt objects there.
bool ClapHostBase::register_timer(uint32_t period_ms, clap_id &timer_id) {
  return services_ != nullptr && is_main_thread() && services_->register_timer(period_ms, timer_id);
}

bool ClapHostBase::unregister_timer(clap_id timer_id) {
  return services_ != nullptr && is_main_thread() && services_->unregister_timer(timer_id);
}

bool ClapHostBase::register_fd(int fd, clap_posix_fd_flags_t flags) {
  return services_ != nullptr && is_main_thread() && services_->register_fd(fd, flags);
}

bool ClapHostBase::modify_fd(int fd, clap_posix_fd_flags_t flags) {
  return services_ != nullptr && is_main_thread() && services_->modify_fd(fd, flags);
}

bool ClapHostBase::unregister_fd(int fd) {
  return services_ != nullptr && is_main_thread() && services_->unregister_fd(fd);
}

// The first call makes the services, which must happen on the main thread; later calls only clear
// their stopped state.
void ClapHostBase::start_main_thread_services() {
  if (services_ == nullptr) {
    services_ = std::make_unique<ClapMainThreadServices>(*this);
  } else {
    services_->resume();
  }
}

void ClapHostBase::stop_main_thread_services() {
  // Delivered first because stop() clears the pending log-delivery request, which would otherwise
  // leave these messages waiting in the ring.
  on_log_delivery_requested();
  if (services_ != nullptr) {
    services_->stop();
  }
}

} // namespace movena::plugins
