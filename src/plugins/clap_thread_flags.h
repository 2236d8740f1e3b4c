// The per-thread flags that tell the CLAP host which kind of thread is calling. Each thread of
// the workstation sets its own: the main thread its main flag, every audio thread its audio flag.
#pragma once

namespace movena::plugins {

/// Marks (or unmarks) the calling thread as the main thread.
void set_main_thread_flag(bool is_main) noexcept;

/// Marks (or unmarks) the calling thread as an audio thread.
void set_audio_thread_flag(bool is_audio) noexcept;

/// The calling thread's main flag; false on a thread that never set it.
bool main_thread_flag() noexcept;

/// The calling thread's audio flag; false on a thread that never set it.
bool audio_thread_flag() noexcept;

} // namespace movena::plugins
