#pragma once
// Runs a DSP over a host block, whatever the host's bus layout: each DSP channel reads its host
// input channel or silence, and writes its host output channel or a scratch buffer; host outputs
// beyond the DSP's are cleared. Blocks are computed in chunks of at most max_frames samples, the
// size of the architecture's internal buffers. All buffers are sized in prepare().
#include <faust/dsp/dsp.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <vector>

namespace movena::builtin {

class BlockRouter {
public:
  static constexpr int max_frames = 4096;

  void prepare(int dsp_inputs, int dsp_outputs) {
    silence_.assign(static_cast<size_t>(std::max(dsp_inputs, 0)) * max_frames, 0.0f);
    discard_.assign(static_cast<size_t>(std::max(dsp_outputs, 0)) * max_frames, 0.0f);
    inputs_.assign(static_cast<size_t>(std::max(dsp_inputs, 0)), nullptr);
    outputs_.assign(static_cast<size_t>(std::max(dsp_outputs, 0)), nullptr);
    prepared_ = true;
  }

  // A block of 0 samples computes nothing.
  void compute(::dsp &dsp, juce::AudioBuffer<float> &buffer, int host_inputs, int host_outputs) {
    const int frames = buffer.getNumSamples();
    host_inputs = std::clamp(host_inputs, 0, buffer.getNumChannels());
    host_outputs = std::clamp(host_outputs, 0, buffer.getNumChannels());
    if (!prepared_) {
      buffer.clear();
      return;
    }
    const int dsp_inputs = static_cast<int>(inputs_.size());
    const int dsp_outputs = static_cast<int>(outputs_.size());
    for (int start = 0; start < frames; start += max_frames) {
      const int count = std::min(max_frames, frames - start);
      for (int c = 0; c < dsp_inputs; ++c) {
        inputs_[c] =
            c < host_inputs ? buffer.getWritePointer(c, start) : silence_.data() + c * max_frames;
      }
      for (int c = 0; c < dsp_outputs; ++c) {
        outputs_[c] =
            c < host_outputs ? buffer.getWritePointer(c, start) : discard_.data() + c * max_frames;
      }
      dsp.compute(count, inputs_.data(), outputs_.data());
    }
    for (int c = dsp_outputs; c < host_outputs; ++c) {
      buffer.clear(c, 0, frames);
    }
  }

private:
  std::vector<float> silence_;
  std::vector<float> discard_;
  std::vector<float *> inputs_;
  std::vector<float *> outputs_;
  bool prepared_ = false;
};

} // namespace movena::builtin
