/*
 * Tests ProcessorParameter: its creation together with its own modulation CV port in the port
 * registry, clamping and signalling of the base value, the default value, the on test, and the
 * per-block order of automation then CV modulation. ParameterFixture keeps each parameter alive
 * through a registry reference and wires CV source ports into the parameter's modulation port
 * through fake graph nodes. It prepares that port and then the parameter, and runs blocks that
 * start 8 frames into a 64-frame buffer at global frame 1000.
 */
#include "dsp/processor_parameter.h"

#include "dsp/audio_port.h"
#include "dsp/cv_port.h"
#include "dsp/midi_port.h"
#include "dsp/parameter_on_state.h"
#include "dsp/parameter_registry.h"
#include "dsp/port_registry.h"

#include "support/capturing_logger.h"
#include "support/fake_graph_node.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace movena::dsp {
namespace {

using Type = ParameterRange::Type;

// Fed in as automation, CV and base value to check that NaN becomes 0.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr std::uint32_t block_length = 64;
constexpr std::uint32_t offset_in_block = 8;

/// A CV port feeding the parameter's modulation port, and the settings of the port's copy of the
/// connection.
struct CvSource {
  // Sample placed at the block's first frame of the source buffer.
  float value;
  float multiplier = 1.0f;
  bool bipolar = false;
  bool enabled = true;
};

/// Registries in the order a workstation keeps them: the parameter registry is destroyed first,
/// since its parameters hold references into the port registry.
class ParameterFixture : public testing::Test {
protected:
  // Keeps the reference in references_; dropping it destroys the parameter together with its
  // modulation port. Every parameter gets the id "id".
  ProcessorParameter &create(const ParameterRange &range = {}, const char *label = "Cutoff") {
    references_.push_back(params_.create_object<ProcessorParameter>(
        ports_, ProcessorParameter::UniqueId{"id"}, range, label));
    return *references_.back().get_object_as<ProcessorParameter>();
  }

  CVPort &modulation_port(const ProcessorParameter &parameter) {
    return *parameter.modulation_input_port().get_object_as<CVPort>();
  }

  /// Prepares the parameter with its modulation port fed by `sources`, whose buffers hold their
  /// value at the block's first frame and a decoy everywhere else.
  void prepare(ProcessorParameter &parameter, const std::vector<CvSource> &sources) {
    CVPort &destination = modulation_port(parameter);
    test::FakeGraphNode destination_node(destination);
    for (const auto &source : sources) {
      // Each source port is owned by sources_ and its node by nodes_, so both stay alive after
      // this call returns.
      auto &port = *sources_.emplace_back(std::make_unique<CVPort>("lfo", PortFlow::Output));
      port.prepare_for_processing(nullptr, 48000, block_length);
      std::fill(port.buffer().begin(), port.buffer().end(), 0.25f);
      port.buffer()[offset_in_block] = source.value;
      destination_node.add_upstream(
          *nodes_.emplace_back(std::make_unique<test::FakeGraphNode>(port)));
    }
    // The destination is prepared after every upstream node is added, so its connection cache
    // holds one entry per source.
    destination.prepare_for_processing(&destination_node, 48000, block_length);
    const auto &cache = destination.port_connections_cache();
    for (std::size_t i = 0; i < sources.size(); ++i) {
      // Entry i is taken to match sources[i], the order in which the upstream nodes were added.
      cache[i].second->multiplier = sources[i].multiplier;
      cache[i].second->bipolar = sources[i].bipolar;
      cache[i].second->enabled = sources[i].enabled;
    }
    // The parameter is prepared last, after its modulation port.
    parameter.prepare_for_processing(nullptr, 48000, block_length);
  }

  void process(ProcessorParameter &parameter) {
    // 56 frames from frame 8 run to the buffer's end; global frame 1000 plus the offset makes
    // automation queries land at 1008.
    auto block = test::ProcessingContext::block(offset_in_block, block_length - offset_in_block);
    block.global_start_frame = 1000;
    block.global_start_frame_with_offset = 1000 + offset_in_block;
    parameter.process_block(block, context_.transport, context_.tempo_map);
  }

