/*
 * Allocates one contiguous float block that holds every channel of every planned port, max_frames
 * samples each, plus a table of channel pointers into that block, and gives each port a
 * clap_audio_buffer pointing at its run of that table. Input ports come first, then output ports,
 * each in plan order. Nothing grows after construction, so block() only wraps the existing arrays
 * in a clap_process. Inputs start zeroed and flagged constant; before a block, callers either
 * clear an input or fill it and call mark_input_filled.
 */
#include "plugins/clap_audio_buffers.h"

#include <algorithm>

namespace movena::plugins {

namespace {

std::size_t channel_total(const ClapPortPlan &plan) {
  std::size_t total = 0;
  for (const auto *ports : {&plan.audio_inputs, &plan.audio_outputs}) {
    for (const auto &port : *ports) {
      total += port.channel_count;
    }
  }
  return total;
}

// One bit per channel, so 3 channels give 0b111 = 7. At 64 or more channels every bit is set,
// because shifting a 64-bit value by 64 is undefined.
std::uint64_t all_channels_mask(std::uint32_t channel_count) {
  return channel_count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << channel_count) - 1;
}

} // namespace

ClapAudioBuffers::ClapAudioBuffers(const ClapPortPlan &plan, std::uint32_t max_frames)
    : max_frames_{max_frames} {
  const std::size_t channels = channel_total(plan);
  // For example, one stereo input and one stereo output with max_frames 512 give 4 channels and
  // 2048 floats, and channel 3 starts at offset 1536.
  samples_.assign(channels * max_frames, 0.0f);
  // samples_ is never resized after this, so the pointers pushed here stay valid for the object's
  // lifetime.
  channels_.reserve(channels);
  for (std::size_t channel = 0; channel < channels; ++channel) {
    channels_.push_back(samples_.data() + channel * max_frames);
  }
  add_ports(plan.audio_inputs, inputs_);
  add_ports(plan.audio_outputs, outputs_);
  for (auto &input : inputs_) {
    input.constant_mask = all_channels_mask(input.channel_count);
  }
}

// The first channel index is the number of channels already taken by inputs_ and outputs_. Because
// the constructor adds inputs before outputs, each port's run starts right after the previous
// port's run.
void ClapAudioBuffers::add_ports(
    const std::vector<clap_audio_port_info> &ports, std::vector<clap_audio_buffer> &buffers) {
  std::size_t first_channel = 0;
  for (const auto &buffer : inputs_) {
    first_channel += buffer.channel_count;
  }
  for (const auto &buffer : outputs_) {
    first_channel += buffer.channel_count;
  }
  for (const auto &port : ports) {
    // data32 points into channels_, which must not reallocate; the constructor reserved its full
    // size before this call.
    buffers.push_back({
        .data32 = channels_.data() + first_channel,
        .data64 = nullptr,
        .channel_count = port.channel_count,
        .latency = 0,
        .constant_mask = 0,
    });
    first_channel += port.channel_count;
  }
}

void ClapAudioBuffers::clear_input(std::size_t port, std::uint32_t frames) noexcept {
  auto &input = inputs_[port];
  for (std::uint32_t channel = 0; channel < input.channel_count; ++channel) {
    // The frame count is clamped to max_frames_, so the fill never runs past the channel's run
    // into the next channel.
    std::fill_n(input.data32[channel], std::min(frames, max_frames_), 0.0f);
  }
  input.constant_mask = all_channels_mask(input.channel_count);
}

clap_process ClapAudioBuffers::block(
    std::uint32_t frames, std::int64_t steady_time, const clap_input_events *in,
    const clap_output_events *out) noexcept {
  return {
      .steady_time = steady_time,
      .frames_count = std::min(frames, max_frames_),
      .transport = nullptr,
      .audio_inputs = inputs_.data(),
      .audio_outputs = outputs_.data(),
      .audio_inputs_count = static_cast<std::uint32_t>(inputs_.size()),
      .audio_outputs_count = static_cast<std::uint32_t>(outputs_.size()),
      .in_events = in,
      .out_events = out,
  };
}

} // namespace movena::plugins
