/*
 * Drives a Fader through a test rig for audio and MIDI, checking the order of its steps on one
 * block, gain ramps across blocks, velocity scaling of note-ons, muting, and the errors of
 * preparation. Each test builds a FaderRig, sets its parameters and callbacks, prepares it with a
 * sample rate and block size, and then processes a window of frames. Audio cases read the output
 * port's buffer. MIDI cases read either the events the fader queued into its output port or, after
 * the port's own block, the events the port hands on. Counters on the rig record calls to the mute
 * query and the preprocess callback.
 */
#include "support/fader_rig.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace movena::dsp {
namespace {

using test::FaderPorts;
using test::FaderRig;

/// Below 100 Hz a gain change applies at once, so single blocks show the steady gain.
constexpr std::uint32_t instant_rate = 99;
// Block size of the single-block tests; fill_block and expect_block cover exactly this many frames
// of each channel.
constexpr std::uint32_t frames = 8;

// Writes constant left and right values into channels 0 and 1, so the port needs a stereo buffer
// of at least frames samples.
void fill_block(AudioPort &port, float left, float right) {
  auto &buffer = *port.buffer();
  juce::FloatVectorOperations::fill(buffer.getWritePointer(0), left, int{frames});
  juce::FloatVectorOperations::fill(buffer.getWritePointer(1), right, int{frames});
}

/// Every frame of the block of `channel` equals `expected`.
void expect_block(const AudioPort &port, int channel, float expected) {
  for (int frame = 0; frame < int{frames}; ++frame)
    EXPECT_FLOAT_EQ(port.buffer()->getSample(channel, frame), expected) << "frame " << frame;
}

// One row of the single-block audio table. The defaults give a unity, centered, unmuted fader
// whose input stays marked clear.
struct AudioCase {
  const char *name;
  /// Without a value, the input stays marked clear.
  std::optional<float> left;
  float right{0.0f};
  float gain{1.0f};
  float balance{0.5f};
  bool mono{false};
  bool polarity{false};
  bool clip{false};
  bool callback{false};
  /// What the callback writes into both channels, if anything.
  std::optional<float> callback_fill;
  bool mute{false};
  bool solo{false};
  bool query_answer{false};
  // Expected value of every frame of the two output channels.
  float expected_left{0.0f};
  float expected_right{0.0f};
  // Whether the output buffer must still be marked as cleared after the block.
  bool expected_clear{false};
  /// The solo state the query received; without a value the query must not be called.
  std::optional<bool> expected_query_solo{false};
};

TEST(Fader, AudioStepsOnOneBlock) {
  // Each case changes a few fields from the defaults. The mute gain is 0.25 in every case, which
  // is why the mute and query cases expect 0.25 from an input of 1.
  const AudioCase cases[] = {
      {.name = "unity",
       .left = 0.5f,
       .right = -0.25f,
       .expected_left = 0.5f,
       .expected_right = -0.25f},
      {.name = "gain",
       .left = 0.5f,
       .right = -0.25f,
       .gain = 2.0f,
       .expected_left = 1.0f,
       .expected_right = -0.5f},
      {.name = "balance 0.25 halves the right",
       .left = 1.0f,
       .right = 1.0f,
       .balance = 0.25f,
       .expected_left = 1.0f,
       .expected_right = 0.5f},
      {.name = "balance 0.75 halves the left",
       .left = 1.0f,
       .right = 1.0f,
       .balance = 0.75f,
       .expected_left = 0.5f,
       .expected_right = 1.0f},
      {.name = "balance at the left end keeps a trace of the right",
       .left = 1.0f,
       .right = 1.0f,
       .balance = 0.0f,
       .expected_left = 1.0f,
       .expected_right = 2e-7f},
      {.name = "mono",
       .left = 1.0f,
       .right = 0.0f,
       .mono = true,
       .expected_left = 0.5f,
       .expected_right = 0.5f},
      {.name = "mono after balance",
       .left = 1.0f,
       .right = 1.0f,
       .balance = 0.75f,
       .mono = true,
       .expected_left = 0.75f,
       .expected_right = 0.75f},
      {.name = "polarity",
       .left = 0.5f,
       .right = -0.25f,
       .polarity = true,
       .expected_left = -0.5f,
       .expected_right = 0.25f},
      {.name = "clip after the gain",
       .left = 1.5f,
       .right = -1.5f,
       .gain = 2.0f,
       .clip = true,
       .expected_left = 2.0f,
       .expected_right = -2.0f},
      {.name = "clip leaves what is within the limits",
       .left = 1.5f,
       .right = -2.0f,
       .clip = true,
       .expected_left = 1.5f,
       .expected_right = -2.0f},
      {.name = "no clip without the flag",
       .left = 1.5f,
       .right = -1.5f,
       .gain = 2.0f,
       .expected_left = 3.0f,
       .expected_right = -3.0f},
      {.name = "clear stays clear through gain and balance",
       .gain = 2.0f,
       .balance = 0.25f,
       .expected_clear = true},
      {.name = "clear loses the mark at mono", .mono = true},
      {.name = "clear loses the mark at polarity", .polarity = true},
      {.name = "clear loses the mark at clip", .clip = true},
      {.name = "clear loses the mark at the callback", .callback = true},
      {.name = "the callback runs before the gain",
       .left = 0.0f,
       .gain = 2.0f,
       .callback = true,
       .callback_fill = 0.5f,
       .expected_left = 1.0f,
       .expected_right = 1.0f},
      {.name = "mute selects the mute gain",
       .left = 1.0f,
       .right = 1.0f,
       .mute = true,
       .expected_left = 0.25f,
       .expected_right = 0.25f,
       .expected_query_solo = std::nullopt},
      {.name = "a true query selects the mute gain",
       .left = 1.0f,
       .right = 1.0f,
       .query_answer = true,
       .expected_left = 0.25f,
       .expected_right = 0.25f},
      {.name = "the query receives solo's on-state",
       .left = 1.0f,
       .right = 1.0f,
       .solo = true,
       .expected_left = 1.0f,
       .expected_right = 1.0f,
       .expected_query_solo = true},
  };
  // Each case gets a fresh rig, so no smoother state or cleared mark carries over from the
  // previous case.
  for (const AudioCase &c : cases) {
    SCOPED_TRACE(c.name);
    FaderRig rig(Fader::Type::Audio);
    FaderRig::set_real(*rig.gain, c.gain);
    FaderRig::set_real(*rig.balance, c.balance);
    FaderRig::set_on(*rig.mono, c.mono);
    FaderRig::set_on(*rig.polarity, c.polarity);
    FaderRig::set_on(*rig.mute, c.mute);
    FaderRig::set_on(*rig.solo, c.solo);
    rig.fader.set_clip_output(c.clip);
    rig.query_answer = c.query_answer;
    rig.mute_gain = 0.25f;
    if (c.callback) {
      rig.install_preprocess_callback();
      rig.preprocess_fill = c.callback_fill;
    }
    rig.prepare(instant_rate, frames);
    // Leaving the input unfilled keeps it marked as cleared, which the clear cases rely on.
    if (c.left)
      fill_block(rig.audio_input(), *c.left, c.right);

    rig.process(0, frames);

    const auto &output = *rig.audio_output().buffer();
    // Gain and balance keep the cleared mark, while mono, polarity, clip and the callback each
    // drop it.
    EXPECT_EQ(output.hasBeenCleared(), c.expected_clear);
    expect_block(rig.audio_output(), 0, c.expected_left);
    expect_block(rig.audio_output(), 1, c.expected_right);
    // The query runs once per block unless the mute parameter is already on, in which case it is
    // not called at all.
    EXPECT_EQ(rig.query_calls, c.expected_query_solo ? 1 : 0);
    EXPECT_EQ(rig.last_solo_state, c.expected_query_solo);
    if (c.callback) {
      EXPECT_EQ(rig.preprocess_calls, 1);
      // The callback works in place: its spans point at the output buffer's own channels and cover
      // the whole buffer length.
      EXPECT_EQ(rig.preprocess_left.data(), output.getReadPointer(0));
      EXPECT_EQ(rig.preprocess_right.data(), output.getReadPointer(1));
      EXPECT_EQ(rig.preprocess_left.size(), static_cast<std::size_t>(output.getNumSamples()));
    }
  }
}

TEST(Fader, GainRampsFrameByFrameAcrossBlocks) {
  // Long enough that a 480-frame ramp at 48000 Hz spans two blocks.
  constexpr std::uint32_t block = 256;
  FaderRig rig(Fader::Type::Audio);
  auto process_ones = [&] {
    for (int channel = 0; channel < 2; ++channel) {
      juce::FloatVectorOperations::fill(
          rig.audio_input().buffer()->getWritePointer(channel), 1.0f, int{block});
    }
    rig.process(0, block);
  };
  // With every input sample at 1, the output sample equals the gain applied at that frame.
  auto gain_at = [&](int frame) { return rig.audio_output().buffer()->getSample(1, frame); };

  // Started at gain 0, the fader ramps to 1 over 480 frames: 256 here and 224 in the next block.
  FaderRig::set_real(*rig.gain, 0.0f);
  rig.prepare(48000, block);
  process_ones();
  // Prepared at gain 0, the whole first block stays at 0.
  EXPECT_EQ(gain_at(255), 0.0f);
  FaderRig::set_real(*rig.gain, 1.0f);
  process_ones();
  // The ramp starts at the old gain on frame 0 and adds 1/480 per frame, so frame 63 is 63/480.
  EXPECT_EQ(gain_at(0), 0.0f);
  EXPECT_NEAR(gain_at(63), 63.0f / 480.0f, 1e-6f);
  EXPECT_NEAR(gain_at(255), 255.0f / 480.0f, 1e-6f);
  process_ones();
  // The next block continues where the first stopped: frame 0 is step 256, and the target is
  // reached at frame 224 = 480 − 256.
  EXPECT_NEAR(gain_at(0), 256.0f / 480.0f, 1e-5f);
  EXPECT_NEAR(gain_at(223), 479.0f / 480.0f, 1e-5f);
  EXPECT_EQ(gain_at(224), 1.0f);
  EXPECT_EQ(gain_at(255), 1.0f);

  // Preparing again in the middle of a ramp snaps the gain to its target.
  FaderRig::set_real(*rig.gain, 2.0f);
  process_ones();
  // Still on the way from 1 to 2 at the end of the block, since 256 frames are fewer than 480.
  EXPECT_LT(gain_at(255), 2.0f);
  rig.prepare(48000, block);
  process_ones();
  EXPECT_EQ(gain_at(0), 2.0f);
}

// Builds a three-byte message for note 60 with the given status byte and velocity, at the given
// frame time.
MidiEvent note(std::uint8_t status, std::uint8_t velocity, std::uint32_t time = 0) {
  return MidiEvent{.raw_message = {status, 60, velocity}, .time = time};
}

// Copies the events the fader queued into its output port, before the port's own block moves any
// of them on.
std::vector<MidiEvent> passed_events(const FaderRig &rig) {
  const auto &queued = rig.midi_output().midi_events().queued_events;
  return {queued.begin(), queued.end()};
}

/// Processes a block of the fader and then of its output port, as the graph does, and returns
/// the velocities the port holds for the next stage.
std::vector<std::uint8_t>
delivered_velocities(FaderRig &rig, std::uint32_t offset, std::uint32_t count) {
  rig.process(offset, count);
  rig.midi_output().process_block(
      test::ProcessingContext::block(offset, count), rig.context.transport, rig.context.tempo_map);
  // Only the velocity byte of each delivered event is kept.
  std::vector<std::uint8_t> velocities;
  for (const MidiEvent &event : rig.midi_output().midi_events().current_events)
    velocities.push_back(event.raw_message[2]);
  return velocities;
}

TEST(Fader, FirstBlockStartsAtTheGain) {
  struct Case {
    const char *name;
    float gain;
    std::uint8_t expected;
  };
  // At 48000 Hz a ramp lasts 480 frames, so any fade-in from silence would lower the velocities in
  // these 64-frame blocks. Half gain gives 100 × 0.5 = 50.
  for (const auto &[name, gain, expected] : {
           Case{"unity", 1.0f, 100},
           Case{"half", 0.5f, 50},
       }) {
    SCOPED_TRACE(name);
    FaderRig rig(Fader::Type::Midi);
    FaderRig::set_real(*rig.gain, gain);
    rig.prepare(48000, 64);
    for (std::uint32_t block = 0; block < 3; ++block) {
      SCOPED_TRACE(block);
      // One note-on of velocity 100 per block, at frame 0.
      rig.midi_input().midi_events().current_events.push_back(note(0x90, 100));
      EXPECT_EQ(delivered_velocities(rig, 0, 64), std::vector<std::uint8_t>{expected});
    }
  }

  // The audio fader too: no fade-in from silence.
  FaderRig rig(Fader::Type::Audio);
  rig.prepare(48000, frames);
  fill_block(rig.audio_input(), 0.5f, 0.5f);
  rig.process(0, frames);
  expect_block(rig.audio_output(), 0, 0.5f);
}

TEST(Fader, NoteOnsQueuedForLaterBlocksAreScaledOnceInTheirBlock) {
  FaderRig rig(Fader::Type::Midi);
  FaderRig::set_real(*rig.gain, 0.5f);
  rig.prepare(instant_rate, 64);
  // A note at frame 40 sits in the output port's queue through the blocks [0, 16) and [16, 32).
  rig.midi_output().midi_events().queued_events.push_back(note(0x90, 100, 40));

  EXPECT_TRUE(delivered_velocities(rig, 0, 16).empty());
  EXPECT_TRUE(delivered_velocities(rig, 16, 16).empty());
  // It arrives in [32, 48) at 100 × 0.5 = 50, so it is not halved again for each earlier block the
  // fader ran.
  EXPECT_EQ(delivered_velocities(rig, 32, 16), std::vector<std::uint8_t>{50});
}

TEST(Fader, MidiVelocitiesScaledByTheGain) {
  struct Case {
    const char *name;
    std::uint8_t status;
    std::uint8_t velocity;
    float gain;
    std::uint8_t expected;
    bool skip_scaling{false};
  };
  // 101 × 0.5 = 50.5 is truncated to 50, and 100 × 2 = 200 is limited to 127. A note-on whose
  // product falls below 1 is raised to 1, a negative gain yields 0, and velocity 0 and status 0x80
  // pass unchanged.
  for (const Case &c : {
           Case{"truncated", 0x90, 101, 0.5f, 50},
           Case{"limited to 127", 0x90, 100, 2.0f, 127},
           Case{"on any channel", 0x9F, 64, 0.5f, 32},
           Case{"velocity 0 is a note-off", 0x90, 0, 0.5f, 0},
           Case{"note-off left alone", 0x80, 100, 0.5f, 100},
           Case{"skip flag", 0x90, 101, 0.5f, 101, true},
           Case{"a note-on stays a note-on", 0x90, 1, 0.5f, 1},
           Case{"even at a tiny gain", 0x90, 127, 1e-6f, 1},
           Case{"a negative gain gives 0", 0x90, 100, -3.0f, 0},
           Case{"a huge gain gives 127", 0x90, 100, 1e10f, 127},
       }) {
    SCOPED_TRACE(c.name);
    // The gain parameter at the top of a range ending at the case's gain.
    FaderRig rig(
        Fader::Type::Midi, FaderPorts::Matching, {ParameterRange::Type::Linear, 0, c.gain});
    FaderRig::set_real(*rig.gain, c.gain);
    rig.fader.set_skip_velocity_scaling(c.skip_scaling);
    rig.prepare(instant_rate, frames);
    rig.midi_input().midi_events().current_events.push_back(note(c.status, c.velocity));

    // The output queue is read directly, so the output port's block is not run here.
    rig.process(0, frames);

    const auto passed = passed_events(rig);
    // Every case passes its one event, even those that end at velocity 0.
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_EQ(passed[0].raw_message, (std::array<std::uint8_t, 3>{c.status, 60, c.expected}));
  }
}

TEST(Fader, MutedMidiPassesNothingYetRamps) {
  struct Case {
    const char *name;
    bool mute;
    bool query_answer;
  };
  for (const auto &[name, mute, query_answer] : {
           Case{"mute parameter", true, false},
           Case{"muted by the query", false, true},
       }) {
    SCOPED_TRACE(name);
    FaderRig rig(Fader::Type::Midi);
    // A mute gain of 1 makes the muted target equal to the unmuted one. Muting then changes only
    // whether events pass, not where the ramp heads.
    rig.mute_gain = 1.0f;
    // An empty first block starts the gain at 0.
    FaderRig::set_real(*rig.gain, 0.0f);
    rig.prepare(48000, 240);
    rig.process(0, 240);
    FaderRig::set_real(*rig.gain, 1.0f);
    FaderRig::set_on(*rig.mute, mute);
    rig.query_answer = query_answer;
    rig.midi_input().midi_events().current_events.push_back(note(0x90, 100));

    // This block is muted: the note is dropped, while the gain ramps from 0 towards 1 through 240
    // of its 480 frames.
    rig.process(0, 240);
    EXPECT_TRUE(passed_events(rig).empty());

    // Unmuted towards the same gain, the ramp from 0 has gone half way in the muted block.
    FaderRig::set_on(*rig.mute, false);
    rig.query_answer = false;
    rig.midi_input().midi_events().current_events.push_back(note(0x90, 100));
    rig.process(0, 240);
    const auto passed = passed_events(rig);
    ASSERT_EQ(passed.size(), 1u);
    // The next block's note at frame 0 gets gain 240/480 = 0.5, so 100 × 0.5 = 50.
    EXPECT_EQ(passed[0].raw_message[2], 50);
  }
}

TEST(Fader, NoteOnsStayNoteOnsWhileTheGainRampsUpFromZero) {
  // How the fader is held at gain 0 during the first block: by mute, by the query, or by the gain
  // itself.
  enum class Start : std::uint8_t { Mute, MutedByTheQuery, GainZero };
  struct Case {
    const char *name;
    Start start;
    float gain;
    /// One note-on of velocity 100 per block of 64 frames at 48000 Hz, from the unmute on.
    std::vector<std::uint8_t> expected;
  };
  // Block 0 starts at gain 0, and its product of 0 is raised to 1 so the note-on stays a note-on.
  // Blocks 1 and 2 start 64 and 128 frames into the 480-frame ramp: 100 × 64/480 ≈ 13.3 → 13 and
  // 100 × 128/480 ≈ 26.7 → 26. Towards 0.001 every product is below 1, so each note-on becomes 1.
  for (const Case &c : {
           Case{"unmuted", Start::Mute, 1.0f, {1, 13, 26}},
           Case{"unmuted by the query", Start::MutedByTheQuery, 1.0f, {1, 13, 26}},
           Case{"gain raised from 0", Start::GainZero, 1.0f, {1, 13, 26}},
           Case{"unmuted into a tiny gain", Start::Mute, 0.001f, {1, 1, 1}},
           // At gain 0 the product stands.
           Case{"unmuted into gain 0", Start::Mute, 0.0f, {0, 0, 0}},
       }) {
    SCOPED_TRACE(c.name);
    FaderRig rig(Fader::Type::Midi);
    // Only the GainZero start begins at gain 0; the other starts use the final gain while the
    // fader is muted.
    FaderRig::set_real(*rig.gain, c.start == Start::GainZero ? 0.0f : c.gain);
    FaderRig::set_on(*rig.mute, c.start == Start::Mute);
    rig.query_answer = c.start == Start::MutedByTheQuery;
    rig.prepare(48000, 64);
    // A first empty block starts the gain at the mute gain, 0.
    EXPECT_TRUE(delivered_velocities(rig, 0, 64).empty());

    // Unmuting and setting the final gain together makes the next block ramp up from 0.
    FaderRig::set_real(*rig.gain, c.gain);
    FaderRig::set_on(*rig.mute, false);
    rig.query_answer = false;
    for (std::size_t block = 0; block < c.expected.size(); ++block) {
      SCOPED_TRACE(block);
      rig.midi_input().midi_events().current_events.push_back(note(0x90, 100));
      EXPECT_EQ(delivered_velocities(rig, 0, 64), std::vector<std::uint8_t>{c.expected[block]});
    }
  }
}

TEST(Fader, MidiPassesOnlyTheBlocksEvents) {
  FaderRig rig(Fader::Type::Midi);
  rig.prepare(instant_rate, 64);
  auto &input = rig.midi_input().midi_events().current_events;
  for (std::uint32_t time : {7u, 8u, 23u, 24u})
    input.push_back(note(0x90, 100, time));

  // The window is [8, 24): the events at 7 and 24 fall outside, while 8 and 23 pass in their
  // original order.
  rig.process(8, 16);

  const auto passed = passed_events(rig);
  ASSERT_EQ(passed.size(), 2u);
  EXPECT_EQ(passed[0].time, 8u);
  EXPECT_EQ(passed[1].time, 23u);
}

using Arrange = std::function<void(FaderRig &)>;
using Check = std::function<void(const std::exception_ptr &)>;

// Builds an arrangement that clears one of the fader's parameter ids by calling the given setter
// with no value.
Arrange without(void (Fader::*set_id)(Fader::ParameterId)) {
  return [set_id](FaderRig &rig) { (rig.fader.*set_id)(std::nullopt); };
}

// An empty function leaves the fader without a mute query.
void without_query(FaderRig &rig) {
  rig.fader.set_should_be_muted_query({});
}

// An empty provider leaves the fader without a mute gain.
void without_mute_gain(FaderRig &rig) {
  rig.fader.set_mute_gain_provider({});
}

/// Points the reserved id at a parameter that is no longer registered.
void reserved_id_unregistered(FaderRig &rig) {
  // The returned reference lives only in this function; after it is destroyed, only the id remains
  // with the fader.
  auto reference = rig.param_registry.create_object<ProcessorParameter>(
      rig.port_registry, ProcessorParameter::UniqueId("gone"), ParameterRange{},
      utils::Utf8String("gone"));
  rig.fader.set_reserved_id(reference.id());
}

template <typename ExceptionT>
Check throws(std::string text = {}) {
  return [text](const std::exception_ptr &error) {
    ASSERT_TRUE(error) << "nothing thrown";
    try {
      std::rethrow_exception(error);
    } catch (const ExceptionT &exception) {
      EXPECT_NE(std::string(exception.what()).find(text), std::string::npos) << exception.what();
    } catch (const std::exception &exception) {
      ADD_FAILURE() << "unexpected exception: " << exception.what();
    }
  };
}

TEST(Fader, PreparationErrorsLeaveProcessingSkipped) {
  struct Case {
    const char *name;
    Fader::Type type;
    FaderPorts ports;
    Arrange arrange;
    /// Empty when preparation succeeds.
    Check check;
  };
  using OutOfRange = std::out_of_range;
  using BadVariant = std::bad_variant_access;
  using Runtime = std::runtime_error;
  constexpr auto audio = Fader::Type::Audio;
  constexpr auto midi = Fader::Type::Midi;
  constexpr auto matching = FaderPorts::Matching;
  // Port problems fail with out_of_range or bad_variant_access. A missing id, query or mute gain
  // provider fails with a runtime_error whose message names what is missing. The last two rows
  // must prepare without error.
  const Case cases[] = {
      {"audio without inputs", audio, FaderPorts::NoInputs, {}, throws<OutOfRange>()},
      {"audio without outputs", audio, FaderPorts::NoOutputs, {}, throws<OutOfRange>()},
      {"MIDI without inputs", midi, FaderPorts::NoInputs, {}, throws<OutOfRange>()},
      {"audio with MIDI ports", audio, FaderPorts::OtherKind, {}, throws<BadVariant>()},
      {"MIDI with audio ports", midi, FaderPorts::OtherKind, {}, throws<BadVariant>()},
      {"parameter not registered", audio, matching, reserved_id_unregistered,
       throws<Runtime>("Object with id ")},
      {"audio with a mono output",
       audio,
       FaderPorts::MonoOutput,
       {},
       throws<std::invalid_argument>("mono")},
      {"no gain id", midi, matching, without(&Fader::set_gain_id), throws<Runtime>("gain")},
      {"no mute id", audio, matching, without(&Fader::set_mute_id), throws<Runtime>("mute")},
      {"no solo id", midi, matching, without(&Fader::set_solo_id), throws<Runtime>("solo")},
      {"no balance id", audio, matching, without(&Fader::set_balance_id),
       throws<Runtime>("balance")},
      {"no mono id", audio, matching, without(&Fader::set_mono_id), throws<Runtime>("mono")},
      {"no polarity id", audio, matching, without(&Fader::set_invert_phase_id),
       throws<Runtime>("polarity")},
      {"audio without the query", audio, matching, without_query, throws<Runtime>("query")},
      {"MIDI without the query", midi, matching, without_query, throws<Runtime>("query")},
      {"audio without the mute gain", audio, matching, without_mute_gain,
       throws<Runtime>("mute gain provider")},
      {"MIDI without the mute gain", midi, matching, without_mute_gain,
       throws<Runtime>("mute gain provider")},
      {"MIDI needs no balance", midi, matching, without(&Fader::set_balance_id), {}},
      {"nor the reserved id", audio, matching, without(&Fader::set_reserved_id), {}},
  };
  // Each case gets its own rig, with the arrangement applied before preparing.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FaderRig rig(c.type, c.ports);
    if (c.arrange)
      c.arrange(rig);
    std::exception_ptr error;
    try {
      rig.prepare(instant_rate, frames);
    } catch (...) {
      error = std::current_exception();
    }
    // An empty check means preparation must succeed, and processing is not run for that case.
    if (!c.check) {
      EXPECT_FALSE(error);
      continue;
    }
    c.check(error);
    // After a failed preparation, processing must run without throwing, leave no processing caches
    // and never call the query.
    rig.process(0, frames);
    EXPECT_EQ(rig.fader.processing_caches(), nullptr);
    EXPECT_EQ(rig.query_calls, 0);
  }
}

TEST(Fader, FailedPreparationAfterASuccessfulOneSkipsProcessing) {
  FaderRig rig(Fader::Type::Audio);
  // A successful preparation and one block call the query exactly once.
  rig.prepare(instant_rate, frames);
  rig.process(0, frames);
  ASSERT_EQ(rig.query_calls, 1);

  rig.fader.set_gain_id(std::nullopt);
  // Removing the gain id makes the next preparation throw. The earlier caches then no longer drive
  // processing, so the query count stays at 1.
  EXPECT_THROW(rig.prepare(instant_rate, frames), std::runtime_error);
  rig.process(0, frames);
  EXPECT_EQ(rig.query_calls, 1);
}

} // namespace
} // namespace movena::dsp
