// A parameter moved on the main thread while the audio thread advances it and another thread reads
// it, as a meter or the user interface does. Built with ThreadSanitizer.
#include "dsp/audio_port.h"
#include "dsp/cv_port.h"
#include "dsp/midi_port.h"
#include "dsp/parameter_registry.h"
#include "dsp/port_registry.h"
#include "dsp/processor_parameter.h"

#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace movena::dsp {
namespace {

constexpr int steps = 1000;

// The values the main thread sets are exact multiples of 1/steps, so any other value is torn or
// made up.
float step_value(int i) {
  return static_cast<float>(i % (steps + 1)) / steps;
}

bool is_step_value(float value) {
  const long step = std::lround(value * steps);
  return step >= 0 && step <= steps && static_cast<float>(step) / steps == value;
}

TEST(ProcessorParameterStress, AudioThreadAndReaderSeeOnlyValuesTheMainThreadSet) {
  PortRegistry ports;
  ParameterRegistry params;
  auto reference = params.create_object<ProcessorParameter>(
      ports, ProcessorParameter::UniqueId{"id"}, ParameterRange{}, "Cutoff");
  auto &parameter = *reference.get_object_as<ProcessorParameter>();
  parameter.prepare_for_processing(nullptr, 48000, 64);
  parameter.setBaseValue(step_value(0));

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::atomic<int> strange{0};
  std::thread audio([&] {
    const test::ProcessingContext context;
    while (!stop.load()) {
      parameter.process_block(
          test::ProcessingContext::block(0, 64), context.transport, context.tempo_map);
      if (!is_step_value(parameter.currentValue()))
        ++strange;
      ++blocks;
    }
  });
  std::thread reader([&] {
    while (!stop.load()) {
      for (float value :
           {parameter.baseValue(), parameter.currentValue(),
            parameter.valueAfterAutomationApplied()}) {
        if (!is_step_value(value))
          ++strange;
      }
    }
  });

  int last = 0;
  for (int i = 1; i <= 20 * steps || blocks.load() < 100; ++i) {
    last = i;
    parameter.setBaseValue(step_value(i));
    if (i % 97 == 0)
      parameter.beginUserGesture();
    else if (i % 97 == 50)
      parameter.endUserGesture();
  }
  parameter.endUserGesture();
  stop = true;
  audio.join();
  reader.join();

  EXPECT_EQ(strange.load(), 0);
  const test::ProcessingContext context;
  parameter.process_block(
      test::ProcessingContext::block(0, 64), context.transport, context.tempo_map);
  EXPECT_EQ(parameter.baseValue(), step_value(last));
  EXPECT_EQ(parameter.currentValue(), step_value(last));
}

} // namespace
} // namespace movena::dsp
