// The scanner's cost: start-up to "Initialized", and request to reply for one file of each format,
// each next to the same work done in-process ("ratio" = scanner time / in-process time).

#include "plugins/scanner/tests/scanner_session.h"

#include "plugins/CLAPPluginFormat.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace movena::plugins::scanner::testing {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void initialise_juce() {
  static const juce::ScopedJuceInitialiser_GUI juce;
}

// A scanner with a temporary directory of its own, which it has finished logging to when it goes.
struct ScannerRun {
  ScopedTemporaryDirectory temporary;
  ScannerCoordinator coordinator{scanner_executable()};

  ~ScannerRun() {
    coordinator.stop();
    temporary.wait_for_log_line("Shutting down");
  }
};

// The scanner's formats.
void add_scanner_formats(juce::AudioPluginFormatManager &manager) {
  manager.addDefaultFormats();
  manager.addFormat(new CLAPPluginFormat());
}

// The mean in-process time of `work`, over `runs` runs.
template <typename Work>
double mean_seconds(int runs, Work &&work) {
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i)
    work();
  return seconds_since(start) / runs;
}

void report(benchmark::State &state, double total_scanner_seconds, double in_process_seconds) {
  const auto scanner_seconds = total_scanner_seconds / (double)state.iterations();
  state.counters["in_process_ms"] = in_process_seconds * 1e3;
  state.counters["ratio"] = scanner_seconds / in_process_seconds;
}

void BM_ScannerStartUpToInitialized(benchmark::State &state) {
  initialise_juce();
  double total = 0;

  for (auto _ : state) {
    ScannerRun run;
    const auto start = Clock::now();
    if (!run.coordinator.start())
      return state.SkipWithError("the scanner did not start");
    run.temporary.wait_for_log_line("Initialized");
    const auto elapsed = seconds_since(start);
    state.SetIterationTime(elapsed);
    total += elapsed;
  }

  report(state, total, mean_seconds(5, [] {
           juce::AudioPluginFormatManager manager;
           add_scanner_formats(manager);
         }));
}
BENCHMARK(BM_ScannerStartUpToInitialized)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Constructing each format in-process: what the scanner's start-up pays for it.
template <typename Format>
void BM_FormatConstruction(benchmark::State &state) {
  initialise_juce();
  for (auto _ : state)
    benchmark::DoNotOptimize(std::make_unique<Format>());
}
BENCHMARK(BM_FormatConstruction<juce::VST3PluginFormat>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatConstruction<juce::LADSPAPluginFormat>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatConstruction<juce::LV2PluginFormat>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatConstruction<CLAPPluginFormat>)->Unit(benchmark::kMillisecond);

const std::vector<ScanRequest> one_file_per_format{
    {"VST3", "/usr/lib/vst3/ZamComp.vst3"},
    {"LADSPA", "/usr/lib/ladspa/ZamComp-ladspa.so"},
    {"LV2", "urn:zamaudio:ZamComp"},
    {"CLAP", "/usr/lib/clap/ZamComp.clap"}};

void BM_RequestToReply(benchmark::State &state) {
  initialise_juce();
  const auto &request = one_file_per_format[(std::size_t)state.range(0)];
  state.SetLabel((request.format_name + " " + request.identifier).toStdString());

  ScannerRun run;
  auto &coordinator = run.coordinator;
  if (!coordinator.start())
    return state.SkipWithError("the scanner did not start");

  double total = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    coordinator.send_request(request);
    if (!coordinator.wait_for_reply(std::chrono::seconds(30)))
      return state.SkipWithError("no reply");
    total += seconds_since(start);
  }

  juce::AudioPluginFormatManager manager;
  add_scanner_formats(manager);
  auto *format = [&] {
    for (auto *candidate : manager.getFormats())
      if (candidate->getName() == request.format_name)
        return candidate;
    return (juce::AudioPluginFormat *)nullptr;
  }();
  report(state, total, mean_seconds((int)state.iterations(), [&] {
           juce::OwnedArray<juce::PluginDescription> results;
           format->findAllTypesForFile(results, request.identifier);
         }));
}
BENCHMARK(BM_RequestToReply)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace movena::plugins::scanner::testing
