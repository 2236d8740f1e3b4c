// Blocks of a sine through a plug-in on an audio thread, and what its output ports hold after
// their own blocks.
#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include "plugins/plugin.h"

#include "plugins/clap_thread_flags.h"

#include "ports_of_kind.h"
#include "support/processing_context.h"

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace movena::plugins::testing {

/// Every channel of the plug-in's audio outputs after a block, as the output ports hold it.
using OutputBlock = std::vector<std::vector<float>>;

/// The audio ports among `references` that processing prepared (ports made since have no buffer
/// until the graph prepares them).
inline std::vector<dsp::AudioPort *>
prepared_audio_ports(const std::vector<dsp::PortRegistry::ReferenceType> &references) {
  auto ports = ports_of<dsp::AudioPort>(references);
  std::erase_if(ports, [](const dsp::AudioPort *port) { return port->buffer() == nullptr; });
  return ports;
}

/// `blocks` blocks on an audio thread with a sine of amplitude 0.5 in every channel of the first
/// prepared audio input, each followed by the prepared output ports' own blocks as a graph runs
/// them. Returns the outputs of every block.
inline std::vector<OutputBlock>
process_sine(Plugin &plugin, int blocks, std::uint32_t block_length) {
  const auto inputs = prepared_audio_ports(plugin.input_ports());
  const auto outputs = prepared_audio_ports(plugin.output_ports());
  std::vector<OutputBlock> seen;
  std::jthread{[&] {
    set_audio_thread_flag(true);
    test::ProcessingContext context;
    const auto time = test::ProcessingContext::block(0, block_length);
    for (int block = 0; block < blocks; ++block) {
      if (!inputs.empty()) {
        auto &buffer = *inputs.front()->buffer();
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel) {
          for (std::uint32_t i = 0; i < block_length; ++i) {
            const auto frame = static_cast<float>(block * block_length + i);
            buffer.setSample(channel, static_cast<int>(i), 0.5f * std::sin(0.05f * frame));
          }
        }
      }
      plugin.process_block(time, context.transport, context.tempo_map);
      OutputBlock output;
      for (auto *port : outputs) {
        port->process_block(time, context.transport, context.tempo_map);
        const auto &buffer = *port->buffer();
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel) {
          const float *samples = buffer.getReadPointer(channel);
          output.emplace_back(samples, samples + block_length);
        }
      }
      seen.push_back(std::move(output));
    }
  }};
  return seen;
}

/// Whether a block holds a finite sample other than zero and no other kind.
inline bool audible(const OutputBlock &block) {
  bool any = false;
  for (const auto &channel : block) {
    for (const float sample : channel) {
      if (!std::isfinite(sample)) {
        return false;
      }
      any = any || sample != 0.0f;
    }
  }
  return any;
}

} // namespace movena::plugins::testing
