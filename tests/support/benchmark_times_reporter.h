#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace benchmark::internal {
// The console options Google Benchmark gives its own reporter: colour as --benchmark_color says
// (by default only on a colour terminal), tables of counters as --benchmark_counters_tabular says.
// The library defines it; its header does not declare it.
ConsoleReporter::OutputOptions GetOutputOptions(bool force_no_color);
} // namespace benchmark::internal

namespace movena::test {

/// Console output as usual, keeping each benchmark's time per iteration for a table of ratios:
/// the median of its repetitions when it was repeated, otherwise its one run. Made after
/// `benchmark::Initialize`, which reads the options.
class BenchmarkTimesReporter : public benchmark::ConsoleReporter {
public:
  BenchmarkTimesReporter() : ConsoleReporter(benchmark::internal::GetOutputOptions(false)) {}

  void ReportRuns(const std::vector<Run> &runs) override {
    for (const Run &run : runs) {
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!run.error_occurred && (run.run_type == Run::RT_Iteration || median))
        times_[name_of(run)] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  /// The time of the run named "function" or "function/arguments", if it ran.
  std::optional<double> time(const std::string &name) const {
    const auto found = times_.find(name);
    return found == times_.end() ? std::nullopt : std::optional(found->second);
  }

private:
  static std::string name_of(const Run &run) {
    const auto &name = run.run_name;
    return name.args.empty() ? name.function_name : name.function_name + "/" + name.args;
  }

  std::map<std::string, double> times_;
};

} // namespace movena::test
