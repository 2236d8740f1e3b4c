/*
 * Passes log messages from one producer to one consumer through fixed slots, indexed by two
 * counters that only grow. The producer fills a slot and then publishes it by storing pushed_ with
 * release. The consumer reads with acquire and stores popped_ with release once it is done with
 * the slot.
 */
#include "plugins/clap_log_ring.h"

#include <algorithm>

namespace movena::plugins {

namespace {

// The longest prefix of at most `capacity` bytes that ends at a UTF-8 character boundary.
std::size_t cut_size(std::string_view text, std::size_t capacity) noexcept {
  if (text.size() <= capacity) {
    return text.size();
  }
  std::size_t size = capacity;
  const auto is_continuation = [&](std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  // A byte of the form 10xxxxxx at the cut point continues a character begun earlier, so the cut
  // moves back past such bytes. With capacity 512 and a three-byte character at 511..513,
  // text[512] continues it, size drops to 511, and text[511] is its lead byte, so 511 bytes are
  // kept.
  while (size > 0 && is_continuation(size)) {
    --size;
  }
  return size;
}

} // namespace

ClapLogRing::ClapLogRing() : slots_{std::make_unique<Slot[]>(slot_count)} {}

void ClapLogRing::push(clap_log_severity severity, std::string_view text) noexcept {
  const std::size_t pushed = pushed_.load(std::memory_order_relaxed);
  // The unsigned difference stays correct even after the counters wrap.
  if (pushed - popped_.load(std::memory_order_acquire) == slot_count) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  auto &slot = slots_[pushed % slot_count];
  slot.severity = severity;
  slot.size = cut_size(text, text_capacity);
  std::copy_n(text.data(), slot.size, slot.text);
  pushed_.store(pushed + 1, std::memory_order_release);
}

std::optional<ClapLogRing::Message> ClapLogRing::front() const noexcept {
  const std::size_t popped = popped_.load(std::memory_order_relaxed);
  if (popped == pushed_.load(std::memory_order_acquire)) {
    return std::nullopt;
  }
  const auto &slot = slots_[popped % slot_count];
  return Message{slot.severity, {slot.text, slot.size}};
}

void ClapLogRing::pop() noexcept {
  const std::size_t popped = popped_.load(std::memory_order_relaxed);
  if (popped != pushed_.load(std::memory_order_acquire)) {
    popped_.store(popped + 1, std::memory_order_release);
  }
}

} // namespace movena::plugins
