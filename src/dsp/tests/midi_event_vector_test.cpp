/*
 * Tests MidiEventVector appends through a time window and channel filter, its removal of
 * consecutive duplicates, the cap at max_midi_events with the error logged on a full append,
 * appending a vector to itself, and remove_if. It also tests how MidiEvents moves a block's queued
 * events into the current ones. Events come from the note_on helper, whose first argument is the
 * event time.
 */
#include "dsp/midi_event.h"

#include "support/capturing_logger.h"
#include "support/midi_events.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace movena::dsp {
namespace {

using test::events_of;
using test::note_on;

// Stops at the first event the vector refuses and records a fatal failure for it.
void push_all(MidiEventVector &vector, const std::vector<MidiEvent> &events) {
  for (const auto &event : events)
    ASSERT_TRUE(vector.push_back(event));
}

// Appends the source events whose time lies in [start, start + count) and that the filter allows,
// converting the bounds to sample units.
void append_window(
    MidiEventVector &destination, const MidiEventVector &source, std::uint32_t start,
    std::uint32_t count, const std::optional<MidiChannelFilter> &filter = std::nullopt) {
  destination.append_w_filter(source, filter, units::samples(start), units::samples(count));
}

struct WindowCase {
  const char *name;
  std::uint32_t time;
  std::uint32_t start;
  std::uint32_t count;
  bool appended;
};

class MidiEventWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(MidiEventWindow, AppendsOnlyEventsInsideTheWindow) {
  const auto &c = GetParam();
  MidiEventVector source;
  push_all(source, {note_on(c.time)});
  MidiEventVector destination;
  append_window(destination, source, c.start, c.count);
  EXPECT_EQ(destination.size(), c.appended ? 1u : 0u);
}

constexpr std::uint32_t u32_max = std::numeric_limits<std::uint32_t>::max();

// The window is [start, start + count): 14 is its last frame and 15 lies past it. When start +
// count passes the 32-bit range, neither the event below the maximum nor the one at 0 is appended.
// An end of exactly the maximum still takes the event at max − 1.
INSTANTIATE_TEST_SUITE_P(
    Edges, MidiEventWindow,
    testing::Values(
        WindowCase{"AtStart", 10, 10, 5, true}, WindowCase{"LastFrame", 14, 10, 5, true},
        WindowCase{"AtStartPlusCount", 15, 10, 5, false},
        WindowCase{"BeforeStart", 9, 10, 5, false}, WindowCase{"EmptyWindow", 10, 10, 0, false},
        WindowCase{"EndWrapsPast32Bits", u32_max - 1, u32_max - 4, 10, false},
        WindowCase{"EndWrapsEventAtZero", 0, u32_max - 4, 10, false},
        WindowCase{"EndExactlyAtMax", u32_max - 1, u32_max - 4, 4, true}),
    [](const auto &info) { return info.param.name; });

TEST(MidiEventVector, ChannelFilterSkipsChannelsItDoesNotAllow) {
  MidiEventVector source;
  push_all(source, {note_on(0, 60, 0), note_on(1, 60, 1), note_on(2, 60, 15)});
  MidiChannelFilter only_channel_0{};
  only_channel_0[0] = true;
  MidiEventVector destination;
  append_window(destination, source, 0, 64, only_channel_0);
  EXPECT_EQ(events_of(destination), std::vector{note_on(0, 60, 0)});
}

TEST(MidiEventVector, RemovesConsecutiveDuplicatesButKeepsDifferentVelocities) {
  auto different_aux = note_on(5);
  different_aux.aux_byte = 1;
  auto different_user_data = note_on(5);
  different_user_data.user_data[0] = 7;
  MidiEventVector source;
  // An event is dropped only when it equals the one right before it. different_user_data follows a
  // plain note_on(5) and is dropped, while different_aux follows the velocity-90 event and stays.
  push_all(
      source, {note_on(5), note_on(5), different_user_data, note_on(5, 60, 0, 90), different_aux,
               note_on(6)});

  MidiEventVector destination;
  append_window(destination, source, 0, 64);
  // The further bytes take no part in the comparison.
  EXPECT_EQ(
      events_of(destination),
      (std::vector{note_on(5), note_on(5, 60, 0, 90), different_aux, note_on(6)}));
}

TEST(MidiEventVector, DuplicateRemovalRunsOverTheWholeDestination) {
  MidiEventVector destination;
  push_all(destination, {note_on(3)});
  MidiEventVector source;
  push_all(source, {note_on(3), note_on(4)});
  // The appended note_on(3) is dropped because it repeats the event already last in the
  // destination.
  append_window(destination, source, 0, 64);
  EXPECT_EQ(events_of(destination), (std::vector{note_on(3), note_on(4)}));
}

TEST(MidiEventVector, FullDestinationLogsTheAssertionOnceAndStaysUnchanged) {
  test::ScopedCapturingLogger logger;
  MidiEventVector destination;
  destination.reserve(max_midi_events);
  // Times cycle through 64 and velocities through 128, so neighbours always differ and duplicate
  // removal cannot shrink the full vector.
  for (std::uint32_t i = 0; i < max_midi_events; ++i)
    ASSERT_TRUE(destination.push_back(note_on(i % 64, 60, 0, static_cast<std::uint8_t>(i % 128))));
  const auto before = events_of(destination);

  MidiEventVector source;
  push_all(source, {note_on(100), note_on(101), note_on(102)});
  append_window(destination, source, 0, 1000);

  EXPECT_EQ(events_of(destination), before);
  const auto records = logger->records();
  // The whole append logs a single error record, not one per source event.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, utils::LogLevel::Error);
  EXPECT_EQ(records[0].message, "Assertion failed: events_.size () < max_midi_events");
  EXPECT_NE(records[0].function_name.find("append_w_filter"), std::string::npos);
  // The vector stays full afterwards, so a single push is refused as well.
  EXPECT_FALSE(destination.push_back(note_on(0)));
}

TEST(MidiEventVector, AppendStopsAtTheCapAndKeepsWhatFits) {
  MidiEventVector destination;
  for (std::uint32_t i = 0; i + 1 < max_midi_events; ++i)
    ASSERT_TRUE(destination.push_back(note_on(i)));
  MidiEventVector source;
  push_all(source, {note_on(5000), note_on(5001)});
  // Only one slot is free: note_on(5000) fills it and note_on(5001) is left out.
  append_window(destination, source, 0, 10000);
  ASSERT_EQ(destination.size(), max_midi_events);
  EXPECT_EQ(events_of(destination).back(), note_on(5000));
}

TEST(MidiEventVector, AppendingAVectorToItselfDoesNotDeadlock) {
  MidiEventVector vector;
  push_all(vector, {note_on(1), note_on(2), note_on(50)});
  // Only the events at 1 and 2 lie in [0, 10), so exactly two copies follow the original three.
  append_window(vector, vector, 0, 10);
  EXPECT_EQ(
      events_of(vector),
      (std::vector{note_on(1), note_on(2), note_on(50), note_on(1), note_on(2)}));
}

TEST(MidiEventVector, RemoveIfKeepsTheOrderOfTheRest) {
  MidiEventVector vector;
  push_all(vector, {note_on(1), note_on(2), note_on(3), note_on(4)});
  // Drops the events at even times, and the survivors keep their relative order.
  vector.remove_if([](const MidiEvent &event) { return event.time % 2 == 0; });
  EXPECT_EQ(events_of(vector), (std::vector{note_on(1), note_on(3)}));
}

TEST(MidiEvents, DequeueMovesTheBlocksEventsAndKeepsLaterOnesQueued) {
  MidiEvents events;
  for (const auto &event : {note_on(10), note_on(70), note_on(63)})
    events.queued_events.push_back(event);

  // Events in [0, 64) move to current in queue order, 10 then 63, not sorted by time, while 70
  // stays queued.
  events.dequeue(units::samples(0u), units::samples(64u));
  EXPECT_EQ(events_of(events.current_events), (std::vector{note_on(10), note_on(63)}));
  EXPECT_EQ(events_of(events.queued_events), std::vector{note_on(70)});
}

TEST(MidiEvents, DequeueOfAnEmptyQueueStillRemovesDuplicatesFromTheCurrentEvents) {
  MidiEvents events;
  events.current_events.push_back(note_on(1));
  events.current_events.push_back(note_on(1));
  // Even with nothing queued, dequeue removes the repeated note from the current events.
  events.dequeue(units::samples(0u), units::samples(64u));
  EXPECT_EQ(events_of(events.current_events), std::vector{note_on(1)});
}

} // namespace
} // namespace movena::dsp
