/*
 * Runs a do-nothing benchmark once through BenchmarkTimesReporter under different
 * --benchmark_color settings, capturing its output in a string and checking whether that text
 * contains escape characters. Each run passes its own argv to benchmark::Initialize before
 * running, so each case sets the colour option anew.
 */
#include "support/benchmark_times_reporter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>
#include <string>

namespace movena::test {
namespace {

void BM_Nothing(benchmark::State &state) {
  for (auto _ : state) {
  }
}
// Iterations(1) keeps each run to a single pass, so the repeated runs in these tests stay quick.
BENCHMARK(BM_Nothing)->Iterations(1);

// The console output of one run with these options.
std::string output_with(std::string color_option) {
  std::string program = "benchmark_times_reporter_test";
  // Anchored with ^ so only this benchmark runs; the slash matches the suffix that the fixed
  // iteration count adds to its name.
  std::string filter = "--benchmark_filter=^BM_Nothing/";
  char *argv[] = {program.data(), filter.data(), color_option.data(), nullptr};
  // argc counts the three arguments before the terminating null pointer; Initialize may change
  // argc and argv as it consumes recognised flags.
  int argc = 3;
  benchmark::Initialize(&argc, argv);
  BenchmarkTimesReporter reporter;
  std::ostringstream output;
  std::ostringstream errors;
  reporter.SetOutputStream(&output);
  reporter.SetErrorStream(&errors);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The reporter must also have recorded a time for the benchmark, looked up by its base name.
  EXPECT_TRUE(reporter.time("BM_Nothing").has_value());
  return output.str();
}

// 0x1b is the ESC byte that starts every ANSI colour sequence.
bool has_escape_codes(const std::string &text) {
  return text.find('\x1b') != std::string::npos;
}

TEST(BenchmarkTimesReporter, ColoursItsOutputAsTheColourOptionSays) {
  struct Case {
    const char *option;
    bool coloured;
  };
  for (const auto &[option, coloured] :
       {Case{"--benchmark_color=false", false}, Case{"--benchmark_color=no", false},
        Case{"--benchmark_color=true", true}}) {
    const auto output = output_with(option);
    EXPECT_NE(output.find("BM_Nothing"), std::string::npos) << option;
    EXPECT_EQ(has_escape_codes(output), coloured) << option;
  }
}

TEST(BenchmarkTimesReporter, WritesNoColourByDefaultWhenItsOutputIsNoTerminal) {
  // On a terminal the auto setting may colour, so this expectation holds only when output goes
  // elsewhere.
  if (isatty(STDOUT_FILENO))
    GTEST_SKIP() << "standard output is a terminal";
  EXPECT_FALSE(has_escape_codes(output_with("--benchmark_color=auto")));
}

} // namespace
} // namespace movena::test
