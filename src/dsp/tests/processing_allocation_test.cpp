// Counts heap allocations (operator new and the malloc family) made while prepared ports process
// blocks: there must be none.
#include "dsp/audio_port.h"
#include "dsp/cv_port.h"
#include "dsp/midi_port.h"

#include "support/fake_graph_node.h"
#include "support/processing_context.h"

#include "support/allocation_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace movena::dsp {
namespace {

constexpr std::uint32_t block_length = 256;

/// A destination port of kind PortT fed by `source_count` upstream ports of its kind.
template <typename PortT>
struct Wiring {
  template <typename... Args>
  Wiring(int source_count, const Args &...args)
      : destination(std::make_unique<PortT>("in", PortFlow::Input, args...)),
        destination_node(*destination) {
    for (int i = 0; i < source_count; ++i) {
      sources.push_back(std::make_unique<PortT>("out", PortFlow::Output, args...));
      nodes.push_back(std::make_unique<test::FakeGraphNode>(*sources.back()));
      destination_node.add_upstream(*nodes.back());
      sources.back()->prepare_for_processing(nodes.back().get(), 48000, block_length);
    }
    destination->prepare_for_processing(&destination_node, 48000, block_length);
    destination->register_ring_buffer_reader();
  }

  std::vector<std::unique_ptr<PortT>> sources;
  std::vector<std::unique_ptr<test::FakeGraphNode>> nodes;
  std::unique_ptr<PortT> destination;
  test::FakeGraphNode destination_node;
};

TEST(ProcessingAllocation, PreparedPortsProcessWithoutAllocating) {
  Wiring<AudioPort> audio(
      4, AudioPort::BusLayout::Stereo, std::uint8_t{2}, AudioPort::Purpose::Main);
  Wiring<AudioPort> mono(1, AudioPort::BusLayout::Mono, std::uint8_t{1}, AudioPort::Purpose::Main);
  Wiring<CVPort> cv(2);
  Wiring<MidiPort> midi(2);
  for (auto &source : audio.sources)
    source->buffer()->setSample(0, 0, 0.5f);
  audio.destination->set_clip_enabled(true);
  test::ProcessingContext context;

  const movena::testing::AllocationCounter allocations;
  for (std::uint32_t block = 0; block < 16; ++block) {
    const auto time = test::ProcessingContext::block(0, block_length);
    for (auto &source : midi.sources) {
      source->midi_events().queued_events.push_back(
          MidiEvent{.raw_message = {0x90, 60, 100}, .time = block % block_length});
      source->process_block(time, context.transport, context.tempo_map);
    }
    audio.destination->process_block(time, context.transport, context.tempo_map);
    mono.destination->copy_audio_from(*audio.destination, time);
    cv.destination->process_block(time, context.transport, context.tempo_map);
    midi.destination->process_block(time, context.transport, context.tempo_map);
    audio.destination->clear_buffer(0, block_length);
    cv.destination->clear_buffer(0, block_length);
    midi.destination->clear_buffer(0, block_length);
  }
  EXPECT_EQ(allocations.count(), 0);
  EXPECT_EQ(midi.destination->midi_events().current_events.size(), 0u);
}

} // namespace
} // namespace movena::dsp
