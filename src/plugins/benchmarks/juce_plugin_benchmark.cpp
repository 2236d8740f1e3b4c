// One 256-frame stereo block through a JucePlugin's processing against processBlock on the same
// instance called directly, for LADSPA amp_stereo and the Treble Cut bundle: with steady
// parameters, and with one parameter that automation moves every block against the same values
// set on the instance directly.
#include "juce_processing_rig.h"
#include "support/benchmark_ratio_table.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace movena::plugins {
namespace {

using testing::JuceHostRig;
using testing::JuceProcessingRig;

constexpr std::uint32_t frames = 256;
// The host's limit on its cost over the instance's own processBlock.
constexpr double ratio_goal = 1.15;

// The normalised value of the changing parameter in a block: it moves every block.
float block_value(std::int64_t block) {
  return 0.25f + 0.5f * static_cast<float>(block % 2);
}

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

// With `changing`, the first parameter takes the next block's value before each block.
void BM_ProcessBlockDirectly(benchmark::State &state, const Subject &subject, bool changing) {
  JuceProcessingRig rig{
      host(), host().find(subject.format, subject.file_or_id, subject.index), frames};
  auto &parameter = *rig.plugin().juce_param_bindings().at(0).juce_param;
  std::int64_t block = 0;
  for (auto _ : state) {
    if (changing)
      parameter.setValue(block_value(block++));
    rig.process_directly();
  }
}

// With `changing`, the first parameter's automation gives the same values as the direct row's.
void BM_ProcessThroughJucePlugin(benchmark::State &state, const Subject &subject, bool changing) {
  JuceProcessingRig rig{
      host(), host().find(subject.format, subject.file_or_id, subject.index), frames};
  auto &parameter = *rig.plugin().juce_param_bindings().at(0).param;
  float automated = block_value(0);
  if (changing)
    parameter.set_automation_value_provider(
        [&automated](std::uint64_t) { return std::optional{automated}; });
  std::int64_t block = 0;
  for (auto _ : state) {
    automated = block_value(block++);
    rig.process_through_plugin();
  }
  parameter.set_automation_value_provider({});
}

void register_benchmarks() {
  for (const auto &subject : subjects) {
    for (const bool changing : {false, true}) {
      const std::string kind = changing ? "WithAChangingParameter/" : "/";
      const auto direct = "BM_ProcessBlockDirectly" + kind + subject.name;
      const auto through_plugin = "BM_ProcessThroughJucePlugin" + kind + subject.name;
      benchmark::RegisterBenchmark(direct.c_str(), BM_ProcessBlockDirectly, subject, changing);
      benchmark::RegisterBenchmark(
          through_plugin.c_str(), BM_ProcessThroughJucePlugin, subject, changing);
      test::add_ratio_rows({{through_plugin, direct}});
    }
  }
}

// Every row of the table is a hosted row against its direct row.
void print_goal(const test::BenchmarkTimesReporter &times) {
  test::print_ratio_goal(
      times, "JucePlugin against the instance's own processBlock", ratio_goal, test::ratio_rows());
}

} // namespace
} // namespace movena::plugins

int main(int argc, char **argv) {
  // No editor is opened: keep JUCE off any X server.
  setenv("DISPLAY", ":none", 1);
  movena::plugins::host_rig = std::make_unique<movena::plugins::testing::JuceHostRig>();
  movena::plugins::register_benchmarks();
  movena::test::run_benchmarks_with_ratio_table(argc, argv, movena::plugins::print_goal);
  movena::plugins::host_rig.reset();
  return 0;
}
