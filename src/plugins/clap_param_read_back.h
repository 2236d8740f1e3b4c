// Reading a CLAP plug-in's parameter values back into the parameters made for them.
#pragma once

#include <QObject>

#include "dsp/processor_parameter.h"
#include "plugins/clap_event_list.h"
#include "plugins/clap_plugin_proxy.h"

#include <unordered_map>

namespace movena::plugins {

/// One plug-in parameter: its description and the parameter made for it (may be null).
struct ClapParamRecord {
  clap_param_info info{};
  dsp::ProcessorParameter *parameter = nullptr;
};

/// Flushes the plug-in's parameters with empty events (dropping whatever it sends back), then
/// moves each parameter's base value to the plug-in's value where they differ by 0.001 or more
/// in normalised terms. Returns how many were moved. Main thread, plug-in not activated.
int read_back_param_values(
    ClapPluginProxy &proxy, ClapEventList &events_in, ClapEventList &events_out,
    const std::unordered_map<clap_id, ClapParamRecord> &records);

} // namespace movena::plugins
