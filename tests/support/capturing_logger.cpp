/*
 * Keeps each sunk record in a mutex-guarded vector with owning copies of its texts;
 * ScopedCapturingLogger installs such a logger globally for its lifetime.
 */
#include "support/capturing_logger.h"

#include <algorithm>
#include <iterator>

namespace movena::test {

// The copy and the backtrace size are taken before locking, so only the push_back is held under
// mutex_.
void CapturingLogger::sink_record(const utils::LogRecord &record) {
  CapturedRecord captured{
      .logger_name = std::string(record.logger_name),
      .level = record.level,
      .time = record.time,
      .thread_id = record.thread_id,
      .file_name = record.file_name,
      .line = record.line,
      .function_name = record.function_name,
      .message = std::string(record.message),
      .backtrace_size_when_sunk = backtrace().records().size(),
  };
  const std::scoped_lock lock(mutex_);
  records_.push_back(std::move(captured));
}

// Returns a copy, so the caller can iterate while other threads keep logging.
std::vector<CapturedRecord> CapturingLogger::records() const {
  const std::scoped_lock lock(mutex_);
  return records_;
}

std::vector<std::string> CapturingLogger::messages() const {
  const std::scoped_lock lock(mutex_);
  std::vector<std::string> messages;
  std::transform(
      records_.begin(), records_.end(), std::back_inserter(messages),
      [](const CapturedRecord &record) { return record.message; });
  return messages;
}

void CapturingLogger::clear() {
  const std::scoped_lock lock(mutex_);
  records_.clear();
}

// logger_ shares the logger with the installed holder, so logger() reads the same records the
// global logger sinks.
ScopedCapturingLogger::ScopedCapturingLogger(utils::LogLevel level)
    : logger_(std::make_shared<CapturingLogger>("test", level)) {
  utils::install_global_logger(std::make_unique<utils::LoggerHolder>(logger_));
}

ScopedCapturingLogger::~ScopedCapturingLogger() {
  utils::uninstall_global_logger();
}

} // namespace movena::test
