/*
 * Checks RingBuffer under both RingOverwrite modes: a new ring is empty with zeroed slots, a ring
 * of capacity n holds n-1 values and drops the oldest when full, and order survives the indices
 * wrapping.
 */
#include "dsp/ring_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace movena::dsp {
namespace {

// Pops until pop returns false, so the values come out oldest first and the ring is left empty.
std::vector<float> drain(RingBuffer<float> &ring) {
  std::vector<float> values;
  for (float value; ring.pop(value);)
    values.push_back(value);
  return values;
}

class RingBufferOverwrite : public testing::TestWithParam<RingOverwrite> {};

TEST_P(RingBufferOverwrite, StartsZeroedAndEmpty) {
  RingBuffer<float> ring(4);
  EXPECT_EQ(ring.capacity, 4u);
  EXPECT_EQ(ring.size(), 0u);
  for (std::uint64_t i = 0; i < ring.capacity; ++i)
    EXPECT_EQ(ring.data[i][0], 0u);
  float value = -1.0f;
  EXPECT_FALSE(ring.pop(value));
}

TEST_P(RingBufferOverwrite, HoldsCapacityMinusOneAndDropsTheOldest) {
  RingBuffer<float> ring(4);
  for (float value : {1.0f, 2.0f, 3.0f})
    ring.force_push(value, GetParam());
  EXPECT_EQ(ring.size(), 3u);

  // Capacity 4 holds three values, so pushing 4 and 5 onto 1, 2, 3 drops 1 and then 2, leaving 3,
  // 4, 5.
  ring.force_push(std::span<const float>({4.0f, 5.0f}), GetParam());
  EXPECT_EQ(ring.size(), 3u);
  EXPECT_EQ(drain(ring), (std::vector{3.0f, 4.0f, 5.0f}));
}

TEST_P(RingBufferOverwrite, KeepsOrderAcrossTheWrap) {
  RingBuffer<float> ring(3);
  for (int round = 0; round < 5; ++round) {
    ring.force_push(static_cast<float>(round), GetParam());
    float value = -1.0f;
    ASSERT_TRUE(ring.pop(value));
    EXPECT_EQ(value, static_cast<float>(round));
  }
  EXPECT_EQ(ring.read_index.load(), ring.write_index.load());
}

INSTANTIATE_TEST_SUITE_P(
    BothOrders, RingBufferOverwrite,
    testing::Values(RingOverwrite::DropOldestFirst, RingOverwrite::StoreFirst));

} // namespace
} // namespace movena::dsp
