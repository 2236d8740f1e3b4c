/*
 * Replaces the global allocator so that each operator new and delete call, and outside
 * AddressSanitizer each malloc-family call, adds one to a per-thread counter and then goes to the
 * C library's allocator through the raw_ helpers. The counter is thread_local, so
 * allocations_on_this_thread reads it without locking and sees only the calling thread's calls.
 */
#include "support/allocation_counter.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

thread_local long counted = 0;

void note() noexcept {
  ++counted;
}

// Null is passed on to free but not counted.
void note_free(void *memory) noexcept {
  if (memory != nullptr)
    note();
}

} // namespace

#if defined(__SANITIZE_ADDRESS__)

namespace {
void *raw_malloc(std::size_t size) noexcept {
  return std::malloc(size);
}
// aligned_alloc needs a size that is a multiple of the alignment, so the size is rounded up:
// alignment 64 and size 100 give (100 + 63) / 64 * 64 = 128.
void *raw_memalign(std::size_t alignment, std::size_t size) noexcept {
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void raw_free(void *memory) noexcept {
  std::free(memory);
}
} // namespace

#else

// glibc's allocator under its own names, so the replacements below can reach it.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *memory, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *memory);
}

namespace {
// The replacement malloc cannot call malloc, which would reach itself, so the raw helpers call
// glibc's internal names.
void *raw_malloc(std::size_t size) noexcept {
  return __libc_malloc(size);
}
void *raw_memalign(std::size_t alignment, std::size_t size) noexcept {
  return __libc_memalign(alignment, size);
}
void raw_free(void *memory) noexcept {
  __libc_free(memory);
}
// A nonzero power of two that is a multiple of the pointer size: with 8-byte pointers, 16 passes
// and 24 fails, since 24 & 23 is 16.
bool valid_alignment(std::size_t alignment) noexcept {
  return alignment != 0 && alignment % sizeof(void *) == 0 && (alignment & (alignment - 1)) == 0;
}
} // namespace

extern "C" {

void *malloc(std::size_t size) noexcept {
  note();
  return raw_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) noexcept {
  note();
  return __libc_calloc(count, size);
}

void *realloc(void *memory, std::size_t size) noexcept {
  note();
  return __libc_realloc(memory, size);
}

void free(void *memory) noexcept {
  note_free(memory);
  raw_free(memory);
}

// Counted even when it then fails with EINVAL or ENOMEM.
int posix_memalign(void **result, std::size_t alignment, std::size_t size) noexcept {
  note();
  if (!valid_alignment(alignment))
    return EINVAL;
  void *memory = raw_memalign(alignment, size);
  if (memory == nullptr)
    return ENOMEM;
  *result = memory;
  return 0;
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  note();
  return raw_memalign(alignment, size);
}

void *memalign(std::size_t alignment, std::size_t size) noexcept {
  note();
  return raw_memalign(alignment, size);
}

} // extern "C"

#endif

// Zero bytes become one so each call returns a distinct non-null pointer; failure throws
// std::bad_alloc.
void *operator new(std::size_t size) {
  note();
  if (void *memory = raw_malloc(size == 0 ? 1 : size))
    return memory;
  throw std::bad_alloc();
}

// Array forms forward to the single forms, so each call counts once.
void *operator new[](std::size_t size) {
  return ::operator new(size);
}

void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  note();
  return raw_malloc(size == 0 ? 1 : size);
}

void *operator new[](std::size_t size, const std::nothrow_t &tag) noexcept {
  return ::operator new(size, tag);
}

void *operator new(std::size_t size, std::align_val_t alignment) {
  note();
  if (void *memory = raw_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size))
    return memory;
  throw std::bad_alloc();
}

void *operator new[](std::size_t size, std::align_val_t alignment) {
  return ::operator new(size, alignment);
}

void operator delete(void *memory) noexcept {
  note_free(memory);
  raw_free(memory);
}

// Every array, sized and aligned delete forwards here, so each free counts once; memory from the
// aligned path is also released by raw_free.
void operator delete[](void *memory) noexcept {
  ::operator delete(memory);
}

void operator delete(void *memory, std::size_t) noexcept {
  ::operator delete(memory);
}

void operator delete[](void *memory, std::size_t) noexcept {
  ::operator delete(memory);
}

void operator delete(void *memory, std::align_val_t) noexcept {
  ::operator delete(memory);
}

void operator delete[](void *memory, std::align_val_t) noexcept {
  ::operator delete(memory);
}

void operator delete(void *memory, std::size_t, std::align_val_t) noexcept {
  ::operator delete(memory);
}

void operator delete[](void *memory, std::size_t, std::align_val_t) noexcept {
  ::operator delete(memory);
}

namespace movena::test {

long allocations_on_this_thread() noexcept {
  return counted;
}

} // namespace movena::test
