// mydsp::compute at 48 kHz in 256-sample blocks, in nanoseconds per sample (counter
// "ns_per_sample"; the console prints it with an SI prefix, 1.5k meaning 1500 ns). A synthesiser
// runs all of its voices, each holding a note, as bare instances and inside the voice wrapper.
// Each plug-in adds one line to the registrations at the end. Where the same algorithm compiled by
// the Faust compiler exists (baselines/), it runs as "baseline/<folder>" in the same run, and a
// table of time ratios ends the output.
#include "dsp_harness.h"
#include "support/benchmark_ratio_table.h"

#include <faust/dsp/dsp.h>
#include <faust/dsp/poly-dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "bass_cut_baseline.h"
#include "hall_reverb_baseline.h"
#include "treble_cut_baseline.h"

#include "band_equalizer/mydsp.h"
#include "bass_cut/mydsp.h"
#include "brickwall_limiter/mydsp.h"
#include "glide_delay/mydsp.h"
#include "hall_reverb/mydsp.h"
#include "noise_gate/mydsp.h"
#include "noise_source/mydsp.h"
#include "overdrive/mydsp.h"
#include "shell/voice_control_links.h"
#include "stack_synth/mydsp.h"
#include "treble_cut/mydsp.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

// The voice wrapper's UIs join Faust's process-wide list; the plug-in's architecture defines it.
std::list<GUI *> GUI::fGuiList;
ztimedmap GUI::gTimedZoneMap;

