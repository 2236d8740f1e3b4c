/*
 * Tests ProcessorBase through TestProcessor, a subclass whose hooks record each block's time info,
 * its changed-parameter list and its processing flag, and which can forward to the base
 * pass-through or throw during preparation. ProcessorFixture owns the two registries and the
 * processor and drives the required order: prepare_for_processing first, then process_block, with
 * release_resources returning the processor to the unprepared state. The cases cover change
 * recording after each preparation, the threshold for small moves, clamping of blocks to the
 * prepared length, warnings and failures when unprepared, freeing of buffers, pairing of ports in
 * pass-through and the clearing of input ranges.
 */
#include "dsp/processor_base.h"

#include "dsp/audio_port.h"
#include "dsp/cv_port.h"
#include "dsp/midi_port.h"
#include "dsp/processor_parameter.h"

#include "support/capturing_logger.h"
#include "support/midi_events.h"
#include "support/processing_context.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace movena::dsp {
namespace {

// Block length handed to prepare_for_processing; the clamp and clearing checks walk all 64 frames
// of each port buffer, so changing it changes the expected clamp results too.
constexpr std::uint32_t max_block = 64;
using Layout = AudioPort::BusLayout;

/// A processor whose hook records what it saw and can pass through or throw.
class TestProcessor : public ProcessorBase {
public:
  using ProcessorBase::ProcessorBase;

  // Every input is labelled "in", so tests tell ports apart by the returned reference, never by
  // name; the registry reference is kept in input_ports_.
  template <typename PortT, typename... Args>
  PortT &add_input(Args &&...args) {
    return add<PortT>(
        input_ports_,
        port_registry_.create_object<PortT>("in", PortFlow::Input, std::forward<Args>(args)...));
  }
  // Output counterpart of add_input; every output is labelled "out".
  template <typename PortT, typename... Args>
  PortT &add_output(Args &&...args) {
    return add<PortT>(
        output_ports_,
        port_registry_.create_object<PortT>("out", PortFlow::Output, std::forward<Args>(args)...));
  }
  // Every parameter gets the same unique id "p" and a default range, so tests identify parameters
  // by their index in params_ and by address, which is what ParameterChange::parameter is compared
  // against.
  ProcessorParameter &add_parameter(float base) {
    params_.push_back(param_registry_.create_object<ProcessorParameter>(
        port_registry_, ProcessorParameter::UniqueId{"p"}, ParameterRange{}, "param"));
    auto &parameter = *params_.back().get_object_as<ProcessorParameter>();
    parameter.setBaseValue(base);
    return parameter;
  }
  // Shorthand for a main-purpose audio port; the channel count is narrowed to uint8_t, so it must
  // stay within 0..255.
  static AudioPort &audio(TestProcessor &processor, bool input, Layout layout, int channels) {
    const auto count = static_cast<std::uint8_t>(channels);
    return input ? processor.add_input<AudioPort>(layout, count, AudioPort::Purpose::Main)
                 : processor.add_output<AudioPort>(layout, count, AudioPort::Purpose::Main);
  }

  // When set, the hook hands the block to ProcessorBase::process_block_impl, whose copying from
  // inputs to outputs the pass-through tests check.
  bool pass_through = false;
  // Makes prepare_for_processing_impl throw, to check that a failing hook leaves the processor
  // unprepared.
  bool throw_in_prepare = false;
  // Number of times the hook ran; stays 0 when process_block skips an unprepared processor.
  int blocks = 0;
  // Incremented by release_resources_impl, so a test can see that release reached the hook.
  int releases = 0;
  graph::EngineProcessTimeInfo last_block{};
  // Copy of the change list taken inside the hook, because the tests find the cache's own list
  // empty once process_block returns.
  std::vector<ParameterChange> last_changes;
  // Captures the cache's processing flag from inside the hook; the tests expect true here and
  // false after the block.
  bool processing_during_hook = false;

protected:
  // Records before optionally forwarding, so the fields show what the base class set up for the
  // hook, not what pass-through left behind.
  void process_block_impl(
      graph::EngineProcessTimeInfo time_info, const ITransport &transport,
      const TempoMap &tempo_map) noexcept override {
    ++blocks;
    last_block = time_info;
    last_changes = processing_caches_->changed_parameters;
    processing_during_hook = processing_caches_->processing;
    if (pass_through)
      ProcessorBase::process_block_impl(time_info, transport, tempo_map);
  }
  void
  prepare_for_processing_impl(const graph::IGraphNode *, std::uint32_t, std::uint32_t) override {
    if (throw_in_prepare)
      throw std::runtime_error("hook failed");
  }
  void release_resources_impl() override { ++releases; }

private:
  // Stores the registry reference in the given port list and returns the typed port it refers to.
  template <typename PortT>
  PortT &
  add(std::vector<PortRegistry::ReferenceType> &list, PortRegistry::ReferenceType reference) {
    list.push_back(std::move(reference));
    return *list.back().get_object_as<PortT>();
  }
};

/// The port registry outlives the parameter registry, which outlives the processor.
class ProcessorFixture : public testing::Test {
protected:
  // Prepares at 48000 Hz with max_block frames and no graph node.
  void prepare() { processor_.prepare_for_processing(nullptr, 48000, max_block); }
  void process(graph::EngineProcessTimeInfo block) {
    processor_.process_block(block, context_.transport, context_.tempo_map);
  }
  // Default arguments give a whole prepared block starting at frame 0.
  void process(std::uint32_t offset = 0, std::uint32_t count = max_block) {
    process(test::ProcessingContext::block(offset, count));
  }

