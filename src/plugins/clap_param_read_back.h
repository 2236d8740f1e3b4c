// Reading a CLAP plug-in's parameter values back into the parameters made for them.
#pragma once

#include <QObject>

#include "dsp/processor_parameter.h"
#include "plugins/clap_event_list.h"
#include "plugins/clap_plugin_proxy.h"

#include <optional>
#include <unordered_map>

namespace movena::plugins {

/// One plug-in parameter: its description, the parameter made for it (may be null), the
/// plug-in's own value, normalised, as the host last learnt it (none when it could not be read),
/// and the parameter's base value at that time: while the base value stays there, the plug-in
/// needs nothing sent.
struct ClapParamRecord {
  clap_param_info info{};
  dsp::ProcessorParameter *parameter = nullptr;
  std::optional<float> plugin_value;
  float host_value_then = -1.0f;
};

/// Normalised values closer than this are the same value to the read-back.
inline constexpr float read_back_threshold = 0.001f;

/// Flushes the plug-in's parameters with empty events (dropping whatever it sends back), then
/// records each parameter's value in its record and moves the parameter's base value to it where
/// they differ by read_back_threshold or more, recording the base value then. Returns how many were
/// moved. Main thread, plug-in not activated.
int read_back_param_values(
    ClapPluginProxy &proxy, ClapEventList &events_in, ClapEventList &events_out,
    std::unordered_map<clap_id, ClapParamRecord> &records);

} // namespace movena::plugins
