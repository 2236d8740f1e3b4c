/*
 * Builds and dispatches a record only when the installed logger will either sink it or keep it,
 * while a detail::GlobalLoggerLease is held; dispatch exceptions are swallowed.
 */
#include "utils/logging.h"

#include "utils/log_record.h"

namespace movena::utils {

void log_message(const LogLocation &location, LogLevel level, std::string_view message) noexcept {
  if (!has_global_logger())
    return;
  const detail::GlobalLoggerLease lease;
  Logger *const logger = lease.holder() != nullptr ? lease.holder()->logger() : nullptr;
  if (logger == nullptr)
    return;
  const bool should_log = level >= logger->level();
  const bool keep = logger->backtrace().is_enabled();
  // Neither flag is set, so no record is built.
  if (!should_log && !keep)
    return;
  try {
    logger->dispatch_record(
        make_log_record(logger->name(), level, location, message), should_log, keep);
  } catch (...) {
    // A log call never reports a failure of its own.
  }
}

} // namespace movena::utils