  PortRegistry ports_;
  ParameterRegistry params_;
  std::vector<ParameterRegistry::ReferenceType> references_;
  std::vector<std::unique_ptr<CVPort>> sources_;
  std::vector<std::unique_ptr<test::FakeGraphNode>> nodes_;
  test::ProcessingContext context_;
};

struct ProcessCase {
  const char *name;
  float base;
  bool gesture;
  bool has_provider;
  /// What the provider returns, one entry per block; at least one block runs.
  std::vector<std::optional<float>> automation;
  std::vector<CvSource> sources;
  float after_automation;
  float current;
};

class ParameterProcessing : public ParameterFixture,
                            public testing::WithParamInterface<ProcessCase> {};

// Runs one block per automation entry, or one if there is none, then checks the value after
// automation, the current value after modulation, and that the base is untouched; without a
// gesture the provider is asked once per block at frame 1008.
TEST_P(ParameterProcessing, AppliesAutomationThenModulation) {
  const auto &c = GetParam();
  auto &parameter = create();
  parameter.setBaseValue(c.base);
  std::size_t block = 0;
  std::vector<std::uint64_t> frames;
  if (c.has_provider) {
    parameter.set_automation_value_provider([&](std::uint64_t frame) {
      frames.push_back(frame);
      return c.automation[block];
    });
  }
  if (c.gesture)
    parameter.beginUserGesture();
  prepare(parameter, c.sources);

  const std::size_t blocks = std::max<std::size_t>(1, c.automation.size());
  for (block = 0; block < blocks; ++block)
    process(parameter);

  EXPECT_EQ(parameter.valueAfterAutomationApplied(), c.after_automation);
  EXPECT_FLOAT_EQ(parameter.currentValue(), c.current);
  EXPECT_EQ(parameter.baseValue(), c.base);
  if (c.has_provider && !c.gesture) {
    EXPECT_EQ(frames, std::vector<std::uint64_t>(blocks, 1000 + offset_in_block));
  }
}

// Worked cases: 0.5 plus a CV of 0.4 scaled by 0.5 gives 0.7; a bipolar 0.5 adds nothing; in
// ClampsAfterEachConnection 0.9 + 0.5 clamps to 1.0 and the bipolar 0.0 then subtracts 1, giving
// 0.0, where clamping only at the end would give 0.4; automation 0.2 plus CV 0.3 gives 0.5; a
// provider returning no value keeps the 0.2 from the block before.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParameterProcessing,
    testing::Values(
        ProcessCase{"NoProviderNoModulationKeepsTheBase", 0.5f, false, false, {}, {}, 0.5f, 0.5f},
        ProcessCase{
            "GestureIgnoresAutomationAndModulation",
            0.5f,
            true,
            true,
            {0.9f},
            {{1.0f}},
            0.5f,
            0.5f},
        ProcessCase{"CvAddsToTheBase", 0.5f, false, false, {}, {{0.3f}}, 0.5f, 0.8f},
        ProcessCase{"CvSumIsClamped", 0.5f, false, false, {}, {{0.7f}}, 0.5f, 1.0f},
        ProcessCase{"TwoSourcesAreClamped", 0.5f, false, false, {}, {{0.3f}, {0.3f}}, 0.5f, 1.0f},
        ProcessCase{
            "ClampsAfterEachConnection",
            0.9f,
            false,
            false,
            {},
            {{0.5f}, {0.0f, 1.0f, true}},
            0.9f,
            0.0f},
        ProcessCase{
            "MultiplierScalesTheSample", 0.5f, false, false, {}, {{0.4f, 0.5f}}, 0.5f, 0.7f},
        ProcessCase{
            "BipolarMiddleAddsNothing", 0.5f, false, false, {}, {{0.5f, 1.0f, true}}, 0.5f, 0.5f},
        ProcessCase{
            "DisabledConnectionIsSkipped",
            0.5f,
            false,
            false,
            {},
            {{0.3f, 1.0f, false, false}},
            0.5f,
            0.5f},
        ProcessCase{"AutomationReplacesTheBase", 0.5f, false, true, {0.2f}, {{0.3f}}, 0.2f, 0.5f},
        ProcessCase{"AutomationIsClamped", 0.5f, false, true, {1.7f}, {}, 1.0f, 1.0f},
        ProcessCase{
            "ProviderWithoutValueKeepsTheEarlierAutomation",
            0.5f,
            false,
            true,
            {0.2f, std::nullopt},
            {},
            0.2f,
            0.5f},
        ProcessCase{"NanFromTheProviderBecomesZero", 0.5f, false, true, {nan}, {}, 0.0f, 0.0f},
        ProcessCase{"NanFromCvBecomesZero", 0.5f, false, false, {}, {{nan}}, 0.5f, 0.0f}),
    [](const auto &info) { return std::string(info.param.name); });

// 1.5 is clamped to 1.0 and signalled; setting 1.0 again signals nothing; NaN stores and signals
// 0.0; a move of only 1e-9 is still stored and signalled.
TEST_F(ParameterFixture, SetBaseValueClampsAndSignalsOnlyRealChanges) {
  auto &parameter = create();
  std::vector<float> signalled;
  QObject::connect(&parameter, &ProcessorParameter::baseValueChanged, [&](float value) {
    signalled.push_back(value);
  });

  struct Step {
    float value;
    float stored;
    std::vector<float> signalled;
  };
  const Step steps[] = {
      {1.5f, 1.0f, {1.0f}},
      {1.0f, 1.0f, {1.0f}},
      {nan, 0.0f, {1.0f, 0.0f}},
      {1e-9f, 1e-9f, {1.0f, 0.0f, 1e-9f}},
  };
  for (const auto &step : steps) {
    parameter.setBaseValue(step.value);
    EXPECT_EQ(parameter.baseValue(), step.stored) << "after " << step.value;
    EXPECT_EQ(signalled, step.signalled) << "after " << step.value;
  }
}

