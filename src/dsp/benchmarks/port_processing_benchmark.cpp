// Port processing against two baselines in the same run: the memory bandwidth of copying the
// same data with memcpy, and a plain loop that sums the sources of each channel in one pass.
#include "dsp/audio_port.h"
#include "dsp/midi_event.h"

#include "support/benchmark_ratio_table.h"
#include "support/fake_graph_node.h"
#include "support/processing_context.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace movena::dsp {
namespace {

constexpr std::uint32_t frames = 256;
constexpr int sources = 4;
constexpr int channels = 2;
constexpr std::size_t audio_bytes = std::size_t{sources} * channels * frames * sizeof(float);
constexpr std::size_t midi_bytes = max_midi_events * sizeof(MidiEvent);

/// A stereo input port fed by `sources` stereo output ports holding constant signals.
struct MixingGraph {
  MixingGraph() : destination(make(PortFlow::Input)), destination_node(*destination) {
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
  }

  static std::unique_ptr<AudioPort> make(PortFlow flow) {
    return std::make_unique<AudioPort>(
        "port", flow, AudioPort::BusLayout::Stereo, std::uint8_t{channels},
        AudioPort::Purpose::Main);
  }

  std::unique_ptr<AudioPort> destination;
  test::FakeGraphNode destination_node;
  std::vector<std::unique_ptr<AudioPort>> upstream;
  std::vector<std::unique_ptr<test::FakeGraphNode>> nodes;
};

/// Mixes one block per iteration, into a buffer cleared first or into the samples it holds.
void time_process_block(benchmark::State &state, bool clear_first) {
  MixingGraph graph;
  const test::ProcessingContext context;
  const auto block = test::ProcessingContext::block(0, frames);
  for (auto _ : state) {
    if (clear_first)
      graph.destination->clear_buffer(0, frames);
    graph.destination->process_block(block, context.transport, context.tempo_map);
    benchmark::DoNotOptimize(graph.destination->buffer()->getReadPointer(0));
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t{audio_bytes});
}

void audio_port_process_block(benchmark::State &state) {
  time_process_block(state, true);
}
BENCHMARK(audio_port_process_block);

/// The same arithmetic as the fused reference.
void audio_port_process_block_adding(benchmark::State &state) {
  time_process_block(state, false);
}
BENCHMARK(audio_port_process_block_adding);

/// One channel of the mixing reference, with nothing that keeps the compiler from vectorising it.
void add_four_sources(
    float *__restrict destination, const float *__restrict s0, const float *__restrict s1,
    const float *__restrict s2, const float *__restrict s3) {
  for (std::uint32_t i = 0; i < frames; ++i)
    destination[i] = (((destination[i] + s0[i]) + s1[i]) + s2[i]) + s3[i];
}

/// The mixing reference: over the same buffers, one loop per channel adds the sources in
/// connection order.
void fused_mixing_reference(benchmark::State &state) {
  MixingGraph graph;
  static_assert(sources == 4);
  for (auto _ : state) {
    for (int channel = 0; channel < channels; ++channel) {
      const auto source = [&](int i) {
        return graph.upstream[i]->buffer()->getReadPointer(channel);
      };
      add_four_sources(
          graph.destination->buffer()->getWritePointer(channel), source(0), source(1), source(2),
          source(3));
    }
    benchmark::DoNotOptimize(graph.destination->buffer()->getReadPointer(0));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t{audio_bytes});
}
BENCHMARK(fused_mixing_reference);

void midi_append_w_filter(benchmark::State &state) {
  MidiEventVector source;
  MidiEventVector destination;
  source.reserve(max_midi_events);
  destination.reserve(max_midi_events);
  for (std::uint32_t i = 0; i < max_midi_events; ++i) {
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

[[maybe_unused]] const bool ratios_added = test::add_ratio_rows({
    {"audio_port_process_block", "fused_mixing_reference"},
    {"audio_port_process_block", "memcpy_reference/" + std::to_string(audio_bytes)},
    {"audio_port_process_block_adding", "fused_mixing_reference"},
    {"audio_port_process_block_adding", "memcpy_reference/" + std::to_string(audio_bytes)},
});

} // namespace
} // namespace movena::dsp
