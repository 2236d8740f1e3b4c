#include "support/benchmark_ratio_table.h"
#include "support/in_memory_settings_backend.h"
#include "utils/app_settings.h"

#include <benchmark/benchmark.h>

namespace movena::utils {
namespace {

// The in-memory store keeps a history of its calls; forgetting it now and then keeps the memory
// flat, outside the timed part.
void forget_history_now_and_then(benchmark::State &state, test::InMemorySettingsBackend &backend) {
  if (backend.writes().size() < 4096)
    return;
  state.PauseTiming();
  backend.clear_history();
  state.ResumeTiming();
}

// The baseline: the store call alone, as a getter makes it.
void BM_StoreValue(benchmark::State &state) {
  test::InMemorySettingsBackend backend;
  backend.set_value(u"undoStackLength", 64);
  const QVariant default_value(128);
  for (auto _ : state)
    benchmark::DoNotOptimize(backend.value(u"undoStackLength", default_value).toInt());
}
BENCHMARK(BM_StoreValue);

void BM_Getter(benchmark::State &state) {
  test::InMemorySettingsBackend backend;
  backend.set_value(u"undoStackLength", 64);
  const AppSettings settings(backend);
  for (auto _ : state)
    benchmark::DoNotOptimize(settings.undoStackLength());
}
BENCHMARK(BM_Getter);

void BM_SetterUnchanged(benchmark::State &state) {
  test::InMemorySettingsBackend backend;
  backend.set_value(u"undoStackLength", 64);
  AppSettings settings(backend);
  for (auto _ : state)
    settings.set_undoStackLength(64);
}
BENCHMARK(BM_SetterUnchanged);

void BM_SetterChanging(benchmark::State &state) {
  test::InMemorySettingsBackend backend;
  AppSettings settings(backend);
  int value = 0;
  for (auto _ : state) {
    settings.set_undoStackLength(value ^= 1);
    forget_history_now_and_then(state, backend);
  }
}
BENCHMARK(BM_SetterChanging);

// Against BM_Getter: the standard-paths query and the path join of a computed default.
void BM_ComputedDefaultGetter(benchmark::State &state) {
  test::InMemorySettingsBackend backend;
  const AppSettings settings(backend);
  for (auto _ : state)
    benchmark::DoNotOptimize(settings.new_project_directory());
}
BENCHMARK(BM_ComputedDefaultGetter);

[[maybe_unused]] const bool ratios_added = test::add_ratio_rows({
    {"BM_Getter", "BM_StoreValue"},
    {"BM_SetterUnchanged", "BM_StoreValue"},
    {"BM_SetterChanging", "BM_StoreValue"},
    {"BM_ComputedDefaultGetter", "BM_Getter"},
});

} // namespace
} // namespace movena::utils
