// Counts heap allocations made on one thread, by replacing the global allocator of the test
// program: operator new and delete, and the malloc family (malloc, calloc, realloc, free,
// posix_memalign, aligned_alloc, memalign), which code loaded into the program (JUCE's buffers,
// a plug-in module) calls too. Under AddressSanitizer, which owns the malloc family, only
// operator new and delete are counted.
#pragma once

namespace movena::testing {

/// Counts the calls made on the constructing thread while it lives; freeing a null pointer is
/// not counted. One at a time per thread.
class AllocationCounter {
public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter &) = delete;
  AllocationCounter &operator=(const AllocationCounter &) = delete;

  /// Allocations, reallocations and frees counted so far.
  long count() const;
};

} // namespace movena::testing
