#pragma once

#include "utils/log_level.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>

namespace movena::utils {

/// One log call, made on the caller's stack: the views live only as long as the call.
struct LogRecord {
  std::string_view logger_name;
  LogLevel level = LogLevel::Trace;
  std::chrono::sys_time<std::chrono::nanoseconds> time{};
  std::uint64_t thread_id = 0;
  std::array<std::uint64_t, 2> reserved{};
  const char *file_name = "";
  std::int32_t line = 0;
  const char *function_name = "";
  std::string_view message;
};

/// A record of this moment on this thread. Without a location the file and function names are
/// empty and the line is 0.
LogRecord make_log_record(
    std::string_view logger_name, LogLevel level,
    const std::optional<std::source_location> &location, std::string_view message) noexcept;

} // namespace movena::utils
