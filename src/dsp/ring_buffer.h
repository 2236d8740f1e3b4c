#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>

namespace movena::dsp {

/// Which index a forced push into a full ring buffer advances first.
enum class RingOverwrite : std::uint8_t {
  /// Drop the oldest element, then store.
  DropOldestFirst,
  /// Store, then drop the oldest element.
  StoreFirst,
};

/// A ring of `capacity` slots written by the audio thread and read from any other thread.
/// Empty when the indices are equal; full when advancing the write index would reach the read
/// index, so it holds at most capacity - 1 elements. Writes never block and overwrite the oldest
/// element when full.
///
/// The indices count elements without wrapping (the slot of an index is index % capacity), so a
/// reader that was overtaken can always tell: an index is never reused.
template <typename T>
struct RingBuffer {
  explicit RingBuffer(std::uint64_t slot_count)
      : capacity(slot_count),
        data(std::make_unique<Slot[]>(slot_count)) {}

  /// Audio thread: stores `value`, dropping the oldest element when full.
  void force_push(const T &value, RingOverwrite order) noexcept {
    const auto write = write_index.load(std::memory_order_relaxed);
    auto read = read_index.load(std::memory_order_acquire);
    const bool full = write - read == capacity - 1;
    // A reader may advance the read index at the same time; then the buffer is no longer full.
    if (full && order == RingOverwrite::DropOldestFirst)
      read_index.compare_exchange_strong(read, read + 1, std::memory_order_acq_rel);
    store_slot(data[write % capacity], value);
    write_index.store(write + 1, std::memory_order_release);
    if (full && order == RingOverwrite::StoreFirst)
      read_index.compare_exchange_strong(read, read + 1, std::memory_order_acq_rel);
  }

  /// Audio thread: stores every value in order.
  void force_push(std::span<const T> values, RingOverwrite order) noexcept {
    for (const T &value : values)
      force_push(value, order);
  }

  /// Any thread, one reader at a time: takes the oldest element; false when empty.
  bool pop(T &out) noexcept {
    auto read = read_index.load(std::memory_order_acquire);
    for (;;) {
      if (read == write_index.load(std::memory_order_acquire))
        return false;
      const T value = load_slot(data[read % capacity]);
      // Fails when the writer dropped this element (and may have overwritten it) meanwhile.
      if (read_index.compare_exchange_weak(read, read + 1, std::memory_order_acq_rel)) {
        out = value;
        return true;
      }
    }
  }

  std::uint64_t size() const noexcept {
    const auto read = read_index.load(std::memory_order_acquire);
    return write_index.load(std::memory_order_acquire) - read;
  }

  // Slots are words accessed atomically, so a reader racing the writer sees no torn word and the
  // race is well defined; the read index check above discards overwritten elements.
  static_assert(sizeof(T) % sizeof(std::uint32_t) == 0);
  using Slot = std::array<std::uint32_t, sizeof(T) / sizeof(std::uint32_t)>;

  const std::uint64_t capacity;
  const std::unique_ptr<Slot[]> data;
  std::atomic<std::uint64_t> read_index{0};
  std::atomic<std::uint64_t> write_index{0};

private:
  static void store_slot(Slot &slot, const T &value) noexcept {
    const auto words = std::bit_cast<Slot>(value);
    for (std::size_t i = 0; i < words.size(); ++i)
      std::atomic_ref(slot[i]).store(words[i], std::memory_order_release);
  }

  static T load_slot(Slot &slot) noexcept {
    Slot words;
    for (std::size_t i = 0; i < words.size(); ++i)
      words[i] = std::atomic_ref(slot[i]).load(std::memory_order_acquire);
    return std::bit_cast<T>(words);
  }
};

} // namespace movena::dsp
