#include "support/benchmark_ratio_table.h"
#include "utils/log_at.h"
#include "utils/logging.h"
#include "utils/quantity_formatter.h"

#include <benchmark/benchmark.h>

#include <string>

namespace movena::utils {
namespace {

class DiscardingLogger : public Logger {
public:
  DiscardingLogger() : Logger("benchmark", LogLevel::Info) {}

protected:
  void sink_record(const LogRecord &record) override { benchmark::DoNotOptimize(record.message); }
};

// The baseline of the log calls: their message formatted into a buffer of its own, as a call
// with a logger does before it hands the message on.
void BM_FormatMessage(benchmark::State &state) {
  const std::string name = "Hall Reverb";
  for (auto _ : state) {
    fmt::memory_buffer message;
    fmt::format_to(fmt::appender(message), "loaded {} with {} ports", name, 4);
    benchmark::DoNotOptimize(message.data());
  }
}
BENCHMARK(BM_FormatMessage);

// The libraries' usual case: no logger, so the call must cost next to nothing.
void BM_LogAtWithoutLogger(benchmark::State &state) {
  const std::string name = "Hall Reverb";
  for (auto _ : state)
    log_at(LogLevel::Info, "loaded {} with {} ports", name, 4);
}
BENCHMARK(BM_LogAtWithoutLogger);

void BM_LogAt(benchmark::State &state) {
  const auto level = static_cast<LogLevel>(state.range(0));
  install_global_logger(std::make_unique<LoggerHolder>(std::make_shared<DiscardingLogger>()));
  const std::string name = "Hall Reverb";
  for (auto _ : state)
    log_at(level, "loaded {} with {} ports", name, 4);
  uninstall_global_logger();
}
// Below the threshold the message is formatted and dropped; at it, it is also sunk.
BENCHMARK(BM_LogAt)->Arg(static_cast<int>(LogLevel::Debug))->Arg(static_cast<int>(LogLevel::Info));

void BM_FormatSampleQuantity(benchmark::State &state) {
  fmt::memory_buffer out;
  for (auto _ : state) {
    out.clear();
    fmt::format_to(fmt::appender(out), "{:U10;>6}", units::samples(48000u));
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FormatSampleQuantity);

// The baseline of the quantity: the same text through fmt's own integer and string formatters.
void BM_FormatSameTextWithFmt(benchmark::State &state) {
  fmt::memory_buffer out;
  for (auto _ : state) {
    out.clear();
    fmt::format_to(fmt::appender(out), "{:>6} {:<10}", 48000u, "sample");
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_FormatSameTextWithFmt);

[[maybe_unused]] const bool ratios_added = test::add_ratio_rows({
    {"BM_LogAtWithoutLogger", "BM_FormatMessage"},
    {"BM_LogAt/1", "BM_FormatMessage"},
    {"BM_LogAt/2", "BM_FormatMessage"},
    {"BM_FormatSampleQuantity", "BM_FormatSameTextWithFmt"},
});

} // namespace
} // namespace movena::utils
