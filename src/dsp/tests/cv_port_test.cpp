/*
 * Checks a CV input port that sums its upstream output ports into its own buffer over the frames
 * of each block, along with clearing, re-preparing and its ring buffer. The fixture links two
 * output ports holding constant 0.25 and 0.5 into one input port through fake graph nodes, and
 * prepares all three for blocks of 8 frames at 48000 Hz.
 */
#include "dsp/cv_port.h"

#include "support/fake_graph_node.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace movena::dsp {
namespace {

class CVPortTest : public testing::Test {
protected:
  CVPortTest() {
    // The upstream order fixes the connection cache order: entry 0 is first_ and entry 1 is
    // second_, as the sums below bear out.
    destination_node_.add_upstream(first_node_);
    destination_node_.add_upstream(second_node_);
    first_.prepare_for_processing(nullptr, 48000, 8);
    second_.prepare_for_processing(nullptr, 48000, 8);
    destination_.prepare_for_processing(&destination_node_, 48000, 8);
    std::fill(first_.buffer().begin(), first_.buffer().end(), 0.25f);
    std::fill(second_.buffer().begin(), second_.buffer().end(), 0.5f);
  }

  void process(std::uint32_t offset, std::uint32_t count) {
    destination_.process_block(
        test::ProcessingContext::block(offset, count), context_.transport, context_.tempo_map);
  }

  CVPort first_{"first", PortFlow::Output};
  CVPort second_{"second", PortFlow::Output};
  CVPort destination_{"destination", PortFlow::Input};
  test::FakeGraphNode first_node_{first_};
  test::FakeGraphNode second_node_{second_};
  test::FakeGraphNode destination_node_{destination_};
  test::ProcessingContext context_;
};

TEST_F(CVPortTest, AddsTheBlockOfEveryEnabledSourceTimesItsMultiplier) {
  destination_.port_connections_cache()[1].second->multiplier = 2.0f;
  // Frames 2 to 5 get 0.25 + 2 × 0.5 = 1.25, and frames outside the block stay at 0.
  process(2, 4);
  EXPECT_EQ(
      destination_.buffer(), (std::vector{0.0f, 0.0f, 1.25f, 1.25f, 1.25f, 1.25f, 0.0f, 0.0f}));

  destination_.port_connections_cache()[0].second->enabled = false;
  // With the first connection disabled, only the second source counts: 2 × 0.5 = 1.0.
  process(0, 1);
  EXPECT_FLOAT_EQ(destination_.buffer()[0], 1.0f);
}

TEST_F(CVPortTest, RingBufferReceivesTheBlockWhileAReaderIsRegistered) {
  destination_.register_ring_buffer_reader();
  process(0, 3);
  ASSERT_EQ(destination_.ring_buffer()->size(), 3u);
  // The capacity is eight blocks of 8 frames plus one slot, 65.
  EXPECT_EQ(destination_.ring_buffer()->capacity, 8u * 8 + 1);
  destination_.unregister_ring_buffer_reader();
}

TEST_F(CVPortTest, ClearWithTheLargestCountClearsToTheEnd) {
  std::fill(destination_.buffer().begin(), destination_.buffer().end(), 1.0f);
  // A count of the largest 64-bit value clears frames 5 to 7 without running past the end.
  destination_.clear_buffer(5, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(destination_.buffer(), (std::vector{1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}));

  destination_.clear_buffer(1, 2);
  EXPECT_EQ(destination_.buffer(), (std::vector{1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(CVPortTest, PreparingAgainKeepsTheSamplesThatFitAndReleaseKeepsTheStorage) {
  // Growing from 8 to 10 frames keeps the 8 samples already there and zeroes the 2 new ones.
  first_.prepare_for_processing(nullptr, 48000, 10);
  EXPECT_EQ(
      first_.buffer(),
      (std::vector{0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.0f, 0.0f}));

  const auto capacity = first_.buffer().capacity();
  // Release empties the buffer but keeps its allocation, and drops the ring buffer.
  first_.release_resources();
  EXPECT_TRUE(first_.buffer().empty());
  EXPECT_EQ(first_.buffer().capacity(), capacity);
  EXPECT_EQ(first_.ring_buffer(), nullptr);
}

} // namespace
} // namespace movena::dsp
