// Listing a plug-in's 1,000 parameters against resolving their references alone.
#include "plugins/plugin_parameter_list_model.h"

#include "support/benchmark_ratio_table.h"
#include "test_plugin.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <memory>
#include <string>

namespace movena::plugins {
namespace {

constexpr int parameter_count = 1000;

// Members are built in order: the Qt application, the registries, then a TestPlugin given
// parameters p0 to p999.
struct ListedPlugin {
  // argc is a member declared before app, so it outlives the application that holds a reference to
  // it.
  int argc = 0;
  QCoreApplication app{argc, nullptr};
  dsp::PortRegistry ports;
  dsp::ParameterRegistry params;
  std::unique_ptr<testing::TestPlugin> plugin = [this] {
    auto made = std::make_unique<testing::TestPlugin>(ports, params, "many");
    for (int i = 0; i < parameter_count; ++i)
      made->add_parameter(("p" + std::to_string(i)).c_str());
    return made;
  }();
};

ListedPlugin &listed_plugin() {
  // One instance is built on the first call, so plug-in setup stays outside both timed loops.
  static ListedPlugin instance;
  return instance;
}

void list_model_set_plugin_and_read(benchmark::State &state) {
  auto &listed = listed_plugin();
  for (auto _ : state) {
    // A fresh model each iteration means setPlugin is timed together with reading every row's
    // ParamRole.
    PluginParameterListModel model;
    model.setPlugin(listed.plugin.get());
    for (int row = 0; row < model.rowCount(); ++row)
      benchmark::DoNotOptimize(model.data(model.index(row), PluginParameterListModel::ParamRole));
  }
  // Items are parameters, so both rows report parameters per second and can be compared directly.
  state.SetItemsProcessed(state.iterations() * parameter_count);
}

void resolve_references_baseline(benchmark::State &state) {
  auto &listed = listed_plugin();
  for (auto _ : state) {
    // The baseline resolves each parameter reference to its ProcessorParameter without building a
    // model.
    for (const auto &reference : listed.plugin->params())
      benchmark::DoNotOptimize(reference.get_object_as<dsp::ProcessorParameter>());
  }
  state.SetItemsProcessed(state.iterations() * parameter_count);
}

BENCHMARK(list_model_set_plugin_and_read);
BENCHMARK(resolve_references_baseline);

[[maybe_unused]] const bool ratios_added = test::add_ratio_rows({
    {"list_model_set_plugin_and_read", "resolve_references_baseline"},
});

} // namespace
} // namespace movena::plugins
