#pragma once

#include "utils/log_record.h"

#include <fmt/format.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace movena::utils {

/// A record that owns its texts: the logger name followed by the message in one buffer with
/// 250 characters of inline room.
class BufferedLogRecord {
public:
  static constexpr std::size_t inline_text_size = 250;

  BufferedLogRecord() = default;
  explicit BufferedLogRecord(const LogRecord &record);
  BufferedLogRecord(const BufferedLogRecord &other);
  BufferedLogRecord(BufferedLogRecord &&other) noexcept;
  BufferedLogRecord &operator=(const BufferedLogRecord &other);
  BufferedLogRecord &operator=(BufferedLogRecord &&other) noexcept;
  ~BufferedLogRecord() = default;

  const LogRecord &record() const noexcept { return record_; }
  bool text_is_inline() const noexcept;

private:
  void point_views_into_text();

  LogRecord record_;
  fmt::basic_memory_buffer<char, inline_text_size> text_;
};

/// The most recent records, kept in a ring while switched on. A ring of n slots keeps the latest
/// n - 1 records; head == tail means empty.
class LogBacktrace {
public:
  /// Switches the ring on with `slot_count` empty slots.
  void enable(std::size_t slot_count);
  /// Switches the ring off; what it holds stays readable.
  void disable() noexcept;
  bool is_enabled() const noexcept { return enabled_.load(std::memory_order_relaxed); }

  void push(const LogRecord &record);

  /// The kept records, oldest first.
  std::vector<BufferedLogRecord> records() const;

  struct RingState {
    std::size_t capacity = 0;
    std::size_t head = 0;
    std::size_t tail = 0;
    std::uint64_t overrun_count = 0;
  };
  RingState ring_state() const;

private:
  mutable std::mutex mutex_;
  std::atomic<bool> enabled_{false};
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
  std::uint64_t overrun_count_ = 0;
  std::vector<BufferedLogRecord> slots_;
};

} // namespace movena::utils
