/*
 * Takes the one-byte lock by exchanging 1 into its state until the old value was 0: 5 tries back
 * to back, then 10 tries each followed by one pause, then batches of 3000 tries with 10 pauses
 * each. Release stores 0.
 */
#include "dsp/spin_lock.h"

#include <immintrin.h>
#include <sched.h>

namespace movena::dsp {

namespace {

bool try_acquire(SpinLock &lock) noexcept {
  return lock.state.exchange(1, std::memory_order_seq_cst) == 0;
}

void spin_wait(int hints) noexcept {
  for (int i = 0; i < hints; ++i)
    _mm_pause();
}

} // namespace

void spin_lock_acquire(SpinLock &lock) noexcept {
  constexpr int eager_attempts = 5;
  constexpr int paused_attempts = 10;
  constexpr int batch_attempts = 3000;
  constexpr int batch_hints = 10;

  for (int i = 0; i < eager_attempts; ++i) {
    if (try_acquire(lock))
      return;
  }
  for (int i = 0; i < paused_attempts; ++i) {
    if (try_acquire(lock))
      return;
    spin_wait(1);
  }
  for (;;) {
    for (int i = 0; i < batch_attempts; ++i) {
      if (try_acquire(lock))
        return;
      spin_wait(batch_hints);
    }
    // Reached only after 3015 failed tries, then after each further batch of 3000.
    sched_yield();
  }
}

void spin_lock_release(SpinLock &lock) noexcept {
  lock.state.store(0, std::memory_order_release);
}

} // namespace movena::dsp
