// A processor's per-block parameter work against a plain loop doing the same clamps, adds and
// stores over as many floats.
#include "dsp/cv_port.h"
#include "dsp/parameter_registry.h"
#include "dsp/port_registry.h"
#include "dsp/processor_base.h"
#include "dsp/processor_parameter.h"

#include "support/benchmark_ratio_table.h"
#include "support/fake_graph_node.h"
#include "support/processing_context.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace movena::dsp {
namespace {

constexpr std::uint32_t frames = 256;
// The plain loop works out clamp(0.3 + clamp(0.4)) = 0.7 for every parameter.
constexpr float automated_value = 0.4f;
constexpr float modulation_value = 0.3f;

/// A processor with parameters and a hook that does nothing.
class EmptyProcessor : public ProcessorBase {
public:
  // Each parameter gets the same id "p" and a default range.
  EmptyProcessor(PortRegistry &ports, ParameterRegistry &params, std::int64_t parameter_count)
      : ProcessorBase(ports, params, "empty") {
    for (std::int64_t i = 0; i < parameter_count; ++i) {
      params_.push_back(param_registry_.create_object<ProcessorParameter>(
          port_registry_, ProcessorParameter::UniqueId{"p"}, ParameterRange{}, "param"));
    }
  }

protected:
  // Left empty so the timing covers only the base class's per-block parameter work.
  void process_block_impl(
      graph::EngineProcessTimeInfo, const ITransport &, const TempoMap &) noexcept override {}
};

/// Reports the time per parameter next to the time per block.
void count_parameters(benchmark::State &state) {
  // Set to the parameter count and inverted as a rate, this reports time per parameter, e.g. 64
  // parameters at 6.4 microseconds a block give 100 nanoseconds each.
  state.counters["per_parameter"] = benchmark::Counter(
      double(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void processor_process_block(benchmark::State &state) {
  PortRegistry ports;
  ParameterRegistry params;
  EmptyProcessor processor(ports, params, state.range(0));
  // One LFO output, held at 0.3, feeds every parameter's modulation input.
  CVPort lfo("lfo", PortFlow::Output);
  lfo.prepare_for_processing(nullptr, 48000, frames);
  // Filled only after preparing, because preparing sizes the buffer.
  std::fill(lfo.buffer().begin(), lfo.buffer().end(), modulation_value);
  const test::FakeGraphNode lfo_node(lfo);
  std::vector<std::unique_ptr<test::FakeGraphNode>> nodes;
  for (const auto &reference : processor.params()) {
    auto &parameter = *reference.get_object_as<ProcessorParameter>();
    parameter.set_automation_value_provider([](std::uint64_t) { return automated_value; });
    auto &modulation = *parameter.modulation_input_port().get_object_as<CVPort>();
    // The vector keeps each fake node alive for as long as the modulation port whose connections
    // were built from it.
    auto &node = *nodes.emplace_back(std::make_unique<test::FakeGraphNode>(modulation));
    node.add_upstream(lfo_node);
    // Preparing against the node builds the port's connection cache, so the LFO becomes its
    // upstream source.
    modulation.prepare_for_processing(&node, 48000, frames);
  }
  processor.prepare_for_processing(nullptr, 48000, frames);
  const test::ProcessingContext context;
  const auto block = test::ProcessingContext::block(0, frames);

  for (auto _ : state) {
    processor.process_block(block, context.transport, context.tempo_map);
    benchmark::ClobberMemory();
  }
  count_parameters(state);
}
BENCHMARK(processor_process_block)->Arg(8)->Arg(64)->Arg(512);

void plain_parameter_loop(benchmark::State &state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<float> automation(count, automated_value);
  std::vector<float> modulation(count, modulation_value);
  std::vector<float> current(count);
  // Keeps values in [0, 1], with negatives going to 0.
  const auto clamp = [](float value) { return value >= 0.0f ? std::min(value, 1.0f) : 0.0f; };

  for (auto _ : state) {
    // Makes the inputs escape each iteration, so the loop cannot be folded into a constant.
    benchmark::DoNotOptimize(automation.data());
    benchmark::DoNotOptimize(modulation.data());
    for (std::size_t i = 0; i < count; ++i)
      current[i] = clamp(modulation[i] + clamp(automation[i]));
    benchmark::ClobberMemory();
  }
  count_parameters(state);
}
BENCHMARK(plain_parameter_loop)->Arg(8)->Arg(64)->Arg(512);

// Each row compares runs that use the same parameter count.
[[maybe_unused]] const bool ratios_added = test::add_ratio_rows({
    {"processor_process_block/8", "plain_parameter_loop/8"},
    {"processor_process_block/64", "plain_parameter_loop/64"},
    {"processor_process_block/512", "plain_parameter_loop/512"},
});

} // namespace
} // namespace movena::dsp
