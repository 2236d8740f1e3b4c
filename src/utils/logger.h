#pragma once

#include "utils/log_backtrace.h"
#include "utils/log_level.h"
#include "utils/log_record.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace movena::utils {

/// The process-wide logger that the workstation installs. Subclasses write records to their sinks.
class Logger {
public:
  explicit Logger(std::string name, LogLevel level = LogLevel::Info);
  virtual ~Logger() = default;
  Logger(const Logger &) = delete;
  Logger &operator=(const Logger &) = delete;

  std::string_view name() const noexcept { return name_; }

  /// The threshold: records below it reach only the backtrace. Read and changed from any thread.
  LogLevel level() const noexcept { return level_.load(std::memory_order_relaxed); }
  void set_level(LogLevel level) noexcept { level_.store(level, std::memory_order_relaxed); }

  LogBacktrace &backtrace() noexcept { return backtrace_; }
  const LogBacktrace &backtrace() const noexcept { return backtrace_; }

  /// Sinks the record when `should_log`, then keeps it in the backtrace when `keep`.
  void dispatch_record(const LogRecord &record, bool should_log, bool keep);

protected:
  virtual void sink_record(const LogRecord &record) = 0;

private:
  std::string name_;
  std::atomic<LogLevel> level_;
  LogBacktrace backtrace_;
};

/// What the global logger pointer points to.
class LoggerHolder {
public:
  explicit LoggerHolder(std::shared_ptr<Logger> logger, std::filesystem::path path = {})
      : logger_(std::move(logger)),
        path_(std::move(path)) {}

  Logger *logger() const noexcept { return logger_.get(); }
  const std::filesystem::path &path() const noexcept { return path_; }

private:
  std::shared_ptr<Logger> logger_;
  std::filesystem::path path_;
};

} // namespace movena::utils
