/*
 * Keeps two thread_local booleans, each read and written only by its own thread, so no locking is
 * needed; a thread that never sets one reads false.
 */
#include "plugins/clap_thread_flags.h"

namespace movena::plugins {

namespace {
thread_local bool main_flag = false;
thread_local bool audio_flag = false;
} // namespace

void set_main_thread_flag(bool is_main) noexcept {
  main_flag = is_main;
}

void set_audio_thread_flag(bool is_audio) noexcept {
  audio_flag = is_audio;
}

bool main_thread_flag() noexcept {
  return main_flag;
}

bool audio_thread_flag() noexcept {
  return audio_flag;
}

} // namespace movena::plugins