  // Declared before params_ and processor_ because members are destroyed in reverse order of
  // declaration, which yields the lifetimes described above.
  PortRegistry ports_;
  ParameterRegistry params_;
  TestProcessor processor_{ports_, params_, "processor"};
  // Supplies the transport and tempo map that every block needs.
  test::ProcessingContext context_;
};

// Both passes show that preparing again resets the record, so the first block after it lists every
// parameter even if none moved. The first parameter's provider returns 0.5, so its change shows
// base 0 but automated and current values of 0.5; the second block after each preparation moves
// nothing and records nothing.
TEST_F(ProcessorFixture, FirstBlockAfterEveryPreparationRecordsEveryParameter) {
  auto &first = processor_.add_parameter(0.0f);
  auto &second = processor_.add_parameter(0.75f);
  first.set_automation_value_provider([](std::uint64_t) { return 0.5f; });

  for (int preparation = 0; preparation < 2; ++preparation) {
    prepare();
    process();
    ASSERT_EQ(processor_.last_changes.size(), 2u) << "preparation " << preparation;
    const auto &change = processor_.last_changes[0];
    EXPECT_EQ(change.index, 0u);
    EXPECT_EQ(change.base_value, 0.0f);
    EXPECT_EQ(change.value_after_automation, 0.5f);
    EXPECT_EQ(change.current_value, 0.5f);
    EXPECT_EQ(change.parameter, &first);
    EXPECT_EQ(processor_.last_changes[1].index, 1u);
    EXPECT_EQ(processor_.last_changes[1].parameter, &second);
    EXPECT_TRUE(processor_.processing_during_hook);
    // Once the block returns, the processing flag is lowered and the change list emptied, so both
    // are meaningful only inside the hook.
    EXPECT_FALSE(processor_.processing_caches()->processing);
    EXPECT_TRUE(processor_.processing_caches()->changed_parameters.empty());

    process();
    EXPECT_TRUE(processor_.last_changes.empty());
  }
}

// The first block after preparation records 0.25. The second moves 3 ulps from that record, below
// the threshold, so nothing is recorded and the record stays 0.25. The third is 6 ulps from the
// record though only 3 from the second block's value, and it is recorded, which shows the
// comparison is against the last recorded value, not the previous block.
TEST_F(ProcessorFixture, SmallMovesRecordNothingAndCompareWithTheLastRecord) {
  auto &parameter = processor_.add_parameter(0.0f);
  const float recorded = 0.25f;
  // Steps of 3 ulps (about 8.9e-8): below the threshold one by one, above it over two steps.
  const float small_step =
      std::nextafter(std::nextafter(std::nextafter(recorded, 1.0f), 1.0f), 1.0f);
  const float two_steps =
      std::nextafter(std::nextafter(std::nextafter(small_step, 1.0f), 1.0f), 1.0f);
  std::vector<float> automation{recorded, small_step, two_steps};
  std::size_t block = 0;
  // The lambda reads block by reference, so the loop variable picks the provider's value for each
  // block.
  parameter.set_automation_value_provider([&](std::uint64_t) { return automation[block]; });
  prepare();

  const std::vector<std::size_t> expected_records{1, 0, 1};
  for (block = 0; block < automation.size(); ++block) {
    process();
    EXPECT_EQ(processor_.last_changes.size(), expected_records[block]) << "block " << block;
  }
  ASSERT_EQ(processor_.last_changes.size(), 1u);
  EXPECT_EQ(processor_.last_changes[0].current_value, two_steps);
}

// One block request, with the offset and frame count expected after clamping to max_block.
struct ClampCase {
  const char *name;
  std::uint32_t offset;
  std::uint32_t count;
  std::uint32_t expected_offset;
  std::uint32_t expected_count;
};

class ProcessorClamp : public ProcessorFixture, public testing::WithParamInterface<ClampCase> {};

// Checks that the clamped offset and count reach the hook, that automation is queried at the
// clamped start frame, and that the CV input is cleared only over the clamped range; filling with
// 1.0 after preparation makes cleared frames read 0.
TEST_P(ProcessorClamp, LimitsTheBlockToThePreparedLength) {
  const auto &c = GetParam();
  auto &input = processor_.add_input<CVPort>();
  auto &parameter = processor_.add_parameter(0.5f);
  std::optional<std::uint64_t> automation_frame;
  parameter.set_automation_value_provider([&](std::uint64_t frame) {
    automation_frame = frame;
    // Returning no value leaves the parameter's value alone; the test only needs the frame that
    // was asked for.
    return std::nullopt;
  });
  prepare();
  std::fill(input.buffer().begin(), input.buffer().end(), 1.0f);

  constexpr std::uint64_t cycle_start = 1000;
  process(graph::EngineProcessTimeInfo{
      .global_start_frame = cycle_start,
      .global_start_frame_with_offset = cycle_start + c.offset,
      .local_offset = c.offset,
      .frame_count = c.count});

  const auto &block = processor_.last_block;
  EXPECT_EQ(block.local_offset, c.expected_offset);
  EXPECT_EQ(block.frame_count, c.expected_count);
  EXPECT_EQ(block.global_start_frame, cycle_start);
  EXPECT_EQ(block.global_start_frame_with_offset, cycle_start + c.expected_offset);
  // When a block is emptied its offset falls to 0, so automation is queried at cycle_start itself.
  EXPECT_EQ(automation_frame, cycle_start + c.expected_offset);
  for (std::uint32_t i = 0; i < max_block; ++i) {
    const bool cleared = i >= c.expected_offset && i < c.expected_offset + c.expected_count;
    EXPECT_EQ(input.buffer()[i], cleared ? 0.0f : 1.0f) << "frame " << i;
  }
}

// Against a 64-frame preparation: 10 + 100 exceeds 64, so the count becomes 64 - 10 = 54; an
// offset of 64 or more leaves nothing and resets the offset to 0; 16 + 0xFFFFFFF8 wraps to 8 in 32
// bits, yet the count is still cut to 64 - 16 = 48, so the result does not come from the wrapped
// sum.
INSTANTIATE_TEST_SUITE_P(
    Blocks, ProcessorClamp,
    testing::Values(
        ClampCase{"WithinTheBoundIsUnchanged", 8, 56, 8, 56},
        ClampCase{"OverTheEndIsShortened", 10, 100, 10, 54},
        ClampCase{"OffsetAtTheEndIsEmptied", 64, 10, 0, 0},
        ClampCase{"OffsetBeyondTheEndIsEmptied", 70, 1, 0, 0},
        ClampCase{"CountThatWrapsIn32BitsIsShortened", 16, 0xFFFFFFF8u, 16, 48}),
    [](const auto &info) { return std::string(info.param.name); });

// Without caches, process_block logs exactly one warning and returns before the hook; the same
// holds once release_resources has dropped the caches.
TEST_F(ProcessorFixture, UnpreparedBlocksOnlyWarn) {
  processor_.add_parameter(0.5f);
  test::ScopedCapturingLogger logger;
  const auto expect_skipped = [&](const char *when) {
    // Clearing first makes the single-record check count only this block's messages.
    logger->clear();
    process();
    EXPECT_EQ(processor_.blocks, 0) << when;
    const auto records = logger->records();
    ASSERT_EQ(records.size(), 1u) << when;
    EXPECT_EQ(records[0].level, utils::LogLevel::Warn);
    EXPECT_EQ(
        records[0].message, "processing_caches_ is null — prepare_for_processing() not called?");
  };

  expect_skipped("before preparation");
  prepare();
  processor_.release_resources();
  expect_skipped("after release");
}

/// Ports taken out of the registry, owned by the test.
using Orphans = std::vector<std::unique_ptr<QObject>>;

/// Each preparation failure leaves the processor unprepared, so no block reaches the hook.
struct PrepareFailureCase {
  const char *name;
  /// Breaks the processor; returns the expected message.
  std::string (*breaks)(TestProcessor &, PortRegistry &, Orphans &);
};

class ProcessorPrepareFailure : public ProcessorFixture,
                                public testing::WithParamInterface<PrepareFailureCase> {};

// Removes the port from the registry and hands it to orphans, so it is deleted when the test ends;
// returns the lookup error the registry is expected to raise for that id on the next preparation.
template <typename PortT>
std::string
unregister(PortRegistry &ports, const PortRegistry::ReferenceType &reference, Orphans &orphans) {
  orphans.emplace_back(std::get<PortT *>(ports.unregister_object(reference.id())));
  return fmt::format("Object with id {} not found", reference.id());
}

// The first preparation succeeds, so the failing second one must also drop caches that already
// existed; afterwards a block must not reach the hook.
TEST_P(ProcessorPrepareFailure, LeavesTheProcessorUnprepared) {
  processor_.add_input<CVPort>();
  processor_.add_parameter(0.5f);
  Orphans orphans;
  prepare();
  const std::string expected = GetParam().breaks(processor_, ports_, orphans);

  try {
    prepare();
    FAIL() << "no exception";
  } catch (const std::runtime_error &error) {
    EXPECT_EQ(std::string(error.what()), expected);
  }
  EXPECT_EQ(processor_.processing_caches(), nullptr);
  process();
  EXPECT_EQ(processor_.blocks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, ProcessorPrepareFailure,
    testing::Values(
        PrepareFailureCase{
            "MissingInputPort",
            [](TestProcessor &processor, PortRegistry &ports, Orphans &orphans) {
              // Removes the processor's only input port.
              return unregister<CVPort>(ports, processor.input_ports()[0], orphans);
            }},
        PrepareFailureCase{
            "MissingModulationPort",
            [](TestProcessor &processor, PortRegistry &ports, Orphans &orphans) {
              // Removes the parameter's modulation port; preparing the processor still reaches it,
              // as the expected message names that port's id.
              const auto &parameter = *processor.params()[0].get_object_as<ProcessorParameter>();
              return unregister<CVPort>(ports, parameter.modulation_input_port(), orphans);
            }},
        PrepareFailureCase{
            "ThrowingHook",
            [](TestProcessor &processor, PortRegistry &, Orphans &) {
              // The hook's own exception propagates with its text unchanged.
              processor.throw_in_prepare = true;
              return std::string("hook failed");
            }}),
    [](const auto &info) { return std::string(info.param.name); });

// Release looks up the unregistered port and throws, yet the caches are dropped all the same.
TEST_F(ProcessorFixture, FailedReleaseStillLeavesTheProcessorUnprepared) {
  auto &input = processor_.add_input<CVPort>();
  prepare();
  const std::unique_ptr<CVPort> orphan(
      std::get<CVPort *>(ports_.unregister_object(input.get_uuid())));
  EXPECT_THROW(processor_.release_resources(), std::runtime_error);
  EXPECT_EQ(processor_.processing_caches(), nullptr);
}

// Release returns audio buffers to null and CV buffers to empty, and runs the release hook once.
TEST_F(ProcessorFixture, ReleaseFreesThePortBuffersAndTheCaches) {
  auto &audio = TestProcessor::audio(processor_, true, Layout::Stereo, 2);
  auto &cv = processor_.add_output<CVPort>();
  prepare();
  ASSERT_NE(audio.buffer(), nullptr);
  ASSERT_EQ(cv.buffer().size(), max_block);

  processor_.release_resources();
  EXPECT_EQ(audio.buffer(), nullptr);
  EXPECT_TRUE(cv.buffer().empty());
  EXPECT_EQ(processor_.releases, 1);
  EXPECT_EQ(processor_.processing_caches(), nullptr);
}

using test::events_of;
using test::note_on;

// Ports pair by rank among ports of the same kind, not by position in the list: the first audio
// input (stereo) feeds the first audio output, and the second (mono) feeds the second output with
// its one channel copied to both. Only frames 8 to 39 of the CV pair are copied. Of the MIDI
// input's events at 2, 10 and 40, only the one at 10 is queued; the output's own event at 9 is
// gone and the one at 50 stays. The second MIDI input has no partner, so its event is not copied.
TEST_F(ProcessorFixture, PassThroughPairsTheKthPortsOfEachKind) {
  processor_.pass_through = true;
  auto &cv_in = processor_.add_input<CVPort>();
  auto &stereo_in = TestProcessor::audio(processor_, true, Layout::Stereo, 2);
  auto &midi_in = processor_.add_input<MidiPort>();
  auto &mono_in = TestProcessor::audio(processor_, true, Layout::Mono, 1);
  auto &second_midi_in = processor_.add_input<MidiPort>();
  auto &first_out = TestProcessor::audio(processor_, false, Layout::Stereo, 2);
  auto &midi_out = processor_.add_output<MidiPort>();
  auto &cv_out = processor_.add_output<CVPort>();
  auto &second_out = TestProcessor::audio(processor_, false, Layout::Stereo, 2);
  prepare();

  stereo_in.buffer()->setSample(0, 10, 0.5f);
  stereo_in.buffer()->setSample(1, 10, 0.25f);
  mono_in.buffer()->setSample(0, 10, 0.3f);
  std::fill(cv_in.buffer().begin(), cv_in.buffer().end(), 0.7f);
  for (const auto &event : {note_on(2, 1), note_on(10, 2), note_on(40, 3)})
    midi_in.midi_events().current_events.push_back(event);
  second_midi_in.midi_events().current_events.push_back(note_on(12, 4));
  midi_out.midi_events().current_events.push_back(note_on(9, 5));
  midi_out.midi_events().current_events.push_back(note_on(50, 6));

  // Block of 32 frames starting at frame 8, covering frames 8 to 39.
  process(8, 32);

  EXPECT_EQ(first_out.buffer()->getSample(0, 10), 0.5f);
  EXPECT_EQ(first_out.buffer()->getSample(1, 10), 0.25f);
  EXPECT_EQ(second_out.buffer()->getSample(0, 10), 0.3f);
  EXPECT_EQ(second_out.buffer()->getSample(1, 10), 0.3f);
  for (std::uint32_t i = 0; i < max_block; ++i)
    EXPECT_EQ(cv_out.buffer()[i], i >= 8 && i < 40 ? 0.7f : 0.0f) << "frame " << i;
  EXPECT_EQ(events_of(midi_out.midi_events().queued_events), std::vector{note_on(10, 2)});
  EXPECT_EQ(events_of(midi_out.midi_events().current_events), std::vector{note_on(50, 6)});
}

// With no outputs the hook still runs and the inputs are cleared; a whole-block clear sets the
// audio buffer's clear mark.
TEST_F(ProcessorFixture, PassThroughWithoutOutputsOnlyClearsTheInputs) {
  processor_.pass_through = true;
  auto &midi_in = processor_.add_input<MidiPort>();
  auto &audio_in = TestProcessor::audio(processor_, true, Layout::Mono, 1);
  prepare();
  midi_in.midi_events().current_events.push_back(note_on(3, 1));
  audio_in.buffer()->setSample(0, 3, 0.5f);

  process();
  EXPECT_EQ(processor_.blocks, 1);
  EXPECT_EQ(midi_in.midi_events().current_events.size(), 0u);
  EXPECT_TRUE(audio_in.buffer()->hasBeenCleared());
}

// A partial block zeroes frames 8 to 39 of every input and removes MIDI events in that half-open
// range, so the events at 8 and 39 go while those at 4 and 40 remain; only clearing the full
// buffer sets the clear mark.
TEST_F(ProcessorFixture, ClearsTheBlockOfEveryInputAndKeepsTheClearMark) {
  auto &audio = TestProcessor::audio(processor_, true, Layout::Stereo, 2);
  auto &cv = processor_.add_input<CVPort>();
  auto &midi = processor_.add_input<MidiPort>();
  prepare();
  for (int channel = 0; channel < 2; ++channel) {
    juce::FloatVectorOperations::fill(
        audio.buffer()->getWritePointer(channel), 0.5f, static_cast<int>(max_block));
  }
  std::fill(cv.buffer().begin(), cv.buffer().end(), 0.5f);
  for (const auto &event : {note_on(4, 1), note_on(8, 2), note_on(39, 3), note_on(40, 4)})
    midi.midi_events().current_events.push_back(event);

  process(8, 32);
  for (std::uint32_t i = 0; i < max_block; ++i) {
    const float expected = i >= 8 && i < 40 ? 0.0f : 0.5f;
    EXPECT_EQ(audio.buffer()->getSample(1, static_cast<int>(i)), expected) << "frame " << i;
    EXPECT_EQ(cv.buffer()[i], expected) << "frame " << i;
  }
  EXPECT_FALSE(audio.buffer()->hasBeenCleared());
  EXPECT_EQ(
      events_of(midi.midi_events().current_events), (std::vector{note_on(4, 1), note_on(40, 4)}));

  // A full-length block clears all 64 frames, which sets the mark.
  process(0, max_block);
  EXPECT_TRUE(audio.buffer()->hasBeenCleared());
  // A buffer marked clear is not touched again: a sample written behind the mark's back stays.
  const_cast<float *>(audio.buffer()->getReadPointer(0))[3] = 0.7f;
  process(0, max_block);
  EXPECT_EQ(audio.buffer()->getSample(0, 3), 0.7f);
}

} // namespace
} // namespace movena::dsp
