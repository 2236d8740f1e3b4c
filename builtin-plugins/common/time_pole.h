#pragma once
// The pole of a one-pole follower with time constant t seconds: exp(-1 / (fs * t)).

#include <cmath>

namespace movena::builtin {

// 0 (follow at once) for a time too short to hold; inv_fs is 1 / fs.
inline float time_pole(float seconds, float inv_fs) {
  return std::fabs(seconds) < 1.1920929e-07f ? 0.0f : std::exp(-inv_fs / seconds);
}

} // namespace movena::builtin
