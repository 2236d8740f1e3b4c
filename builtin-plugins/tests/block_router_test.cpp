// The shell's routing of host blocks onto a DSP's channels, in chunks.
#include "shell/block_router.h"

#include <gtest/gtest.h>

#include <vector>

namespace movena::builtin::testing {
namespace {

// Writes 2 × its input plus the running sample number (so chunks must follow each other), and
// records the counts it was called with.
class CountingDsp : public ::dsp {
public:
  CountingDsp(int inputs, int outputs) : inputs_(inputs), outputs_(outputs) {}

  std::vector<int> counts;

  int getNumInputs() override { return inputs_; }
  int getNumOutputs() override { return outputs_; }
  void buildUserInterface(UI *) override {}
  int getSampleRate() override { return 48000; }
  void init(int) override {}
  void instanceInit(int) override {}
  void instanceConstants(int) override {}
  void instanceResetUserInterface() override {}
  void instanceClear() override {}
  ::dsp *clone() override { return new CountingDsp(inputs_, outputs_); }
  void metadata(Meta *) override {}
  void compute(int count, FAUSTFLOAT **inputs, FAUSTFLOAT **outputs) override {
    counts.push_back(count);
    for (int i = 0; i < count; ++i) {
      float in[2] = {0, 0};
      for (int c = 0; c < inputs_; ++c) {
        in[c] = inputs[c][i];
      }
      for (int c = 0; c < outputs_; ++c) {
        outputs[c][i] = 2 * in[c % 2] + float(position_);
      }
      ++position_;
    }
  }

private:
  int inputs_;
  int outputs_;
  int position_ = 0;
};

// Host channel c holds 100 × (c + 1) + sample index before processing.
juce::AudioBuffer<float> host_block(int channels, int frames) {
  juce::AudioBuffer<float> buffer(channels, frames);
  for (int c = 0; c < channels; ++c) {
    for (int i = 0; i < frames; ++i) {
      buffer.setSample(c, i, float(100 * (c + 1) + i));
    }
  }
  return buffer;
}

TEST(BlockRouter, MapsAnyBusLayoutOntoTheDspsChannels) {
  struct Case {
    int dsp_inputs, dsp_outputs, host_inputs, host_outputs;
    // expected host channel values at sample i: a * input channel value + sample index, or 0
    std::vector<std::vector<float>> first_samples; // per host channel, samples 0 and 1
  };
  const Case cases[] = {
      {2, 2, 2, 2, {{200, 203}, {400, 403}}}, // 2 x input + position
      {2, 2, 1, 2, {{200, 203}, {0, 1}}},     // missing input reads silence
      {2, 2, 2, 1, {{200, 203}, {200, 201}}}, // missing output: the input channel is left as it was
      {1, 1, 2, 2, {{200, 203}, {0, 0}}},     // extra host output is cleared
      {0, 2, 0, 2, {{0, 1}, {0, 1}}},         // generator
  };
  for (const auto &c : cases) {
    CountingDsp dsp(c.dsp_inputs, c.dsp_outputs);
    BlockRouter router;
    router.prepare(c.dsp_inputs, c.dsp_outputs);
    auto buffer = host_block(std::max(c.host_inputs, c.host_outputs), 16);
    router.compute(dsp, buffer, c.host_inputs, c.host_outputs);
    for (size_t ch = 0; ch < c.first_samples.size(); ++ch) {
      EXPECT_EQ(buffer.getSample(int(ch), 0), c.first_samples[ch][0])
          << c.dsp_inputs << "/" << c.dsp_outputs << " on " << c.host_inputs << "/"
          << c.host_outputs << " ch " << ch;
      EXPECT_EQ(buffer.getSample(int(ch), 1), c.first_samples[ch][1])
          << c.dsp_inputs << "/" << c.dsp_outputs << " on " << c.host_inputs << "/"
          << c.host_outputs << " ch " << ch;
    }
  }
}

TEST(BlockRouter, SplitsLongBlocksAndSkipsEmptyOnes) {
  CountingDsp dsp(2, 2);
  BlockRouter router;
  router.prepare(2, 2);

  auto empty = host_block(2, 0);
  router.compute(dsp, empty, 2, 2);
  EXPECT_TRUE(dsp.counts.empty());

  auto buffer = host_block(2, 10000);
  router.compute(dsp, buffer, 2, 2);
  EXPECT_EQ(dsp.counts, (std::vector<int>{4096, 4096, 1808}));
  for (int i : {0, 4095, 4096, 9999}) {
    EXPECT_EQ(buffer.getSample(0, i), 2.0f * float(100 + i) + float(i)) << i;
  }
}

TEST(BlockRouter, SilencesBlocksBeforeItIsPrepared) {
  CountingDsp dsp(2, 2);
  BlockRouter router;
  auto buffer = host_block(2, 32);
  router.compute(dsp, buffer, 2, 2);
  EXPECT_TRUE(dsp.counts.empty());
  EXPECT_EQ(buffer.getMagnitude(0, 32), 0.0f);
}

} // namespace
} // namespace movena::builtin::testing
