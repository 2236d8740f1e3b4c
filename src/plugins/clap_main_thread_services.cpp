/*
 * Delivers requests from any thread to a listener on the main thread, and runs the plug-in's
 * timers and fd watches there through Qt. A raise sets one atomic flag per request kind and writes
 * to an eventfd only when that flag was clear. The eventfd's notifier then runs on_wakeup, which
 * clears each set flag and delivers it in enum order. stop() clears timers, fds and flags, and
 * until resume() wake-ups drop whatever they find.
 */
#include "plugins/clap_main_thread_services.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace movena::plugins {

void ClapMainThreadServices::DisableAndDeleteLater::operator()(QTimer *timer) const {
  timer->stop();
  timer->deleteLater();
}

void ClapMainThreadServices::DisableAndDeleteLater::operator()(QSocketNotifier *notifier) const {
  notifier->setEnabled(false);
  notifier->deleteLater();
}

ClapMainThreadServices::ClapMainThreadServices(ClapMainThreadListener &listener)
    : listener_{listener},
      wakeup_fd_{eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)} {
  // When eventfd fails, no notifier is made and wake() writes nothing, so raised requests are
  // never seen.
  if (wakeup_fd_ >= 0) {
    wakeup_notifier_ = std::make_unique<QSocketNotifier>(wakeup_fd_, QSocketNotifier::Read);
    QObject::connect(wakeup_notifier_.get(), &QSocketNotifier::activated, [this] { on_wakeup(); });
  }
}

ClapMainThreadServices::~ClapMainThreadServices() {
  stop();
  // The notifier is removed before the fd is closed, so it never watches a closed descriptor.
  wakeup_notifier_.reset();
  if (wakeup_fd_ >= 0) {
    close(wakeup_fd_);
  }
}

void ClapMainThreadServices::request_callback() noexcept {
  raise(callback);
}

void ClapMainThreadServices::request_flush() noexcept {
  raise(flush);
}

void ClapMainThreadServices::report_process_error() noexcept {
  raise(process_error);
}

void ClapMainThreadServices::report_start_failure() noexcept {
  raise(start_failure);
}

void ClapMainThreadServices::request_log_delivery() noexcept {
  raise(log_delivery);
}

void ClapMainThreadServices::raise(Request request) noexcept {
  // Only the first raise after a delivery writes to the fd, so a burst of requests costs one write
  // and one delivery.
  if (!requested_[request].exchange(true)) {
    wake();
  }
}

void ClapMainThreadServices::wake() noexcept {
  if (wakeup_fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeup_fd_, &one, sizeof one);
  }
}

void ClapMainThreadServices::on_wakeup() {
  std::uint64_t count = 0;
  // Reading resets the eventfd counter, which keeps the notifier from firing again for the same
  // writes.
  [[maybe_unused]] const auto read_size = read(wakeup_fd_, &count, sizeof count);
  for (std::size_t request = 0; request < request_count; ++request) {
    // Each flag is cleared before its delivery, so a raise made inside the listener call sets it
    // again and writes again, which causes another wake-up. While stopped, the flag is still
    // cleared and the request is dropped.
    if (!requested_[request].exchange(false) || stopped_) {
      continue;
    }
    switch (request) {
    case log_delivery:
      listener_.on_log_delivery_requested();
      break;
    case start_failure:
      listener_.on_start_failure_reported();
      break;
    case process_error:
      listener_.on_process_error_reported();
      break;
    case flush:
      listener_.on_flush_requested();
      break;
    case callback:
      listener_.on_callback_requested();
      break;
    }
  }
}

bool ClapMainThreadServices::register_timer(uint32_t period_ms, clap_id &timer_id) {
  // Ids count up from 0 and stop before CLAP_INVALID_ID, so that value is never handed out.
  if (stopped_ || period_ms == 0 || next_timer_id_ == CLAP_INVALID_ID) {
    return false;
  }
  const clap_id id = next_timer_id_++;
  TimerPtr timer{new QTimer};
  // QTimer takes an int, so a period of 3000000000 ms becomes 2147483647.
  timer->setInterval(static_cast<int>(std::min<uint32_t>(period_ms, INT32_MAX)));
  QObject::connect(timer.get(), &QTimer::timeout, [this, id] { listener_.on_timer(id); });
  timer->start();
  timers_.emplace(id, std::move(timer));
  timer_id = id;
  return true;
}

bool ClapMainThreadServices::unregister_timer(clap_id timer_id) {
  // Erasing runs the deleter, so this may be called from inside the timer's own timeout.
  return timers_.erase(timer_id) > 0;
}

ClapMainThreadServices::WatchedFd
ClapMainThreadServices::watch(int fd, clap_posix_fd_flags_t flags) {
  constexpr std::array<std::pair<clap_posix_fd_flags_t, QSocketNotifier::Type>, 3> kinds{{
      {CLAP_POSIX_FD_READ, QSocketNotifier::Read},
      {CLAP_POSIX_FD_WRITE, QSocketNotifier::Write},
      {CLAP_POSIX_FD_ERROR, QSocketNotifier::Exception},
  }};
  WatchedFd watched;
  // Index i follows the read, write, error order of WatchedFd; each set flag gets its own
  // notifier, and its activation reports only that flag.
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const auto [flag, type] = kinds[i];
    if ((flags & flag) == 0) {
      continue;
    }
    NotifierPtr notifier{new QSocketNotifier(fd, type)};
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this, fd, flag = flag] {
      listener_.on_fd(fd, flag);
    });
    watched.notifiers[i] = std::move(notifier);
  }
  return watched;
}

bool ClapMainThreadServices::register_fd(int fd, clap_posix_fd_flags_t flags) {
  constexpr clap_posix_fd_flags_t all =
      CLAP_POSIX_FD_READ | CLAP_POSIX_FD_WRITE | CLAP_POSIX_FD_ERROR;
  if (stopped_ || fd < 0 || (flags & all) == 0 || fds_.contains(fd)) {
    return false;
  }
  fds_.emplace(fd, watch(fd, flags));
  return true;
}

bool ClapMainThreadServices::modify_fd(int fd, clap_posix_fd_flags_t flags) {
  const auto found = fds_.find(fd);
  if (found == fds_.end()) {
    return false;
  }
  fds_.erase(found);
  // If the new flags are refused, the fd stays unregistered and false is returned.
  return register_fd(fd, flags);
}

bool ClapMainThreadServices::unregister_fd(int fd) {
  return fds_.erase(fd) > 0;
}

void ClapMainThreadServices::stop() {
  // Clearing the flags drops requests already raised, so a wake-up already written finds nothing
  // to deliver.
  stopped_ = true;
  timers_.clear();
  fds_.clear();
  for (auto &requested : requested_) {
    requested.store(false);
  }
}

} // namespace movena::plugins
