#pragma once

// Linking movena_lock_counter replaces pthread_mutex_lock and pthread_mutex_trylock in the test
// program with versions that count, per thread, the calls made, then lock as glibc does. Every
// std::mutex, and the locks of code loaded into the program, go through them.

namespace movena::test {

// How many mutex locks the calling thread has asked for so far.
long mutex_locks_on_this_thread() noexcept;

} // namespace movena::test
