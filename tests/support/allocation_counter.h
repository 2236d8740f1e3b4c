#pragma once

// Linking movena_allocation_counter replaces the global allocator of the test program with one that
// counts, per thread, the calls made: operator new and delete, and the malloc family (malloc,
// calloc, realloc, free, posix_memalign, aligned_alloc, memalign), which code loaded into the
// program (JUCE's buffers, a plug-in module) calls too. Freeing a null pointer is not counted.
// Under AddressSanitizer, which owns the malloc family, only operator new and delete are counted.

namespace movena::test {

// How many allocations and frees the calling thread has made so far.
long allocations_on_this_thread() noexcept;

} // namespace movena::test
