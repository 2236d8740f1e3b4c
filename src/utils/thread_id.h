#pragma once

#include <cstdint>

namespace movena::utils {

/// The kernel's id of the calling thread, asked for once per thread.
std::uint64_t current_thread_id() noexcept;

} // namespace movena::utils
