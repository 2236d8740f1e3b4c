// The table of time ratios that ends a benchmark program: each benchmark file adds the runs it
// compares with a baseline run of the same program.
#pragma once

#include "support/benchmark_times_reporter.h"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace movena::test {

/// A run ("function" or "function/arguments") and the baseline run it is compared with.
struct RatioRow {
  std::string run;
  std::string baseline;
};

/// The rows of this program, in the order they were added.
inline std::vector<RatioRow> &ratio_rows() {
  static std::vector<RatioRow> rows;
  return rows;
}

/// Adds rows at static initialisation: `const bool added = add_ratio_rows({...});`.
inline bool add_ratio_rows(std::initializer_list<RatioRow> rows) {
  ratio_rows().insert(ratio_rows().end(), rows);
  return true;
}

/// Run time / baseline time of `row`; none when either run did not run.
inline std::optional<double> ratio_of(const BenchmarkTimesReporter &times, const RatioRow &row) {
  const auto run = times.time(row.run);
  const auto baseline = times.time(row.baseline);
  if (!run || !baseline)
    return std::nullopt;
  return *run / *baseline;
}

/// Prints run time / baseline time for every row whose two runs both ran.
inline void print_ratio_table(const BenchmarkTimesReporter &times) {
  std::printf("\nrun time / baseline time (below 1: faster than the baseline)\n");
  for (const auto &row : ratio_rows()) {
    if (const auto ratio = ratio_of(times, row))
      std::printf("  %-40s / %-32s %7.2f\n", row.run.c_str(), row.baseline.c_str(), *ratio);
  }
}

/// Prints `heading`, then for every row whose two runs both ran its ratio and whether it stays
/// within `goal`.
inline void print_ratio_goal(
    const BenchmarkTimesReporter &times, const char *heading, double goal,
    const std::vector<RatioRow> &rows) {
  std::printf("\n%s, goal: at most %.2f\n", heading, goal);
  for (const auto &row : rows) {
    if (const auto ratio = ratio_of(times, row))
      std::printf(
          "  %-64s %6.2f  %s\n", row.run.c_str(), *ratio,
          *ratio <= goal ? "within the goal" : "over the goal");
  }
}

/// Runs the benchmarks the command line selects and ends with the ratio table, then with what
/// `after_table` prints of the same times: a benchmark program's main, once what its benchmarks
/// need is made.
inline void run_benchmarks_with_ratio_table(
    int &argc, char **argv,
    const std::function<void(const BenchmarkTimesReporter &)> &after_table = {}) {
  benchmark::Initialize(&argc, argv);
  BenchmarkTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  print_ratio_table(reporter);
  if (after_table) {
    after_table(reporter);
  }
  benchmark::Shutdown();
}

} // namespace movena::test
