/*
 * Interposes pthread_mutex_lock and pthread_mutex_trylock so each call adds one to a thread_local
 * counter, then reaches the next definition, looked up through dlsym on first use and cached.
 */
#include "support/lock_counter.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

namespace {

thread_local long counted = 0;

using LockFunction = int (*)(pthread_mutex_t *);

// glibc's own function of that name; its lookup takes no lock of the public kind.
int lock_through(std::atomic<LockFunction> &function, const char *name, pthread_mutex_t *mutex) {
  // Counted before locking, so a trylock that fails still counts.
  ++counted;
  LockFunction real = function.load(std::memory_order_acquire);
  // Threads racing here may each look the function up; they only store the same pointer again.
  if (real == nullptr) {
    real = reinterpret_cast<LockFunction>(dlsym(RTLD_NEXT, name));
    function.store(real, std::memory_order_release);
  }
  return real(mutex);
}

std::atomic<LockFunction> real_lock{nullptr};
std::atomic<LockFunction> real_trylock{nullptr};

} // namespace

extern "C" {

int pthread_mutex_lock(pthread_mutex_t *mutex) noexcept {
  return lock_through(real_lock, "pthread_mutex_lock", mutex);
}

int pthread_mutex_trylock(pthread_mutex_t *mutex) noexcept {
  return lock_through(real_trylock, "pthread_mutex_trylock", mutex);
}
}

namespace movena::test {

long mutex_locks_on_this_thread() noexcept {
  return counted;
}

} // namespace movena::test
