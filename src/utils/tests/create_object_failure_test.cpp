// A registry whose table cannot grow: the object being created must not leak.
// The table's storage is the only aligned allocation on this path, so failing
// aligned allocations makes registration fail.

#include "registry_test_kinds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {
bool fail_aligned_allocations = false;
} // namespace

void *operator new(std::size_t size, std::align_val_t alignment) {
  const auto align = static_cast<std::size_t>(alignment);
  if (!fail_aligned_allocations)
    if (void *memory = std::aligned_alloc(align, (size + align - 1) / align * align))
      return memory;
  throw std::bad_alloc();
}
void operator delete(void *memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete(void *memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}

namespace movena::utils::test {
namespace {

TEST(CreateObject, DestroysTheNewObjectWhenRegistrationFails) {
  JackRegistry jacks;
  fail_aligned_allocations = true;
  EXPECT_THROW(jacks.create_object<MonoJack>("lost"), std::bad_alloc);
  fail_aligned_allocations = false;
  EXPECT_EQ(Jack::alive, 0);
  EXPECT_EQ(jacks.size(), 0u);

  const auto ref = jacks.create_object<MonoJack>("kept");
  EXPECT_EQ(Jack::alive, 1);
  EXPECT_EQ(jacks.reference_count(ref.id()), 1);
}

} // namespace
} // namespace movena::utils::test
