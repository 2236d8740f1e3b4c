#pragma once

#include <atomic>
#include <cstdint>

namespace movena::dsp {

/// One byte: 0 when free, 1 when held. Never makes a kernel call for its first 3015 attempts.
struct SpinLock {
  std::atomic<std::uint8_t> state{0};
};

static_assert(sizeof(SpinLock) == 1);

void spin_lock_acquire(SpinLock &lock) noexcept;
void spin_lock_release(SpinLock &lock) noexcept;

/// Holds a spin lock from construction to destruction.
class SpinLockGuard {
public:
  explicit SpinLockGuard(SpinLock &lock) noexcept : lock_(lock) { spin_lock_acquire(lock_); }
  ~SpinLockGuard() { spin_lock_release(lock_); }

  SpinLockGuard(const SpinLockGuard &) = delete;
  SpinLockGuard &operator=(const SpinLockGuard &) = delete;

private:
  SpinLock &lock_;
};

} // namespace movena::dsp
