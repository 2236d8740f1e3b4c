// Two threads on the primitives the audio thread shares with others. Built with ThreadSanitizer.
#include "dsp/midi_event.h"
#include "dsp/ring_buffer.h"
#include "dsp/spin_lock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

namespace movena::dsp {
namespace {

TEST(SpinLockStress, TwoThreadsNeverHoldTheLockTogether) {
  constexpr int rounds = 200000;
  SpinLock lock;
  std::int64_t shared = 0;
  auto work = [&] {
    for (int i = 0; i < rounds; ++i) {
      SpinLockGuard guard(lock);
      ++shared;
    }
  };
  std::thread other(work);
  work();
  other.join();
  EXPECT_EQ(shared, 2 * rounds);
}

TEST(MidiEventVectorStress, AppendsWhileAnotherThreadWritesTheSource) {
  MidiEventVector source;
  MidiEventVector destination;
  source.reserve(max_midi_events);
  destination.reserve(max_midi_events);

  std::thread writer([&] {
    for (std::uint32_t i = 0; i < 20000; ++i) {
      if (!source.push_back(MidiEvent{.raw_message = {0x90, 60, 100}, .time = i % 64}))
        source.clear();
    }
  });
  for (int i = 0; i < 2000; ++i) {
    destination.clear();
    destination.append_w_filter(source, std::nullopt, units::samples(0u), units::samples(64u));
    EXPECT_LE(destination.size(), max_midi_events);
  }
  writer.join();
}

// A reader that keeps up with the writer sees a strictly increasing sequence: elements are never
// torn, repeated or reordered, only dropped when the writer overruns it.
template <typename T, typename MakeT, typename KeyOf>
void check_reader_against_forced_writer(RingOverwrite order, MakeT make, KeyOf key_of) {
  constexpr std::uint32_t count = 200000;
  RingBuffer<T> ring(25);
  std::thread writer([&] {
    for (std::uint32_t i = 1; i <= count; ++i)
      ring.force_push(make(i), order);
  });

  std::uint32_t last = 0;
  std::uint32_t received = 0;
  T value{};
  while (last < count) {
    // The newest element is never dropped, so the last one always arrives.
    if (!ring.pop(value))
      continue;
    const std::uint32_t key = key_of(value);
    ASSERT_GT(key, last);
    ASSERT_EQ(make(key), value);
    last = key;
    ++received;
  }
  writer.join();
  EXPECT_GT(received, 0u);
}

TEST(RingBufferStress, SamplesReadWhileTheAudioThreadOverwrites) {
  check_reader_against_forced_writer<float>(
      RingOverwrite::StoreFirst, [](std::uint32_t i) { return static_cast<float>(i); },
      [](float v) { return static_cast<std::uint32_t>(v); });
}

TEST(RingBufferStress, MidiEventsReadWhileTheAudioThreadOverwrites) {
  auto make = [](std::uint32_t i) {
    MidiEvent event{.raw_message = {0x90, static_cast<std::uint8_t>(i & 0x7F), 100}, .time = i};
    event.user_data.fill(static_cast<std::uint8_t>(i));
    return event;
  };
  check_reader_against_forced_writer<MidiEvent>(
      RingOverwrite::DropOldestFirst, make, [](const MidiEvent &e) { return e.time; });
}

} // namespace
} // namespace movena::dsp
