#pragma once

// Counts the heap allocations of a test executable. Link movena_counting_allocator: it replaces the
// global operator new and delete.

namespace movena::test {

/// Calls of the global operator new so far, from every thread.
long allocation_count() noexcept;

} // namespace movena::test
