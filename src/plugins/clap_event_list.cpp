/*
 * Stores variable-sized CLAP events back to back in one fixed max_align_t buffer, with a fixed
 * table of start offsets. The events are exposed through clap_input_events and clap_output_events
 * tables whose ctx holds this object's address. Nothing allocates after construction: push copies
 * an event in when both the count limit and the byte limit allow, clear resets both counters
 * without touching the bytes, and sort_by_time reorders only the offsets. The tables are valid
 * only while the list stays at the same address.
 */
#include "plugins/clap_event_list.h"

#include <algorithm>
#include <cstring>

namespace movena::plugins {

namespace {

// The const is removed so that the output table's callback can push into the list.
ClapEventList &list_of(const void *context) {
  return *static_cast<ClapEventList *>(const_cast<void *>(context));
}

} // namespace

// The byte capacity is rounded up to a whole number of alignment units. For example, with an
// alignment of 16, a request of 100 bytes gives 112.
ClapEventList::ClapEventList(std::size_t max_events, std::size_t max_bytes)
    : capacity_bytes_{(max_bytes + alignment - 1) / alignment * alignment},
      storage_{std::make_unique<std::max_align_t[]>(capacity_bytes_ / alignment)},
      offsets_(max_events),
      input_{
          .ctx = this,
          .size = [](const clap_input_events *list) { return list_of(list->ctx).size(); },
          .get = [](const clap_input_events *list,
                    std::uint32_t index) { return list_of(list->ctx).get(index); },
      },
      output_{
          .ctx = this,
          .try_push =
              [](const clap_output_events *list, const clap_event_header *event) {
                // A null event is refused instead of being dereferenced.
                return event != nullptr && list_of(list->ctx).push(*event);
              },
      } {}

void ClapEventList::clear() noexcept {
  count_ = 0;
  used_bytes_ = 0;
}

const clap_event_header *ClapEventList::get(std::uint32_t index) const noexcept {
  // An index at or past the count gives null.
  if (index >= count_) {
    return nullptr;
  }
  return reinterpret_cast<const clap_event_header *>(
      reinterpret_cast<const std::byte *>(storage_.get()) + offsets_[index]);
}

bool ClapEventList::push(const clap_event_header &event) noexcept {
  const std::size_t size = event.size;
  const std::size_t padded = (size + alignment - 1) / alignment * alignment;
  // Each event is padded so the next one starts aligned; with an alignment of 16, a 40-byte event
  // takes 48 bytes. used_bytes_ never exceeds the capacity, so the subtraction cannot wrap.
  if (size < sizeof(clap_event_header) || count_ == offsets_.size() ||
      padded > capacity_bytes_ - used_bytes_) {
    return false;
  }
  // event.size bytes are copied starting at the header, so the whole event that the header begins
  // is stored, not just the header.
  std::memcpy(reinterpret_cast<std::byte *>(storage_.get()) + used_bytes_, &event, size);
  offsets_[count_++] = used_bytes_;
  used_bytes_ += padded;
  return true;
}

void ClapEventList::sort_by_time() noexcept {
  const auto time_at = [this](std::size_t offset) {
    return reinterpret_cast<const clap_event_header *>(
               reinterpret_cast<const std::byte *>(storage_.get()) + offset)
        ->time;
  };
  // The comparison is strictly less, so events with equal times keep their push order.
  const auto earlier = [&](std::size_t a, std::size_t b) { return time_at(a) < time_at(b); };
  const auto first = offsets_.begin();
  const auto last = first + static_cast<std::ptrdiff_t>(count_);
  // An insertion sort: stable, in place, and quick on the few sorted runs a block holds.
  for (auto next = std::is_sorted_until(first, last, earlier); next != last; ++next) {
    // upper_bound finds the first earlier offset with a later time, and rotate moves next there.
    // For example, times 1, 3, 5, 2 become 1, 2, 3, 5.
    const auto place = std::upper_bound(first, next, *next, earlier);
    std::rotate(place, next, next + 1);
  }
}

} // namespace movena::plugins
