#pragma once
// Drives a mydsp outside any host: a deterministic input signal, rendering, bit-exact comparison.
#include "recording_ui.h"

#include <faust/dsp/dsp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace movena::builtin::testing {

using Channels = std::vector<std::vector<float>>;

// A DSP instance with its recorded controls.
struct Instance {
  std::unique_ptr<::dsp> dsp;
  RecordingUI ui;

  explicit Instance(std::unique_ptr<::dsp> d) : dsp(std::move(d)) { dsp->buildUserInterface(&ui); }

  float &control(const std::string &path) {
    FAUSTFLOAT *zone = ui.zone(path);
    if (zone == nullptr) {
      throw std::invalid_argument("no control " + path);
    }
    return *zone;
  }
};

// A reproducible signal in [-0.5, 0.5) that depends only on the channel and the sample's position.
inline float test_signal(int channel, std::int64_t position) {
  std::uint64_t x = std::uint64_t(position) * 0x9E3779B97F4A7C15ull +
                    std::uint64_t(channel) * 0xBF58476D1CE4E5B9ull;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 29;
  return float(x >> 40) / float(1 << 24) - 0.5f;
}

// The first `frames` samples of test_signal on one channel.
inline std::vector<float> test_signal_samples(int channel, int frames) {
  std::vector<float> samples(frames);
  for (int i = 0; i < frames; ++i) {
    samples[i] = test_signal(channel, i);
  }
  return samples;
}

// Computes `frames` samples in blocks of `block`, the inputs taken from test_signal at `start`.
inline Channels render(::dsp &dsp, int frames, int block = 256, std::int64_t start = 0) {
  const int ins = dsp.getNumInputs();
  const int outs = dsp.getNumOutputs();
  Channels out(outs, std::vector<float>(frames));
  std::vector<std::vector<float>> in(ins, std::vector<float>(block));
  std::vector<float *> in_ptrs(ins);
  std::vector<float *> out_ptrs(outs);
  for (int done = 0; done < frames; done += block) {
    const int count = std::min(block, frames - done);
    for (int c = 0; c < ins; ++c) {
      for (int i = 0; i < count; ++i) {
        in[c][i] = test_signal(c, start + done + i);
      }
      in_ptrs[c] = in[c].data();
    }
    for (int c = 0; c < outs; ++c) {
      out_ptrs[c] = out[c].data() + done;
    }
    dsp.compute(count, in_ptrs.data(), out_ptrs.data());
  }
  return out;
}

// Computes the given input signals, one per DSP input and all of one length, in blocks of `block`.
inline Channels render(::dsp &dsp, const Channels &inputs, int block = 256) {
  const int frames = int(inputs.front().size());
  Channels out(dsp.getNumOutputs(), std::vector<float>(frames));
  std::vector<float *> in_ptrs(inputs.size());
  std::vector<float *> out_ptrs(out.size());
  for (int done = 0; done < frames; done += block) {
    for (std::size_t c = 0; c < inputs.size(); ++c) {
      in_ptrs[c] = const_cast<float *>(inputs[c].data()) + done;
    }
    for (std::size_t c = 0; c < out.size(); ++c) {
      out_ptrs[c] = out[c].data() + done;
    }
    dsp.compute(std::min(block, frames - done), in_ptrs.data(), out_ptrs.data());
  }
  return out;
}

// A new Dsp, initialised at `rate`, with its controls recorded.
template <typename Dsp>
std::unique_ptr<Instance> prepared(int rate) {
  auto instance = std::make_unique<Instance>(std::make_unique<Dsp>());
  instance->dsp->init(rate);
  return instance;
}

// The samples' bit patterns, so that NaN compares equal to itself and -0 differs from 0.
inline std::vector<std::vector<std::uint32_t>> bits(const Channels &channels) {
  std::vector<std::vector<std::uint32_t>> result;
  for (const auto &channel : channels) {
    std::vector<std::uint32_t> b(channel.size());
    std::memcpy(b.data(), channel.data(), channel.size() * sizeof(float));
    result.push_back(std::move(b));
  }
  return result;
}

inline bool any_sound(const Channels &channels) {
  for (const auto &channel : channels) {
    for (float v : channel) {
      if (v != 0.0f) {
        return true;
      }
    }
  }
  return false;
}

} // namespace movena::builtin::testing
