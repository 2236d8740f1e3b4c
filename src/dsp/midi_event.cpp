/*
 * Implements the locked MIDI event vector: windowed, channel-filtered appends followed by removal
 * of adjacent repeats, and the move of a port's queued events into its current events.
 */
#include "dsp/midi_event.h"

#include "utils/log_at.h"
#include "utils/logging.h"

namespace movena::dsp {

// Example: start 64 and count 128 accept times 64 to 191; count 0 accepts none.
bool in_window(std::uint32_t time, units::sample_u32_t start, units::sample_u32_t count) noexcept {
  const auto first = start.in(units::samples);
  const std::uint32_t end = first + count.in(units::samples);
  return first <= time && time < end;
}

namespace {

bool same_message(const MidiEvent &a, const MidiEvent &b) noexcept {
  return a.time == b.time && a.raw_message == b.raw_message && a.aux_byte == b.aux_byte;
}

} // namespace

void MidiEventVector::append_w_filter(
    const MidiEventVector &source, const std::optional<MidiChannelFilter> &filter,
    units::sample_u32_t start, units::sample_u32_t count) {
  // Appending a vector to itself works under its one lock, over the events it held before.
  const bool into_itself = &source == this;
  std::optional<SpinLockGuard> source_guard(std::in_place, source.lock_);

  // Counting up front keeps an append into itself from visiting the events it adds.
  const std::size_t source_count = source.events_.size();
  for (std::size_t i = 0; i < source_count; ++i) {
    // A copy, since pushing into the same vector could otherwise invalidate a reference into it.
    const MidiEvent event = source.events_[i];
    if (!in_window(event.time, start, count))
      continue;
    if (filter && !(*filter)[event.channel()])
      continue;
    if (events_.size() >= max_midi_events) {
      utils::log_at(
          utils::LogLevel::Error, "Assertion failed: {}", "events_.size () < max_midi_events");
      // Once the vector is full the append stops here and skips duplicate removal; the source
      // guard releases on return.
      return;
    }
    if (into_itself) {
      events_.push_back(event);
    } else {
      SpinLockGuard guard(lock_);
      events_.push_back(event);
    }
  }

  if (into_itself) {
    remove_consecutive_duplicates();
    return;
  }
  source_guard.reset();
  SpinLockGuard guard(lock_);
  remove_consecutive_duplicates();
}

// Only adjacent events equal in time, message and aux byte collapse, and user_data is ignored. Two
// identical note-ons at frame 10 from two connections become one, while repeats with another event
// between them stay.
void MidiEventVector::remove_consecutive_duplicates() {
  events_.erase(std::unique(events_.begin(), events_.end(), same_message), events_.end());
}

bool MidiEventVector::push_back(const MidiEvent &event) {
  SpinLockGuard guard(lock_);
  if (events_.size() >= max_midi_events)
    return false;
  events_.push_back(event);
  return true;
}

void MidiEventVector::clear() {
  SpinLockGuard guard(lock_);
  events_.clear();
}

MidiEventVector::iterator MidiEventVector::begin() {
  SpinLockGuard guard(lock_);
  return events_.begin();
}

MidiEventVector::iterator MidiEventVector::end() {
  SpinLockGuard guard(lock_);
  return events_.end();
}

MidiEventVector::const_iterator MidiEventVector::begin() const {
  SpinLockGuard guard(lock_);
  return events_.begin();
}

MidiEventVector::const_iterator MidiEventVector::end() const {
  SpinLockGuard guard(lock_);
  return events_.end();
}

void MidiEvents::dequeue(units::sample_u32_t start, units::sample_u32_t count) {
  current_events.append_w_filter(queued_events, std::nullopt, start, count);
  // Queued events outside the window stay for later blocks.
  queued_events.remove_if(
      [start, count](const MidiEvent &event) { return in_window(event.time, start, count); });
}

} // namespace movena::dsp
