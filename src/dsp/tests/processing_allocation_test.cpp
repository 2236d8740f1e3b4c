// Counts heap allocations (operator new and the malloc family) made while prepared ports and
// processors process blocks: there must be none.
#include "dsp/audio_port.h"
#include "dsp/cv_port.h"
#include "dsp/midi_port.h"
#include "dsp/parameter_registry.h"
#include "dsp/port_registry.h"
#include "dsp/processor_base.h"
#include "dsp/processor_parameter.h"

#include "support/fader_rig.h"
#include "support/fake_graph_node.h"
#include "support/processing_context.h"

#include "support/allocation_counter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace movena::dsp {
namespace {

// Used both as the prepared maximum and as the length of every processed block, so each block
// fills the prepared size.
constexpr std::uint32_t block_length = 256;

/// A destination port of kind PortT fed by `source_count` upstream ports of its kind.
template <typename PortT>
struct Wiring {
  // Each source gets its own node, wired upstream and prepared before the destination is prepared,
  // because preparing the destination builds its connection cache from those nodes; the extra
  // arguments go to every port's constructor, and the reader is registered so the ring buffer is
  // also written during the measured loop.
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

  // Members are destroyed in reverse order, so destination_node goes first and each node goes
  // before the source it refers to.
  std::vector<std::unique_ptr<PortT>> sources;
  std::vector<std::unique_ptr<test::FakeGraphNode>> nodes;
  std::unique_ptr<PortT> destination;
  test::FakeGraphNode destination_node;
};

// All wiring and preparing happen before the counter is first read, so only the 16 processed
// blocks are counted.
TEST(ProcessingAllocation, PreparedPortsProcessWithoutAllocating) {
  Wiring<AudioPort> audio(
      4, AudioPort::BusLayout::Stereo, std::uint8_t{2}, AudioPort::Purpose::Main);
  Wiring<AudioPort> mono(1, AudioPort::BusLayout::Mono, std::uint8_t{1}, AudioPort::Purpose::Main);
  Wiring<CVPort> cv(2);
  Wiring<MidiPort> midi(2);
  // Every audio source gets a nonzero first sample, and clipping is enabled on the destination
  // that merges them.
  for (auto &source : audio.sources)
    source->buffer()->setSample(0, 0, 0.5f);
  audio.destination->set_clip_enabled(true);
  test::ProcessingContext context;

  const long before = movena::test::allocations_on_this_thread();
  for (std::uint32_t block = 0; block < 16; ++block) {
    const auto time = test::ProcessingContext::block(0, block_length);
    // Each MIDI source gets a new queued event each block at a time inside the block and is
    // processed, so the destination has upstream events to merge.
    for (auto &source : midi.sources) {
      source->midi_events().queued_events.push_back(
          MidiEvent{.raw_message = {0x90, 60, 100}, .time = block % block_length});
      source->process_block(time, context.transport, context.tempo_map);
    }
    audio.destination->process_block(time, context.transport, context.tempo_map);
    mono.destination->copy_audio_from(*audio.destination, time);
    cv.destination->process_block(time, context.transport, context.tempo_map);
    midi.destination->process_block(time, context.transport, context.tempo_map);
    // Every destination is cleared over the whole block, which is why the MIDI destination ends
    // with no current events.
    audio.destination->clear_buffer(0, block_length);
    cv.destination->clear_buffer(0, block_length);
    midi.destination->clear_buffer(0, block_length);
  }
  EXPECT_EQ(movena::test::allocations_on_this_thread() - before, 0);
  EXPECT_EQ(midi.destination->midi_events().current_events.size(), 0u);
}

/// Passes its inputs through, with an audio, a CV and a MIDI port of each flow and parameters that
/// follow automation and CV modulation.
class PassThroughProcessor : public ProcessorBase {
public:
  // Each flow's list gets audio at index 0, CV at 1 and MIDI at 2, the indices input<PortT>(i)
  // relies on.
  PassThroughProcessor(PortRegistry &ports, ParameterRegistry &params, int parameter_count)
      : ProcessorBase(ports, params, "pass-through") {
    for (const PortFlow flow : {PortFlow::Input, PortFlow::Output}) {
      auto &list = flow == PortFlow::Input ? input_ports_ : output_ports_;
      list.push_back(port_registry_.create_object<AudioPort>(
          "audio", flow, AudioPort::BusLayout::Stereo, std::uint8_t{2}, AudioPort::Purpose::Main));
      list.push_back(port_registry_.create_object<CVPort>("cv", flow));
      list.push_back(port_registry_.create_object<MidiPort>("midi", flow));
    }
    for (int i = 0; i < parameter_count; ++i) {
      params_.push_back(param_registry_.create_object<ProcessorParameter>(
          port_registry_, ProcessorParameter::UniqueId{"p"}, ParameterRange{}, "param"));
    }
  }

