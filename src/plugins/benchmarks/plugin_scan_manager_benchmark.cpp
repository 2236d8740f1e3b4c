// A full scan of the installed VST3, LV2 and LADSPA plug-ins through the manager, against JUCE's
// own directory scanner over the same paths on a worker thread.
#include "plugins/plugin_scan_manager.h"

#include "support/benchmark_ratio_table.h"
#include "support/event_pump.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace movena::plugins {
namespace {

namespace fs = std::filesystem;

// Members are built in declaration order, so JUCE is initialised before the format manager is made
// and given its default formats.
struct Environment {
  juce::ScopedJuceInitialiser_GUI juce;
  int argc = 0;
  // QCoreApplication keeps a reference to argc, so argc is declared first and lives as long as
  // app.
  QCoreApplication app{argc, nullptr};
  std::shared_ptr<juce::AudioPluginFormatManager> formats = [] {
    auto manager = std::make_shared<juce::AudioPluginFormatManager>();
    manager->addDefaultFormats();
    return manager;
  }();
};

Environment &environment() {
  // Never destroyed: JUCE's shutdown must not run among the other statics at exit.
  static auto *instance = new Environment;
  return *instance;
}

// Each protocol gets one fixed system directory; any other protocol gets no paths. The function
// itself is passed to the manager.
std::vector<fs::path> search_paths(Protocol::ProtocolType protocol) {
  switch (protocol) {
  case Protocol::ProtocolType::VST3:
    return {"/usr/lib/vst3"};
  case Protocol::ProtocolType::LADSPA:
    return {"/usr/lib/ladspa"};
  case Protocol::ProtocolType::LV2:
    return {"/usr/lib/lv2"};
  default:
    return {};
  }
}

// Blocks, pumping events, until scanningFinished sets the flag or five minutes pass. The
// connection goes away with manager at scope end, so the captured flag is never touched after it
// is gone.
void scan_with_manager(const std::shared_ptr<juce::KnownPluginList> &list) {
  PluginScanManager manager(list, search_paths, environment().formats);
  bool finished = false;
  QObject::connect(&manager, &PluginScanManager::scanningFinished, [&] { finished = true; });
  manager.beginScan();
  test::pump_events_until([&] { return finished; }, std::chrono::minutes{5});
}

void scan_with_juce(const std::shared_ptr<juce::KnownPluginList> &list) {
  // The environment is made here, on the main thread, never on the worker.
  const auto formats = environment().formats->getFormats();
  std::atomic_bool finished{false};
  // For each format, the worker maps the format name to a protocol, builds that protocol's paths
  // and scans them into the shared list. The main thread pumps events meanwhile and joins only
  // after the flag is set.
  std::thread worker([&] {
    for (auto *format : formats) {
      juce::FileSearchPath paths;
      for (const auto &path :
           search_paths(*protocol_format_names.protocol(format->getName().toStdString())))
        paths.add(juce::File{juce::String{path.native()}});
      juce::PluginDirectoryScanner scanner(*list, *format, paths, true, juce::File{}, true);
      juce::String name;
      // scanNextFile does the work and returns false once no files remain, so the loop body is
      // empty.
      while (scanner.scanNextFile(true, name)) {
      }
    }
    finished = true;
  });
  test::pump_events_until([&] { return finished.load(); }, std::chrono::minutes{5});
  worker.join();
}

using Scan = void (*)(const std::shared_ptr<juce::KnownPluginList> &);

// The static initialiser runs once per process, so a single untimed JUCE scan into a throwaway
// list precedes all timed runs.
void warm_up() {
  static const bool warmed = [] {
    scan_with_juce(std::make_shared<juce::KnownPluginList>());
    return true;
  }();
  benchmark::DoNotOptimize(warmed);
}

// Each iteration scans into an empty list. The counter reports the type count from the last
// iteration.
void fresh_scan(benchmark::State &state, Scan scan) {
  warm_up();
  int types = 0;
  for (auto _ : state) {
    auto list = std::make_shared<juce::KnownPluginList>();
    scan(list);
    types = list->getNumTypes();
  }
  state.counters["types"] = types;
}

// One untimed scan fills the list, then each timed iteration rescans that same filled list.
void up_to_date_scan(benchmark::State &state, Scan scan) {
  warm_up();
  auto list = std::make_shared<juce::KnownPluginList>();
  scan(list);
  for (auto _ : state)
    scan(list);
  state.counters["types"] = list->getNumTypes();
}

// Every benchmark runs exactly 3 iterations and is timed by wall clock, in milliseconds.
BENCHMARK_CAPTURE(fresh_scan, manager, scan_with_manager)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(fresh_scan, juce_baseline, scan_with_juce)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(up_to_date_scan, manager, scan_with_manager)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK_CAPTURE(up_to_date_scan, juce_baseline, scan_with_juce)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// Pairs each manager benchmark with its JUCE baseline. The initialiser runs during static
// initialisation, before main.
[[maybe_unused]] const bool ratios_added = test::add_ratio_rows({
    {"fresh_scan/manager", "fresh_scan/juce_baseline"},
    {"up_to_date_scan/manager", "up_to_date_scan/juce_baseline"},
});

} // namespace
} // namespace movena::plugins
