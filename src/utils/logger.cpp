/*
 * Builds a named logger and hands each record to the subclass sink, its backtrace, or both.
 */
#include "utils/logger.h"

namespace movena::utils {

Logger::Logger(std::string name, LogLevel level) : name_(std::move(name)), level_(level) {}

void Logger::dispatch_record(const LogRecord &record, bool should_log, bool keep) {
  if (should_log)
    sink_record(record);
  if (keep)
    backtrace_.push(record);
}

} // namespace movena::utils
