// The ports a CLAP plug-in declares, read and checked before any port is created for it.
#pragma once

#include "plugins/clap_plugin_proxy.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace movena::plugins {

struct ClapPortPlan {
  /// The most ports of one kind and flow that a plug-in may declare.
  static constexpr std::uint32_t max_ports = 256;
  /// The most channels an audio port may have.
  static constexpr std::uint32_t max_channels = 255;

  std::uint32_t note_inputs = 0;
  std::uint32_t note_outputs = 0;
  std::vector<clap_audio_port_info> audio_inputs;
  std::vector<clap_audio_port_info> audio_outputs;
};

/// Reads the plug-in's note-port counts and audio-port descriptions through the proxy; a missing
/// extension declares no port. Nullopt, after a warning, when the plug-in declares more than
/// max_ports of one kind, refuses an audio port's description, or gives an audio port no channel
/// or more than max_channels.
std::optional<ClapPortPlan> plan_clap_ports(ClapPluginProxy &proxy);

} // namespace movena::plugins
