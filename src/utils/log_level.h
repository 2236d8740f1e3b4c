/*
 * Log levels with fixed values 0 to 4, stored as 32-bit integers.
 */
#pragma once

#include <cstdint>

namespace movena::utils {

enum class LogLevel : std::int32_t {
  Trace = 0,
  Debug = 1,
  Info = 2,
  Warn = 3,
  Error = 4,
};

} // namespace movena::utils
