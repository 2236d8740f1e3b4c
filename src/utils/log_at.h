// Logging from helpers: records name the line of the helper's caller.
#pragma once

#include "utils/logging.h"

#include <source_location>
#include <type_traits>
#include <utility>

namespace movena::utils {

/// A format string with the source location of the call that wrote it. As a helper's parameter it
/// makes records name the helper's caller rather than the helper.
template <typename... Args>
struct LocatedFormat {
  template <typename Text>
  consteval LocatedFormat(
      const Text &text, std::source_location where = std::source_location::current())
      : format(text),
        location(where) {}

  fmt::format_string<Args...> format;
  std::source_location location;
};

/// log_formatted at the location of the call:
///
///   log_at (LogLevel::Warn, "could not load {}", path);
template <typename... Args>
void log_at(
    LogLevel level, LocatedFormat<std::type_identity_t<Args>...> format, Args &&...args) noexcept {
  log_formatted(format.location, level, format.format, std::forward<Args>(args)...);
}

} // namespace movena::utils
