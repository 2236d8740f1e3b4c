#pragma once

#include "utils/logger.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace movena::utils {

namespace detail {
/// Null unless the workstation has installed a logger. Use the functions below to change it.
extern constinit std::atomic<LoggerHolder *> global_logger;
} // namespace detail

/// Installs `holder` as the process-wide logger (null uninstalls). A replaced holder is destroyed
/// once no log call uses it any more. At exit the installed holder is destroyed.
void install_global_logger(std::unique_ptr<LoggerHolder> holder);
inline void uninstall_global_logger() {
  install_global_logger(nullptr);
}

inline bool has_global_logger() noexcept {
  return detail::global_logger.load(std::memory_order_acquire) != nullptr;
}

namespace detail {

/// Keeps the installed holder alive for as long as it exists; take one per log call.
class GlobalLoggerLease {
public:
  GlobalLoggerLease() noexcept;
  ~GlobalLoggerLease();
  GlobalLoggerLease(const GlobalLoggerLease &) = delete;
  GlobalLoggerLease &operator=(const GlobalLoggerLease &) = delete;

  LoggerHolder *holder() const noexcept { return holder_; }

private:
  std::uint32_t epoch_ = 0;
  LoggerHolder *holder_ = nullptr;
};

} // namespace detail

} // namespace movena::utils
