/*
 * Pulls every recorded parameter's current value from the plug-in after an empty flush and
 * normalises it through the hosted parameter's range. The host parameter moves only on a real
 * difference, and each record keeps both sides for later change detection.
 */
#include "plugins/clap_param_read_back.h"

#include "utils/log_at.h"
#include "utils/qstring_formatter.h"

#include <cmath>

namespace movena::plugins {

int read_back_param_values(
    ClapPluginProxy &proxy, ClapEventList &events_in, ClapEventList &events_out,
    std::unordered_map<clap_id, ClapParamRecord> &records) {
  if (!proxy.can_use_params()) {
    return 0;
  }
  events_in.clear();
  events_out.clear();
  proxy.params_flush(*events_in.input_events(), *events_out.output_events());
  // Whatever the plug-in sent during the flush is discarded, not applied.
  events_out.clear();

  int updated = 0;
  for (auto &[id, record] : records) {
    double value = 0.0;
    // An unreadable value, or a record without a parameter, forgets the plug-in's value, so the
    // next preparation will send the host's.
    if (!proxy.params_get_value(id, value) || record.parameter == nullptr) {
      record.plugin_value.reset();
      continue;
    }
    auto &parameter = *record.parameter;
    const float old_value = parameter.baseValue();
    const float new_value = parameter.range().convertTo0To1(static_cast<float>(value));
    record.plugin_value = new_value;
    // With old 0.5000 and new 0.5004 the difference is below 0.001, so the base value stays and
    // only plugin_value changes.
    if (std::abs(new_value - old_value) >= read_back_threshold) {
      parameter.setBaseValue(new_value);
      ++updated;
      utils::log_at(
          utils::LogLevel::Trace, "CLAP: get_value updated '{}' old={:.4f} new={:.4f}",
          parameter.label(), old_value, new_value);
    }
    record.host_value_then = parameter.baseValue();
  }
  utils::log_at(utils::LogLevel::Debug, "CLAP: get_value updated {} params", updated);
  return updated;
}

} // namespace movena::plugins
