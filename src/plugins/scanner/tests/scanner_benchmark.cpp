// The scanner's cost: start-up to "Initialized", and request to reply for one file of each format,
// each next to the same work done in-process as its baseline.

#include "plugins/scanner/tests/scanner_session.h"

#include "plugins/CLAPPluginFormat.h"
#include "support/benchmark_ratio_table.h"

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

void BM_ScannerStartUpToInitialized(benchmark::State &state) {
  initialise_juce();
  for (auto _ : state) {
    ScannerRun run;
    const auto start = Clock::now();
    if (!run.coordinator.start())
      return state.SkipWithError("the scanner did not start");
    run.temporary.wait_for_log_line("Initialized");
    state.SetIterationTime(seconds_since(start));
  }
}
BENCHMARK(BM_ScannerStartUpToInitialized)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// The scanner's formats made in-process: what its start-up pays for them.
void BM_ScannerFormatsInProcess(benchmark::State &state) {
  initialise_juce();
  for (auto _ : state) {
    juce::AudioPluginFormatManager manager;
    add_scanner_formats(manager);
  }
}
BENCHMARK(BM_ScannerFormatsInProcess)->Unit(benchmark::kMillisecond);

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

const ScanRequest &labelled_request(benchmark::State &state) {
  const auto &request = one_file_per_format[(std::size_t)state.range(0)];
  state.SetLabel((request.format_name + " " + request.identifier).toStdString());
  return request;
}

void BM_RequestToReply(benchmark::State &state) {
  initialise_juce();
  const auto &request = labelled_request(state);
  ScannerRun run;
  auto &coordinator = run.coordinator;
  if (!coordinator.start())
    return state.SkipWithError("the scanner did not start");

  for (auto _ : state) {
    coordinator.send_request(request);
    if (!coordinator.wait_for_reply(std::chrono::seconds(30)))
      return state.SkipWithError("no reply");
  }
}
BENCHMARK(BM_RequestToReply)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The same file described in-process, by the format the scanner would use.
void BM_DescribeInProcess(benchmark::State &state) {
  initialise_juce();
  const auto &request = labelled_request(state);
  juce::AudioPluginFormatManager manager;
  add_scanner_formats(manager);
  juce::AudioPluginFormat *format = nullptr;
  for (auto *candidate : manager.getFormats())
    if (candidate->getName() == request.format_name)
      format = candidate;
  if (format == nullptr)
    return state.SkipWithError("no such format");

  for (auto _ : state) {
    juce::OwnedArray<juce::PluginDescription> results;
    format->findAllTypesForFile(results, request.identifier);
  }
}
BENCHMARK(BM_DescribeInProcess)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

[[maybe_unused]] const bool ratios_added = test::add_ratio_rows({
    {"BM_ScannerStartUpToInitialized", "BM_ScannerFormatsInProcess"},
    {"BM_RequestToReply/0", "BM_DescribeInProcess/0"},
    {"BM_RequestToReply/1", "BM_DescribeInProcess/1"},
    {"BM_RequestToReply/2", "BM_DescribeInProcess/2"},
    {"BM_RequestToReply/3", "BM_DescribeInProcess/3"},
});

} // namespace
} // namespace movena::plugins::scanner::testing
