// Feeds a DSP whole signals in blocks, so tests can change controls
// between calls and read the outputs afterwards.
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <faust/dsp/dsp.h>

#include "dsp_harness.h"

namespace movena::builtin::testing {

class BlockRunner {
public:
    // inputs holds one signal per DSP input; all have the same length.
    BlockRunner(dsp& d, Channels inputs, int length)
        : dsp_(d), inputs_(std::move(inputs)), outputs_(d.getNumOutputs(), std::vector<float>(length, 0.0f)),
          in_(inputs_.size()), out_(outputs_.size())
    {
    }

    // Processes the next `length` samples in calls of at most `block`.
    BlockRunner& run(int length, int block = 256)
    {
        const int end = std::min(position_ + length, int(outputs_.front().size()));
        while (position_ < end) {
            const int count = std::min(block, end - position_);
            for (std::size_t c = 0; c < in_.size(); ++c) {
                in_[c] = inputs_[c].data() + position_;
            }
            for (std::size_t c = 0; c < out_.size(); ++c) {
                out_[c] = outputs_[c].data() + position_;
            }
            dsp_.compute(count, in_.data(), out_.data());
            position_ += count;
        }
        return *this;
    }

    BlockRunner& run_to_end(int block = 256) { return run(int(outputs_.front().size()) - position_, block); }

    const Channels& inputs() const { return inputs_; }
    const Channels& outputs() const { return outputs_; }
    const std::vector<float>& output(int channel = 0) const { return outputs_[channel]; }
    int position() const { return position_; }

private:
    dsp& dsp_;
    Channels inputs_;
    Channels outputs_;
    std::vector<float*> in_;
    std::vector<float*> out_;
    int position_ = 0;
};

// A new instance of Dsp, initialised at the rate, on the heap (some are large).
template <typename Dsp>
std::unique_ptr<Instance> initialised(int sample_rate)
{
    auto instance = std::make_unique<Instance>(std::unique_ptr<::dsp>(new Dsp()));
    instance->dsp->init(sample_rate);
    return instance;
}

// The outputs of one pass over whole signals.
inline Channels run_blocks(dsp& d, Channels inputs, int length, int block = 256)
{
    return BlockRunner(d, std::move(inputs), length).run_to_end(block).outputs();
}

}  // namespace movena::builtin::testing