// Range 0..2 with base real/2, so the current value after a block equals real; on holds within
// half an epsilon below 1 but not a full epsilon to either side.
TEST_F(ParameterFixture, IsOnWithinAFloatsEpsilonOfOneOfItsCurrentValue) {
  constexpr float epsilon = std::numeric_limits<float>::epsilon();
  struct Case {
    const char *name;
    float real;
    bool on;
  };
  for (const auto &[name, real, on] : {
           Case{"one", 1.0f, true},
           Case{"half an epsilon below", 1.0f - epsilon / 2, true},
           Case{"an epsilon below", 1.0f - epsilon, false},
           Case{"an epsilon above", 1.0f + epsilon, false},
           Case{"zero", 0.0f, false},
           Case{"two", 2.0f, false},
       }) {
    SCOPED_TRACE(name);
    auto &parameter = create({Type::Linear, 0, 2, 0, 0});
    prepare(parameter, {});
    parameter.setBaseValue(real / 2);
    EXPECT_FALSE(is_on(parameter)) << "before processing, the current value is the default";
    process(parameter);
    EXPECT_EQ(is_on(parameter), on);
  }
}

// The range's fifth field acts as the default here: 2.5 on 0..10 gives 0.25, 20 and -5 clamp to
// 1.0 and 0.0, and equal ends yield 0.0 rather than NaN. A block carries the base into the current
// value, and resetBaseValueToDefault returns to it after a change.
TEST_F(ParameterFixture, StartsAtTheClampedDefaultWithoutNan) {
  struct Case {
    const char *name;
    ParameterRange range;
    float base;
  };
  const Case cases[] = {
      {"default inside", {Type::Linear, 0, 10, 0, 2.5f}, 0.25f},
      {"default above", {Type::Linear, 0, 10, 0, 20}, 1.0f},
      {"default below", {Type::Linear, 0, 10, 0, -5}, 0.0f},
      {"equal ends", {Type::Linear, 3, 3, 0, 3}, 0.0f},
      {"unity gain", {Type::GainAmplitude, 0, 2, 0, 1}, 0.7817868f},
  };
  for (const auto &c : cases) {
    auto &parameter = create(c.range);
    EXPECT_EQ(parameter.baseValue(), c.base) << c.name;
    prepare(parameter, {});
    process(parameter);
    EXPECT_EQ(parameter.currentValue(), c.base) << c.name;

    parameter.setBaseValue(0.5f);
    parameter.resetBaseValueToDefault();
    EXPECT_EQ(parameter.baseValue(), c.base) << c.name;
  }
}

// The logged records show the modulation port is created and registered before the parameter; the
// port's label appends " Mod In" to the parameter's label.
TEST_F(ParameterFixture, CreationMakesTheModulationPortBeforeRegisteringTheParameter) {
  test::ScopedCapturingLogger logger;
  auto &parameter = create({}, "Cutoff");
  const auto port_id = parameter.modulation_input_port().id();

  EXPECT_EQ(
      logger->messages(),
      (std::vector<std::string>{
          fmt::format("created object of type N6movena3dsp6CVPortE with ID {}", port_id),
          fmt::format("Registering (inserting) object {}", port_id),
          fmt::format(
              "created object of type N6movena3dsp18ProcessorParameterE with ID {}",
              parameter.get_uuid()),
          fmt::format("Registering (inserting) object {}", parameter.get_uuid()),
      }));
  const CVPort &port = modulation_port(parameter);
  EXPECT_EQ(port.label(), utils::Utf8String("Cutoff Mod In"));
  EXPECT_EQ(port.flow(), PortFlow::Input);
  EXPECT_EQ(parameter.get_node_name(), utils::Utf8String("Cutoff"));
}

// One parameter adds one entry to each registry; dropping its only reference removes both.
TEST_F(ParameterFixture, TheLastReferenceTakesTheModulationPortAlong) {
  create();
  ASSERT_EQ(params_.size(), 1u);
  ASSERT_EQ(ports_.size(), 1u);
  references_.clear();
  EXPECT_EQ(params_.size(), 0u);
  EXPECT_EQ(ports_.size(), 0u);
}

// With the port removed from the registry, preparation rethrows the registry's lookup error naming
// the port's id; the unique_ptr deletes the removed port.
TEST_F(ParameterFixture, PreparingWithoutItsModulationPortThrowsTheRegistrysError) {
  auto &parameter = create();
  const auto port_id = parameter.modulation_input_port().id();
  const std::unique_ptr<CVPort> port(std::get<CVPort *>(ports_.unregister_object(port_id)));
  try {
    parameter.prepare_for_processing(nullptr, 48000, block_length);
    FAIL() << "no exception";
  } catch (const std::runtime_error &error) {
    EXPECT_EQ(std::string(error.what()), fmt::format("Object with id {} not found", port_id));
  }
}

} // namespace
} // namespace movena::dsp
