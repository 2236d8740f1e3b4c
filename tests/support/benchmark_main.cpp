// The main of benchmark programs whose files add rows to the ratio table.
#include "support/benchmark_ratio_table.h"

int main(int argc, char **argv) {
  movena::test::run_benchmarks_with_ratio_table(argc, argv);
  return 0;
}
