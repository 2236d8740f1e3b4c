/*
 * Fills a LogRecord for one call: the current system time in nanoseconds, the calling thread's id,
 * and the source location when one is given. The name and message are kept as views, not copied.
 */
#include "utils/log_record.h"

#include "utils/thread_id.h"

namespace movena::utils {

LogRecord make_log_record(
    std::string_view logger_name, LogLevel level,
    const std::optional<std::source_location> &location, std::string_view message) noexcept {
  LogRecord record;
  record.logger_name = logger_name;
  record.level = level;
  record.time =
      std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  record.thread_id = current_thread_id();
  if (location) {
    record.file_name = location->file_name();
    record.line = static_cast<std::int32_t>(location->line());
    record.function_name = location->function_name();
  }
  record.message = message;
  return record;
}

} // namespace movena::utils
