// The main of benchmark programs whose files add rows to the ratio table.
#include "support/benchmark_ratio_table.h"

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  movena::test::BenchmarkTimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  movena::test::print_ratio_table(reporter);
  benchmark::Shutdown();
  return 0;
}
