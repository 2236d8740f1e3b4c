// The CLAP event that sets a parameter's value for every note, port, channel and key.
#pragma once

#include "plugins/clap_abi/events.h"

#include <cstdint>

namespace movena::plugins {

/// A change of parameter `id` to `value`, `time` frames into the block.
constexpr clap_event_param_value clap_param_value_event(
    clap_id id, double value, std::uint32_t time = 0, void *cookie = nullptr) noexcept {
  return {
      .header =
          {.size = sizeof(clap_event_param_value),
           .time = time,
           .space_id = CLAP_CORE_EVENT_SPACE_ID,
           .type = CLAP_EVENT_PARAM_VALUE,
           .flags = 0},
      .param_id = id,
      .cookie = cookie,
      .note_id = -1,
      .port_index = -1,
      .channel = -1,
      .key = -1,
      .value = value,
  };
}

} // namespace movena::plugins
