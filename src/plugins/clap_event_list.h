// A list of CLAP events of fixed capacity, seen by the plug-in as input or output events. Pushing
// and reading allocate nothing, so the list serves the audio thread.
#pragma once

#include "plugins/clap_abi/events.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace movena::plugins {

class ClapEventList {
public:
  /// Room for `max_events` events of `max_bytes` in total.
  explicit ClapEventList(std::size_t max_events = 4096, std::size_t max_bytes = 256 * 1024);
  ClapEventList(const ClapEventList &) = delete;
  ClapEventList &operator=(const ClapEventList &) = delete;

  void clear() noexcept;
  std::uint32_t size() const noexcept { return static_cast<std::uint32_t>(count_); }
  /// Null past the end.
  const clap_event_header *get(std::uint32_t index) const noexcept;
  /// Copies the event; false, keeping nothing, when the list is full or the event's size is
  /// smaller than its header.
  bool push(const clap_event_header &event) noexcept;
  /// Orders the events by time, keeping the order of events of equal time; allocates nothing.
  void sort_by_time() noexcept;

  /// The list as the plug-in reads it.
  const clap_input_events *input_events() const noexcept { return &input_; }
  /// The list as the plug-in writes to it.
  const clap_output_events *output_events() const noexcept { return &output_; }

private:
  static constexpr std::size_t alignment = alignof(std::max_align_t);

  std::size_t capacity_bytes_;
  std::unique_ptr<std::max_align_t[]> storage_;
  std::vector<std::size_t> offsets_;
  std::size_t count_ = 0;
  std::size_t used_bytes_ = 0;
  clap_input_events input_;
  clap_output_events output_;
};

} // namespace movena::plugins
