/*
 * Keeps log records past the call that made them. BufferedLogRecord copies the logger name and
 * message into one buffer of its own and points the record's views at it. LogBacktrace keeps such
 * copies in a ring guarded by a mutex. push overwrites the oldest record once the ring is full and
 * counts each overwrite; records copies the kept ones out, oldest first.
 */
#include "utils/log_backtrace.h"

namespace movena::utils {

BufferedLogRecord::BufferedLogRecord(const LogRecord &record) : record_(record) {
  text_.append(record.logger_name);
  text_.append(record.message);
  point_views_into_text();
}

BufferedLogRecord::BufferedLogRecord(const BufferedLogRecord &other) : record_(other.record_) {
  text_.append(std::string_view(other.text_.data(), other.text_.size()));
  point_views_into_text();
}

BufferedLogRecord::BufferedLogRecord(BufferedLogRecord &&other) noexcept
    : record_(other.record_),
      text_(std::move(other.text_)) {
  point_views_into_text();
}

BufferedLogRecord &BufferedLogRecord::operator=(const BufferedLogRecord &other) {
  if (this != &other) {
    record_ = other.record_;
    text_.clear();
    text_.append(std::string_view(other.text_.data(), other.text_.size()));
    point_views_into_text();
  }
  return *this;
}

BufferedLogRecord &BufferedLogRecord::operator=(BufferedLogRecord &&other) noexcept {
  if (this != &other) {
    record_ = other.record_;
    text_ = std::move(other.text_);
    point_views_into_text();
  }
  return *this;
}

bool BufferedLogRecord::text_is_inline() const noexcept {
  return text_.capacity() == inline_text_size;
}

// The name fills the first name_size characters and the message follows it. Every constructor and
// assignment must call this after filling text_, or the views would still point into the other
// record's buffer.
void BufferedLogRecord::point_views_into_text() {
  const auto name_size = record_.logger_name.size();
  record_.logger_name = {text_.data(), name_size};
  record_.message = {text_.data() + name_size, record_.message.size()};
}

void LogBacktrace::enable(std::size_t slot_count) {
  // The slots are built before the lock is taken, and the old slots are destroyed after it is
  // released, when `slots` goes out of scope.
  std::vector<BufferedLogRecord> slots(slot_count);
  const std::scoped_lock lock(mutex_);
  slots_.swap(slots);
  head_ = tail_ = 0;
  overrun_count_ = 0;
  enabled_.store(true, std::memory_order_relaxed);
}

void LogBacktrace::disable() noexcept {
  enabled_.store(false, std::memory_order_relaxed);
}

void LogBacktrace::push(const LogRecord &record) {
  const std::scoped_lock lock(mutex_);
  BufferedLogRecord copy(record);
  const auto capacity = slots_.size();
  if (capacity == 0)
    return;
  // With 3 slots, two pushes leave tail at 2. A third push sets tail to 0, which equals head, so
  // head moves to 1. The oldest record is dropped and two remain.
  slots_[tail_] = std::move(copy);
  tail_ = (tail_ + 1) % capacity;
  if (tail_ == head_) {
    head_ = (head_ + 1) % capacity;
    ++overrun_count_;
  }
}

std::vector<BufferedLogRecord> LogBacktrace::records() const {
  const std::scoped_lock lock(mutex_);
  std::vector<BufferedLogRecord> kept;
  for (auto i = head_; i != tail_; i = (i + 1) % slots_.size())
    kept.push_back(slots_[i]);
  return kept;
}

LogBacktrace::RingState LogBacktrace::ring_state() const {
  const std::scoped_lock lock(mutex_);
  return {slots_.size(), head_, tail_, overrun_count_};
}

} // namespace movena::utils
