// One audio buffer for every audio port a CLAP plug-in declares, made before processing so that
// blocks allocate nothing.
#pragma once

#include "plugins/clap_port_plan.h"

#include <cstdint>
#include <vector>

namespace movena::plugins {

class ClapAudioBuffers {
public:
  /// Buffers of `max_frames` frames for each planned port, inputs cleared.
  ClapAudioBuffers(const ClapPortPlan &plan, std::uint32_t max_frames);
  ClapAudioBuffers(const ClapAudioBuffers &) = delete;
  ClapAudioBuffers &operator=(const ClapAudioBuffers &) = delete;

  std::uint32_t max_frames() const noexcept { return max_frames_; }
  const std::vector<clap_audio_buffer> &inputs() const noexcept { return inputs_; }
  std::vector<clap_audio_buffer> &outputs() noexcept { return outputs_; }

  /// A channel of an input port, to be filled before the block.
  float *input_channel(std::size_t port, std::uint32_t channel) noexcept {
    return inputs_[port].data32[channel];
  }
  const float *output_channel(std::size_t port, std::uint32_t channel) const noexcept {
    return outputs_[port].data32[channel];
  }

  /// Zeroes the port's first `frames` frames and marks all its channels constant.
  void clear_input(std::size_t port, std::uint32_t frames) noexcept;
  /// Marks the port's channels as varying after they were filled.
  void mark_input_filled(std::size_t port) noexcept { inputs_[port].constant_mask = 0; }

  /// The block's description for the plug-in, with these buffers and the given events.
  clap_process block(
      std::uint32_t frames, std::int64_t steady_time, const clap_input_events *in,
      const clap_output_events *out) noexcept;

private:
  void add_ports(
      const std::vector<clap_audio_port_info> &ports, std::vector<clap_audio_buffer> &buffers);

  std::uint32_t max_frames_;
  std::vector<float> samples_;
  std::vector<float *> channels_;
  std::vector<clap_audio_buffer> inputs_;
  std::vector<clap_audio_buffer> outputs_;
};

} // namespace movena::plugins
