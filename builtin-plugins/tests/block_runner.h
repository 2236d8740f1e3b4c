// Feeds a DSP whole signals in consecutive stretches, so tests can change controls between
// stretches and read the outputs afterwards.
#pragma once

#include "dsp_harness.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace movena::builtin::testing {

class BlockRunner {
public:
  // inputs holds one signal per DSP input, all of one length.
  BlockRunner(::dsp &d, Channels inputs)
      : dsp_(d),
        inputs_(std::move(inputs)),
        outputs_(d.getNumOutputs(), std::vector<float>(inputs_.front().size(), 0.0f)) {}

  // Processes the next `length` samples in calls of at most `block`.
  BlockRunner &run(int length, int block = 256) {
    const int end = std::min(position_ + length, int(inputs_.front().size()));
    Channels stretch;
    for (const auto &input : inputs_) {
      stretch.emplace_back(input.begin() + position_, input.begin() + end);
    }
    const Channels out = render(dsp_, stretch, block);
    for (std::size_t c = 0; c < out.size(); ++c) {
      std::copy(out[c].begin(), out[c].end(), outputs_[c].begin() + position_);
    }
    position_ = end;
    return *this;
  }

  BlockRunner &run_to_end(int block = 256) {
    return run(int(inputs_.front().size()) - position_, block);
  }

  const Channels &outputs() const { return outputs_; }
  const std::vector<float> &output(int channel = 0) const { return outputs_[channel]; }

private:
  ::dsp &dsp_;
  Channels inputs_;
  Channels outputs_;
  int position_ = 0;
};

} // namespace movena::builtin::testing
