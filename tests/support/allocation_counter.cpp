#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local long allocation_count = 0;
} // namespace

void *operator new(std::size_t size) {
  ++allocation_count;
  if (void *memory = std::malloc(size == 0 ? 1 : size)) {
    return memory;
  }
  throw std::bad_alloc();
}

void operator delete(void *memory) noexcept {
  std::free(memory);
}

void operator delete(void *memory, std::size_t) noexcept {
  std::free(memory);
}

namespace movena::test {

long allocations_on_this_thread() noexcept {
  return allocation_count;
}

} // namespace movena::test
