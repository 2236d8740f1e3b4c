#include "utils/global_logger.h"

#include <array>
#include <mutex>
#include <thread>

namespace movena::utils {

namespace detail {
constinit std::atomic<LoggerHolder *> global_logger{nullptr};
} // namespace detail

namespace {

// Log calls register in the counter of the current epoch. Replacing the holder moves the epoch on
// and waits for the previous epoch's calls to end, so new calls never delay the replacement.
constinit std::atomic<std::uint32_t> lease_epoch{0};
constinit std::array<std::atomic<std::uint32_t>, 2> active_leases{};
constinit std::mutex install_mutex;

std::atomic<std::uint32_t> &leases_of(std::uint32_t epoch) {
  return active_leases[epoch % active_leases.size()];
}

void exchange_global_logger(LoggerHolder *holder) {
  const std::scoped_lock lock(install_mutex);
  std::unique_ptr<LoggerHolder> previous(
      detail::global_logger.exchange(holder, std::memory_order_seq_cst));
  if (!previous)
    return;
  const auto epoch = lease_epoch.fetch_add(1, std::memory_order_seq_cst);
  while (leases_of(epoch).load(std::memory_order_seq_cst) != 0)
    std::this_thread::yield();
}

struct UninstallAtExit {
  ~UninstallAtExit() { exchange_global_logger(nullptr); }
};

} // namespace

void install_global_logger(std::unique_ptr<LoggerHolder> holder) {
  static const UninstallAtExit uninstall_at_exit;
  exchange_global_logger(holder.release());
}

namespace detail {

GlobalLoggerLease::GlobalLoggerLease() noexcept {
  for (;;) {
    epoch_ = lease_epoch.load(std::memory_order_seq_cst);
    leases_of(epoch_).fetch_add(1, std::memory_order_seq_cst);
    if (lease_epoch.load(std::memory_order_seq_cst) == epoch_)
      break;
    leases_of(epoch_).fetch_sub(1, std::memory_order_seq_cst);
  }
  holder_ = global_logger.load(std::memory_order_seq_cst);
}

GlobalLoggerLease::~GlobalLoggerLease() {
  leases_of(epoch_).fetch_sub(1, std::memory_order_seq_cst);
}

} // namespace detail

} // namespace movena::utils
