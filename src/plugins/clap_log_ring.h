// What a CLAP plug-in logs on the audio thread, on its way to the main thread: a fixed number of
// messages, each cut to a fixed length, passed from one producer to one consumer. Neither side
// takes a lock or allocates.
#pragma once

#include "plugins/clap_abi/clap.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace movena::plugins {

class ClapLogRing {
public:
  static constexpr std::size_t slot_count = 64;
  /// Longer texts are cut to at most this many bytes, before a UTF-8 character that would not fit.
  static constexpr std::size_t text_capacity = 512;

  struct Message {
    clap_log_severity severity;
    std::string_view text;
  };

  ClapLogRing();

  /// Producer. Copies the message in; a full ring counts it as dropped instead.
  void push(clap_log_severity severity, std::string_view text) noexcept;

  /// Consumer. The oldest message, valid until pop(); none when the ring is empty.
  std::optional<Message> front() const noexcept;
  /// Consumer. Frees the oldest message's slot.
  void pop() noexcept;
  /// Consumer. How many messages were dropped since the last call.
  std::uint64_t take_dropped_count() noexcept { return dropped_.exchange(0); }

private:
  struct Slot {
    clap_log_severity severity;
    std::size_t size;
    char text[text_capacity];
  };

  std::unique_ptr<Slot[]> slots_;
  // Counts of messages pushed and popped; their difference is the number waiting.
  alignas(64) std::atomic<std::size_t> pushed_{0};
  alignas(64) std::atomic<std::size_t> popped_{0};
  std::atomic<std::uint64_t> dropped_{0};
};

} // namespace movena::plugins