  ProcessorParameter &parameter(std::size_t i) {
    return *params_[i].get_object_as<ProcessorParameter>();
  }
  template <typename PortT>
  PortT &input(std::size_t i) {
    return *input_ports_[i].get_object_as<PortT>();
  }
};

TEST(ProcessingAllocation, PreparedProcessorWithParametersProcessesWithoutAllocating) {
  PortRegistry ports;
  ParameterRegistry params;
  constexpr int parameter_count = 8;
  PassThroughProcessor processor(ports, params, parameter_count);
  CVPort lfo("lfo", PortFlow::Output);
  test::FakeGraphNode lfo_node(lfo);
  lfo.prepare_for_processing(nullptr, 48000, block_length);
  std::vector<std::unique_ptr<test::FakeGraphNode>> modulation_nodes;
  for (std::size_t i = 0; i < parameter_count; ++i) {
    auto &parameter = processor.parameter(i);
    // The automation value changes with the block and differs per parameter: at frame 512
    // parameter 3 gets ((512 / 256 + 3) % 10) / 10 = 0.5.
    parameter.set_automation_value_provider(
        [i](std::uint64_t frame) { return float((frame / block_length + i) % 10) / 10.0f; });
    // Each parameter's modulation input gets its own node with the LFO upstream and is prepared
    // before the processor is.
    auto *modulation = parameter.modulation_input_port().get_object_as<CVPort>();
    auto &node = *modulation_nodes.emplace_back(std::make_unique<test::FakeGraphNode>(*modulation));
    node.add_upstream(lfo_node);
    modulation->prepare_for_processing(&node, 48000, block_length);
  }
  processor.prepare_for_processing(nullptr, 48000, block_length);
  test::ProcessingContext context;

  const long before = movena::test::allocations_on_this_thread();
  for (std::uint32_t block = 0; block < 16; ++block) {
    // The LFO's first sample cycles through 0, 0.125, 0.25 and 0.375.
    lfo.buffer()[0] = float(block % 4) / 8.0f;
    processor.input<AudioPort>(0).buffer()->setSample(1, 7, 0.5f);
    processor.input<CVPort>(1).buffer()[3] = 0.25f;
    processor.input<MidiPort>(2).midi_events().current_events.push_back(
        MidiEvent{.raw_message = {0x90, 60, 100}, .time = block % block_length});
    auto time = test::ProcessingContext::block(0, block_length);
    // The global start frame moves on by one block each time, so the automation providers see new
    // frames.
    time.global_start_frame = time.global_start_frame_with_offset = block * block_length;
    processor.process_block(time, context.transport, context.tempo_map);
  }
  EXPECT_EQ(movena::test::allocations_on_this_thread() - before, 0);
  // The changed-parameter list still has exactly one slot per parameter after processing.
  EXPECT_EQ(processor.processing_caches()->changed_parameters.capacity(), parameter_count);
}

TEST(ProcessingAllocation, PreparedFadersProcessWithoutAllocating) {
  test::FaderRig audio(Fader::Type::Audio);
  audio.turn_every_audio_step_on();
  test::FaderRig midi(Fader::Type::Midi);
  audio.prepare(48000, block_length);
  midi.prepare(48000, block_length);
  // The MIDI fader's output queue is emptied before each block, so at the end it holds only the
  // last block's single event.
  auto &midi_output = midi.midi_output().midi_events().queued_events;

  long allocations = 0;
  for (std::uint32_t block = 0; block < 16; ++block) {
    // A new gain every fourth block, so some blocks ramp and others hold.
    if (block % 4 == 0) {
      // Blocks 0 and 8 set 0.5 and blocks 4 and 12 set 1.5; the blocks in between keep the last
      // gain.
      test::FaderRig::set_real(*audio.gain, block % 8 == 0 ? 0.5f : 1.5f);
      test::FaderRig::set_real(*midi.gain, block % 8 == 0 ? 0.5f : 1.5f);
    }
    audio.audio_input().buffer()->setSample(1, 0, 0.5f);
    midi.midi_input().midi_events().current_events.push_back(
        MidiEvent{.raw_message = {0x90, 60, 100}, .time = block});
    midi_output.clear();

    // Only the two process calls are counted, so setting gains and pushing input events stay
    // outside the count.
    const long before = movena::test::allocations_on_this_thread();
    audio.process(0, block_length);
    midi.process(0, block_length);
    allocations += movena::test::allocations_on_this_thread() - before;
  }
  EXPECT_EQ(allocations, 0);
  // One preprocess call per block on the audio fader.
  EXPECT_EQ(audio.preprocess_calls, 16);
  EXPECT_EQ(midi_output.size(), 1u);
}

} // namespace
} // namespace movena::dsp