namespace movena::builtin {
namespace {

constexpr int sample_rate = 48000;
constexpr int block = 256;

using Controls = std::vector<std::pair<const char *, float>>;

void count_samples(benchmark::State &state) {
  state.counters["ns_per_sample"] = benchmark::Counter(
      double(block) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// `voices` instances, each with `sounding` set; a voice's "freq" control, if it has one, is
// spread over the voices a semitone apart.

template <typename Dsp>
void compute(benchmark::State &state, int voices, Controls sounding, const char *freq_path) {
  std::vector<std::unique_ptr<testing::Instance>> instances;
  for (int v = 0; v < voices; ++v) {
    auto instance = std::make_unique<testing::Instance>(std::unique_ptr<::dsp>(new Dsp()));
    instance->dsp->init(sample_rate);
    for (const auto &[path, value] : sounding) {
      instance->control(path) = value;
    }
    if (freq_path != nullptr) {
      instance->control(freq_path) = 110.0f * std::exp2(float(v) / 12.0f);
    }
    instances.push_back(std::move(instance));
  }
  const int ins = instances.front()->dsp->getNumInputs();
  const int outs = instances.front()->dsp->getNumOutputs();
  std::vector<std::vector<float>> in(ins, std::vector<float>(block));
  std::vector<std::vector<float>> out(outs, std::vector<float>(block));
  for (int c = 0; c < ins; ++c) {
    for (int i = 0; i < block; ++i) {
      in[c][i] = testing::test_signal(c, i);
    }
  }
  std::vector<float *> in_ptrs, out_ptrs;
  for (auto &c : in)
    in_ptrs.push_back(c.data());
  for (auto &c : out)
    out_ptrs.push_back(c.data());

  for (auto _ : state) {
    for (auto &instance : instances) {
      instance->dsp->compute(block, in_ptrs.data(), out_ptrs.data());
    }
    benchmark::DoNotOptimize(out_ptrs.front()[0]);
    benchmark::ClobberMemory();
  }
  count_samples(state);
}

// The synthesiser as its plug-in runs it: the voice wrapper with all 16 voices holding notes, and
// the plug-in's links from its grouped controls to the voices.
struct WrappedSynth {
  static constexpr int voices = 16;
  mydsp_poly synth{new stack_synth::mydsp(), voices, true, true};
  VoiceControlLinks links{synth};

  WrappedSynth() {
    synth.init(sample_rate);
    for (int v = 0; v < voices; ++v) {
      synth.keyOn(1, 45 + v, 100);
    }
  }
};

// The wrapper's blocks, with or without the plug-in's copy of the grouped controls into the
// voices before each.
void voice_wrapper(benchmark::State &state, bool copy_into_voices) {
  WrappedSynth wrapped;
  std::vector<float> left(block), right(block);
  float *outputs[] = {left.data(), right.data()};
  for (auto _ : state) {
    if (copy_into_voices) {
      wrapped.links.copy_into_voices();
    }
    wrapped.synth.compute(block, nullptr, outputs);
    benchmark::DoNotOptimize(left[0]);
    benchmark::ClobberMemory();
  }
  count_samples(state);
}

// The copy alone, once per block.
void voice_links_copy(benchmark::State &state) {
  WrappedSynth wrapped;
  for (auto _ : state) {
    wrapped.links.copy_into_voices();
    benchmark::ClobberMemory();
  }
  count_samples(state);
}

// One line per plug-in: name, voices, sounding controls, the path of a per-voice "freq" or nullptr;
// a baseline follows its plug-in, at the same (default) controls.
void register_benchmarks() {
  benchmark::RegisterBenchmark(
      "compute/stack_synth", compute<stack_synth::mydsp>, 16,
      Controls{{"/Synth/Envelope/gate", 1.0f}}, "/Synth/freq");
  benchmark::RegisterBenchmark("voices/stack_synth", voice_wrapper, false);
  benchmark::RegisterBenchmark("voices_copied/stack_synth", voice_wrapper, true);
  benchmark::RegisterBenchmark("voice_links_copy/stack_synth", voice_links_copy);
  benchmark::RegisterBenchmark(
      "compute/overdrive", compute<overdrive::mydsp>, 1,
      Controls{{"/CUBIC NONLINEARITY cubicnl/0x00/Drive", 0.6f}}, nullptr);
  benchmark::RegisterBenchmark(
      "compute/glide_delay", compute<glide_delay::mydsp>, 1,
      Controls{{"/Glide Delay/Feedback", 40.0f}}, nullptr);
  benchmark::RegisterBenchmark(
      "compute/noise_source", compute<noise_source::mydsp>, 1, Controls{}, nullptr);
  benchmark::RegisterBenchmark(
      "compute/band_equalizer", compute<band_equalizer::mydsp>, 1,
      Controls{{"/BAND EQUALIZER SECTIONS/Peaking Equalizer/Peak Gain", 6.0f}}, nullptr);
  benchmark::RegisterBenchmark(
      "compute/hall_reverb", compute<hall_reverb::mydsp>, 1, Controls{}, nullptr);
  benchmark::RegisterBenchmark(
      "baseline/hall_reverb", compute<::hall_reverb_baseline>, 1, Controls{}, nullptr);
  benchmark::RegisterBenchmark(
      "compute/brickwall_limiter", compute<brickwall_limiter::mydsp>, 1, Controls{}, nullptr);
  benchmark::RegisterBenchmark(
      "compute/treble_cut", compute<treble_cut::mydsp>, 1, Controls{}, nullptr);
  benchmark::RegisterBenchmark(
      "baseline/treble_cut", compute<::treble_cut_baseline>, 1, Controls{}, nullptr);
  benchmark::RegisterBenchmark(
      "compute/bass_cut", compute<bass_cut::mydsp>, 1, Controls{}, nullptr);
  benchmark::RegisterBenchmark(
      "baseline/bass_cut", compute<::bass_cut_baseline>, 1, Controls{}, nullptr);
  benchmark::RegisterBenchmark(
      "compute/noise_gate", compute<noise_gate::mydsp>, 1, Controls{}, nullptr);
}

[[maybe_unused]] const bool ratios_added = test::add_ratio_rows({
    {"compute/hall_reverb", "baseline/hall_reverb"},
    {"compute/treble_cut", "baseline/treble_cut"},
    {"compute/bass_cut", "baseline/bass_cut"},
    {"voices_copied/stack_synth", "voices/stack_synth"},
    {"voice_links_copy/stack_synth", "voices/stack_synth"},
});

} // namespace
} // namespace movena::builtin

int main(int argc, char **argv) {
  movena::builtin::register_benchmarks();
  movena::test::run_benchmarks_with_ratio_table(argc, argv);
  return 0;
}
