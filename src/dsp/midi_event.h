#pragma once

#include "dsp/spin_lock.h"
#include "utils/units.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace movena::dsp {

/// Most events a vector takes; MIDI ports reserve this much so appends never allocate.
inline constexpr std::size_t max_midi_events = 2560;

/// One MIDI message with its frame index within the processing cycle's buffers.
struct MidiEvent {
  /// Status byte (its low four bits are the channel), then up to two data bytes.
  std::array<std::uint8_t, 3> raw_message{};
  /// Carried along; takes part in duplicate removal.
  std::uint8_t aux_byte{};
  std::uint32_t time{};
  /// Carried along unchanged.
  std::array<std::uint8_t, 8> user_data{};

  std::uint8_t channel() const noexcept { return raw_message[0] & 0x0F; }

  friend bool operator==(const MidiEvent &, const MidiEvent &) = default;
};

static_assert(sizeof(MidiEvent) == 16);

/// Whether `time` lies in [start, start + count), in 32-bit arithmetic.
bool in_window(std::uint32_t time, units::sample_u32_t start, units::sample_u32_t count) noexcept;

/// One flag per MIDI channel: which channels an append lets through.
using MidiChannelFilter = std::array<bool, 16>;

/// A bounded vector of MIDI events guarded by its own spin lock.
class MidiEventVector {
public:
  using iterator = std::vector<MidiEvent>::iterator;
  using const_iterator = std::vector<MidiEvent>::const_iterator;

  /// Appends the events of `source` with start <= time < start + count (32-bit arithmetic) on the
  /// channels `filter` lets through, then removes consecutive duplicates. Stops, logging an
  /// assertion failure, once this vector holds max_midi_events events.
  void append_w_filter(
      const MidiEventVector &source, const std::optional<MidiChannelFilter> &filter,
      units::sample_u32_t start, units::sample_u32_t count);

  /// Appends one event unless the vector is full; returns whether it was added.
  bool push_back(const MidiEvent &event);

  /// Erases every event the predicate holds for, keeping the order of the rest.
  template <typename Predicate>
  void remove_if(Predicate predicate) {
    SpinLockGuard guard(lock_);
    std::erase_if(events_, predicate);
  }

  void clear();
  /// The positions are read under the lock; the events are reached through them without it.
  iterator begin();
  iterator end();
  const_iterator begin() const;
  const_iterator end() const;

  /// Read without the lock: meant for the thread that writes the vector.
  std::size_t size() const noexcept { return events_.size(); }
  std::size_t capacity() const noexcept { return events_.capacity(); }
  void reserve(std::size_t count) { events_.reserve(count); }

private:
  void remove_consecutive_duplicates();

  std::vector<MidiEvent> events_;
  mutable SpinLock lock_;
};

/// The two event vectors of a MIDI port.
struct MidiEvents {
  /// Moves the queued events with start <= time < start + count into the current events.
  void dequeue(units::sample_u32_t start, units::sample_u32_t count);

  MidiEventVector current_events;
  MidiEventVector queued_events;
};

} // namespace movena::dsp
