/*
 * Returns the calling thread's kernel id, calling gettid once per thread and keeping it
 * thread-locally.
 */
#include "utils/thread_id.h"

#include <unistd.h>

namespace movena::utils {

std::uint64_t current_thread_id() noexcept {
  thread_local const auto id = static_cast<std::uint64_t>(::gettid());
  return id;
}

} // namespace movena::utils
