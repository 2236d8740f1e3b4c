#pragma once

#include "utils/global_logger.h"
#include "utils/logger.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace movena::test {

// A record as a capturing logger keeps it, with its own copies of the texts.
struct CapturedRecord {
  std::string logger_name;
  utils::LogLevel level = utils::LogLevel::Trace;
  std::chrono::sys_time<std::chrono::nanoseconds> time{};
  std::uint64_t thread_id = 0;
  std::string file_name;
  std::int32_t line = 0;
  std::string function_name;
  std::string message;
  // How many records the backtrace held when this one was sunk.
  std::size_t backtrace_size_when_sunk = 0;
};

// A logger whose sink keeps every record it is given.
class CapturingLogger : public utils::Logger {
public:
  explicit CapturingLogger(
      std::string name = "test", utils::LogLevel level = utils::LogLevel::Trace)
      : Logger(std::move(name), level) {}

  std::vector<CapturedRecord> records() const;
  std::vector<std::string> messages() const;
  void clear();

protected:
  void sink_record(const utils::LogRecord &record) override;

private:
  mutable std::mutex mutex_;
  std::vector<CapturedRecord> records_;
};

// Installs a capturing logger as the global logger for the lifetime of this object.
class ScopedCapturingLogger {
public:
  explicit ScopedCapturingLogger(utils::LogLevel level = utils::LogLevel::Trace);
  ~ScopedCapturingLogger();
  ScopedCapturingLogger(const ScopedCapturingLogger &) = delete;
  ScopedCapturingLogger &operator=(const ScopedCapturingLogger &) = delete;

  CapturingLogger &logger() const noexcept { return *logger_; }
  CapturingLogger *operator->() const noexcept { return logger_.get(); }

private:
  std::shared_ptr<CapturingLogger> logger_;
};

} // namespace movena::test
