// The fader's processing against bare loops doing its core arithmetic on the same data. Every
// loop first refills its input the same way, since each processed block clears the fader's input.
#include "support/benchmark_ratio_table.h"
#include "support/fader_rig.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

namespace movena::dsp {
namespace {

constexpr std::uint32_t frames = 256;
constexpr int channels = 2;

std::vector<float> source_block() {
  std::vector<float> samples(frames);
  for (std::uint32_t i = 0; i < frames; ++i)
    samples[i] = 0.001f * static_cast<float>(i) - 0.1f;
  return samples;
}

void audio_fader(benchmark::State &state) {
  // The registered arguments are 0 and 1, giving one run with a fixed gain and one that ramps.
  const bool ramping = state.range(0) != 0;
  test::FaderRig rig(Fader::Type::Audio);
  rig.turn_every_audio_step_on();
  // The input buffer is taken only after preparing, since a port's buffer is null until then.
  rig.prepare(48000, frames);
  const std::vector<float> source = source_block();
  auto &input = *rig.audio_input().buffer();

  // The first block sets 1.5, the next 0.5, and so on, so consecutive targets always differ.
  bool high = false;
  for (auto _ : state) {
    // A new target every block restarts the 480-frame ramp, so every frame is ramped.
    if (ramping)
      test::FaderRig::set_real(*rig.gain, (high = !high) ? 1.5f : 0.5f);
    // Both channels get the same samples, matching what the reference copies and multiplies.
    for (int channel = 0; channel < channels; ++channel)
      juce::FloatVectorOperations::copy(input.getWritePointer(channel), source.data(), int{frames});
    rig.process(0, frames);
    benchmark::DoNotOptimize(rig.audio_output().buffer()->getReadPointer(0));
  }
  // Counts samples across channels, e.g. 1000 iterations give 1000 * 256 * 2 = 512000 items.
  state.SetItemsProcessed(std::int64_t(state.iterations()) * frames * channels);
}
// The runs are named "audio_fader/ramping:0" and "audio_fader/ramping:1", the names the ratio rows
// below look up.
BENCHMARK(audio_fader)->ArgName("ramping")->Arg(0)->Arg(1);

void audio_multiply_reference(benchmark::State &state) {
  const std::vector<float> source = source_block();
  juce::AudioBuffer<float> buffer(channels, int{frames});
  float gain = 0.5f;
  for (auto _ : state) {
    for (int channel = 0; channel < channels; ++channel) {
      float *samples = buffer.getWritePointer(channel);
      juce::FloatVectorOperations::copy(samples, source.data(), int{frames});
      juce::FloatVectorOperations::multiply(samples, gain, int{frames});
    }
    benchmark::DoNotOptimize(buffer.getReadPointer(0));
    benchmark::DoNotOptimize(gain);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * frames * channels);
}
BENCHMARK(audio_multiply_reference);

// One note-on per frame at time i; notes wrap at 128, so frames 0 to 255 give notes 0 to 127
// twice, each at velocity 101.
void refill_note_ons(MidiEventVector &events) {
  for (std::uint32_t i = 0; i < frames; ++i)
    events.push_back(
        MidiEvent{.raw_message = {0x90, static_cast<std::uint8_t>(i % 128), 101}, .time = i});
}

void midi_fader(benchmark::State &state) {
  test::FaderRig rig(Fader::Type::Midi);
  test::FaderRig::set_real(*rig.gain, 0.5f);
  rig.prepare(48000, frames);
  auto &input = rig.midi_input().midi_events().current_events;
  auto &output = rig.midi_output().midi_events().queued_events;

  for (auto _ : state) {
    refill_note_ons(input);
    // Clearing the output each block keeps it from growing across iterations.
    output.clear();
    rig.process(0, frames);
    benchmark::DoNotOptimize(output.size());
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}
BENCHMARK(midi_fader);

void midi_velocity_reference(benchmark::State &state) {
  MidiEventVector events;
  // Reserved up front so each refill reuses the same storage.
  events.reserve(max_midi_events);
  float gain = 0.5f;
  for (auto _ : state) {
    events.clear();
    refill_note_ons(events);
    for (MidiEvent &event : events) {
      // With gain 0.5, velocity 101 becomes 50.5 and is truncated to 50; the 127 cap only matters
      // for gains above about 1.26.
      event.raw_message[2] = static_cast<std::uint8_t>(
          std::min(127.0f, static_cast<float>(event.raw_message[2]) * gain));
    }
    benchmark::DoNotOptimize(events.begin()->raw_message);
    benchmark::DoNotOptimize(gain);
  }
  state.SetItemsProcessed(std::int64_t(state.iterations()) * frames);
}
BENCHMARK(midi_velocity_reference);

// Registers the pairs during static initialisation; the flag itself is never read.
[[maybe_unused]] const bool ratios_added = test::add_ratio_rows({
    {"audio_fader/ramping:0", "audio_multiply_reference"},
    {"audio_fader/ramping:1", "audio_multiply_reference"},
    {"midi_fader", "midi_velocity_reference"},
});

} // namespace
} // namespace movena::dsp
