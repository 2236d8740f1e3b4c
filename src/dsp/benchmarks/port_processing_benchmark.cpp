// Port processing against the memory bandwidth of copying the same data with memcpy.
#include "dsp/audio_port.h"
#include "dsp/midi_event.h"

#include "support/fake_graph_node.h"
#include "support/processing_context.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace movena::dsp {
namespace {

constexpr std::uint32_t frames = 256;
constexpr int sources = 4;
constexpr int channels = 2;
constexpr std::size_t audio_bytes = std::size_t{sources} * channels * frames * sizeof(float);
constexpr std::size_t midi_bytes = MAX_MIDI_EVENTS * sizeof(MidiEvent);

void audio_port_process_block(benchmark::State &state) {
  auto make = [](PortFlow flow) {
    return std::make_unique<AudioPort>(
        "port", flow, AudioPort::BusLayout::Stereo, std::uint8_t{channels},
        AudioPort::Purpose::Main);
  };
  auto destination = make(PortFlow::Input);
  test::FakeGraphNode destination_node(*destination);
  std::vector<std::unique_ptr<AudioPort>> upstream;
  std::vector<std::unique_ptr<test::FakeGraphNode>> nodes;
  for (int i = 0; i < sources; ++i) {
    upstream.push_back(make(PortFlow::Output));
    nodes.push_back(std::make_unique<test::FakeGraphNode>(*upstream.back()));
    destination_node.add_upstream(*nodes.back());
    upstream.back()->prepare_for_processing(nodes.back().get(), 48000, frames);
    for (int channel = 0; channel < channels; ++channel) {
      juce::FloatVectorOperations::fill(
          upstream.back()->buffer()->getWritePointer(channel), 0.1f * float(i + 1), int{frames});
    }
  }
  destination->prepare_for_processing(&destination_node, 48000, frames);
  const test::ProcessingContext context;
  const auto block = test::ProcessingContext::block(0, frames);

  for (auto _ : state) {
    destination->clear_buffer(0, frames);
    destination->process_block(block, context.transport, context.tempo_map);
    benchmark::DoNotOptimize(destination->buffer()->getReadPointer(0));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t{audio_bytes});
}
BENCHMARK(audio_port_process_block);

void midi_append_w_filter(benchmark::State &state) {
  MidiEventVector source;
  MidiEventVector destination;
  source.reserve(MAX_MIDI_EVENTS);
  destination.reserve(MAX_MIDI_EVENTS);
  for (std::uint32_t i = 0; i < MAX_MIDI_EVENTS; ++i) {
    source.push_back(MidiEvent{
        .raw_message =
            {static_cast<std::uint8_t>(0x90 | (i % 16)), static_cast<std::uint8_t>(i % 128), 100},
        .time = i});
  }
  for (auto _ : state) {
    destination.clear();
    destination.append_w_filter(source, std::nullopt, units::samples(0u), units::samples(~0u));
    benchmark::DoNotOptimize(destination.size());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t{midi_bytes});
}
BENCHMARK(midi_append_w_filter);

/// The memory-bandwidth reference: the same number of bytes copied with memcpy.
void memcpy_reference(benchmark::State &state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  std::vector<char> from(bytes, 1);
  std::vector<char> to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(memcpy_reference)->Arg(std::int64_t{audio_bytes})->Arg(std::int64_t{midi_bytes});

} // namespace
} // namespace movena::dsp
