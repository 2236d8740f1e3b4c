#pragma once

// The libraries' logging facade. Every call returns at once, formatting nothing, when no logger
// is installed:
//
//   log_formatted (std::source_location::current (), LogLevel::Info, "loaded {}", name);

#include "utils/global_logger.h"
#include "utils/log_level.h"

#include <fmt/format.h>

#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

namespace movena::utils {

using LogLocation = std::optional<std::source_location>;

/// Sinks the message when its level reaches the logger's threshold and keeps it in the logger's
/// backtrace when that is on. Never fails: a failing sink loses only the record.
void log_message(const LogLocation &location, LogLevel level, std::string_view message) noexcept;

inline void log_warning_message(const LogLocation &location, std::string_view message) noexcept {
  log_message(location, LogLevel::Warn, message);
}

template <typename... Args>
void log_formatted(
    const LogLocation &location, LogLevel level, fmt::format_string<Args...> format,
    Args &&...args) noexcept {
  if (!has_global_logger())
    return;
  try {
    fmt::memory_buffer message;
    fmt::format_to(fmt::appender(message), format, std::forward<Args>(args)...);
    log_message(location, level, std::string_view(message.data(), message.size()));
  } catch (...) {
    // A message that cannot be formatted is dropped, like any other failed log call.
  }
}

} // namespace movena::utils
