#pragma once

#include <atomic>
#include <cstdint>

namespace movena::dsp {

/// Counts the readers of a port's ring buffers; the port writes them only while it has any.
class RingBufferOwningPortMixin {
public:
  virtual ~RingBufferOwningPortMixin() = default;

  /// A reader on another thread registers before reading and unregisters when done.
  void register_ring_buffer_reader() noexcept { num_ring_buffer_readers_.fetch_add(1); }
  void unregister_ring_buffer_reader() noexcept { num_ring_buffer_readers_.fetch_sub(1); }

protected:
  bool has_ring_buffer_readers() const noexcept {
    return num_ring_buffer_readers_.load(std::memory_order_relaxed) > 0;
  }

private:
  std::atomic<std::int32_t> num_ring_buffer_readers_{0};
};

} // namespace movena::dsp
