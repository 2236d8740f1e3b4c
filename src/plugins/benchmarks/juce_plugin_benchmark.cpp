// One 256-frame stereo block through a JucePlugin's processing against processBlock on the same
// instance called directly, for LADSPA amp_stereo and the Treble Cut bundle.
#include "juce_processing_rig.h"
#include "support/benchmark_ratio_table.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace movena::plugins {
namespace {

using testing::JuceHostRig;
using testing::JuceProcessingRig;

constexpr std::uint32_t frames = 256;

struct Subject {
  const char *name;
  const char *format;
  std::string file_or_id;
  int index;
};

const Subject subjects[] = {
    {"amp_stereo", "LADSPA", "/usr/lib/ladspa/amp.so", 1},
#ifdef MOVENA_TREBLE_CUT_MODULE
    {"TrebleCut", "VST3", testing::bundle_of(MOVENA_TREBLE_CUT_MODULE), 0},
#endif
};

// Made in main and destroyed there: JUCE must not go down with the static objects.
std::unique_ptr<JuceHostRig> host_rig;

JuceHostRig &host() {
  return *host_rig;
}

void BM_ProcessBlockDirectly(benchmark::State &state, const Subject &subject) {
  JuceProcessingRig rig{
      host(), host().find(subject.format, subject.file_or_id, subject.index), frames};
  for (auto _ : state)
    rig.process_directly();
}

void BM_ProcessThroughJucePlugin(benchmark::State &state, const Subject &subject) {
  JuceProcessingRig rig{
      host(), host().find(subject.format, subject.file_or_id, subject.index), frames};
  for (auto _ : state)
    rig.process_through_plugin();
}

void register_benchmarks() {
  for (const auto &subject : subjects) {
    const auto direct = std::string{"BM_ProcessBlockDirectly/"} + subject.name;
    const auto through_plugin = std::string{"BM_ProcessThroughJucePlugin/"} + subject.name;
    benchmark::RegisterBenchmark(direct.c_str(), BM_ProcessBlockDirectly, subject);
    benchmark::RegisterBenchmark(through_plugin.c_str(), BM_ProcessThroughJucePlugin, subject);
    test::add_ratio_rows({{through_plugin, direct}});
  }
}

} // namespace
} // namespace movena::plugins

int main(int argc, char **argv) {
  // No editor is opened: keep JUCE off any X server.
  setenv("DISPLAY", ":none", 1);
  movena::plugins::host_rig = std::make_unique<movena::plugins::testing::JuceHostRig>();
  movena::plugins::register_benchmarks();
  movena::test::run_benchmarks_with_ratio_table(argc, argv);
  movena::plugins::host_rig.reset();
  return 0;
}
