/*
 * Tests MidiPort's block handling: queued events move into current events when their time falls in
 * the block, upstream output ports are merged in through the connection cache, a registered reader
 * gets a ring buffer copy, and ranges can be cleared or resources released. The fixture wires the
 * source output port upstream of the destination input port through fake graph nodes and prepares
 * both, so each test starts with the destination's connection cache pointing at the source.
 */
#include "dsp/midi_port.h"

#include "support/fake_graph_node.h"
#include "support/midi_events.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace movena::dsp {
namespace {

using test::events_of;
using test::note_on;

class MidiPortTest : public testing::Test {
protected:
  // The upstream link is added before preparing, because preparing a port rebuilds its connection
  // cache from its node's upstream nodes.
  MidiPortTest() {
    destination_node_.add_upstream(source_node_);
    source_.prepare_for_processing(&source_node_, 48000, 64);
    destination_.prepare_for_processing(&destination_node_, 48000, 64);
  }

  void process(MidiPort &port, std::uint32_t offset, std::uint32_t count) {
    port.process_block(
        test::ProcessingContext::block(offset, count), context_.transport, context_.tempo_map);
  }

  // Ports are declared before the nodes so they are built first; each FakeGraphNode takes a
  // reference to its port.
  MidiPort source_{"source", PortFlow::Output};
  MidiPort destination_{"destination", PortFlow::Input};
  test::FakeGraphNode source_node_{source_};
  test::FakeGraphNode destination_node_{destination_};
  test::ProcessingContext context_;
};

// Time 100 lies outside block 0..63, so it stays queued; block 64..127 moves it into current
// events, and block 128 shows current events are refilled each block rather than kept.
TEST_F(MidiPortTest, QueuedEventWaitsForTheBlockThatHoldsIt) {
  destination_.midi_events().queued_events.push_back(note_on(100));

  process(destination_, 0, 64);
  EXPECT_TRUE(events_of(destination_.midi_events().current_events).empty());
  EXPECT_EQ(events_of(destination_.midi_events().queued_events), std::vector{note_on(100)});

  process(destination_, 64, 64);
  EXPECT_EQ(events_of(destination_.midi_events().current_events), std::vector{note_on(100)});
  EXPECT_TRUE(events_of(destination_.midi_events().queued_events).empty());

  process(destination_, 128, 64);
  EXPECT_TRUE(events_of(destination_.midi_events().current_events).empty());
}

// The source is processed over 0..63, so only its event at time 3 reaches its current events and
// time 70 stays queued; the destination then lists its own queued event at 5 before the upstream
// one at 3, so order is queued first, not by time.
TEST_F(MidiPortTest, MergesTheUpstreamEventsOfTheBlockAfterTheQueuedOnes) {
  source_.midi_events().queued_events.push_back(note_on(3, 61));
  source_.midi_events().queued_events.push_back(note_on(70, 62));
  destination_.midi_events().queued_events.push_back(note_on(5, 63));
  process(source_, 0, 64);
  process(destination_, 0, 64);
  EXPECT_EQ(
      events_of(destination_.midi_events().current_events),
      (std::vector{note_on(5, 63), note_on(3, 61)}));

  // The connection's enabled flag is read on each block; the destination's own queued event was
  // consumed by the first pass, so nothing is left.
  destination_.port_connections_cache()[0].second->enabled = false;
  process(destination_, 0, 64);
  EXPECT_TRUE(events_of(destination_.midi_events().current_events).empty());
}

// All 30 events at times 0 to 29 fall in the block, but the ring keeps only 24 of them, times 0 to
// 23, and pops them newest first, from 23 down to 0; the reader is registered before processing so
// the pass fills the ring.
TEST_F(MidiPortTest, RingBufferKeepsTheBlocksFirst24EventsInReverseOrder) {
  for (std::uint32_t i = 0; i < 30; ++i)
    destination_.midi_events().queued_events.push_back(note_on(i));
  destination_.register_ring_buffer_reader();
  process(destination_, 0, 64);
  destination_.unregister_ring_buffer_reader();

  auto *ring = destination_.ring_buffer();
  ASSERT_EQ(ring->size(), 24u);
  for (std::uint32_t expected = 24; expected-- > 0;) {
    MidiEvent event;
    ASSERT_TRUE(ring->pop(event));
    EXPECT_EQ(event, note_on(expected));
  }
}

// Events at times 4 and 5 are removed while 0 and 9 stay.
TEST_F(MidiPortTest, ClearBufferRemovesTheRangesEvents) {
  for (std::uint32_t time : {0u, 4u, 5u, 9u})
    destination_.midi_events().current_events.push_back(note_on(time));
  destination_.clear_buffer(4, 5);
  EXPECT_EQ(
      events_of(destination_.midi_events().current_events), (std::vector{note_on(0), note_on(9)}));
}

// Releasing drops only the ring buffer: queued events survive and their reserved capacity is kept.
TEST_F(MidiPortTest, ReleaseKeepsTheEventsAndFreesTheRingBuffer) {
  destination_.midi_events().queued_events.push_back(note_on(100));
  destination_.release_resources();
  EXPECT_EQ(destination_.ring_buffer(), nullptr);
  EXPECT_EQ(events_of(destination_.midi_events().queued_events), std::vector{note_on(100)});
  EXPECT_GE(destination_.midi_events().queued_events.capacity(), max_midi_events);
}

} // namespace
} // namespace movena::dsp
