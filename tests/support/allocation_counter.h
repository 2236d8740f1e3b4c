#pragma once

// Linking movena_allocation_counter replaces the global operator new of the test program with one
// that counts, per thread, the allocations made.

namespace movena::test {

// How many allocations the calling thread has made so far.
long allocations_on_this_thread() noexcept;

} // namespace movena::test
