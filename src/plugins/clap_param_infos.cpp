/*
 * Asks the plug-in for each parameter description by index, in the plug-in's order, and keeps only
 * those later code can key by id. A refused description, the invalid id and a repeated id are each
 * dropped with a warning.
 */
#include "plugins/clap_param_infos.h"

#include "utils/log_at.h"

#include <unordered_set>

namespace movena::plugins {

std::vector<clap_param_info> read_clap_param_infos(ClapPluginProxy &proxy) {
  std::vector<clap_param_info> infos;
  if (!proxy.can_use_params()) {
    return infos;
  }
  using utils::LogLevel;
  std::unordered_set<clap_id> ids;
  const uint32_t count = proxy.params_count();
  for (uint32_t index = 0; index < count; ++index) {
    clap_param_info info{};
    if (!proxy.params_get_info(index, info)) {
      utils::log_at(LogLevel::Warn, "CLAP: params.get_info refused parameter {}; skipped", index);
      continue;
    }
    if (info.id == CLAP_INVALID_ID) {
      utils::log_at(LogLevel::Warn, "CLAP: parameter {} has the invalid id; skipped", index);
      continue;
    }
    // insert's second member is false when the id is already taken, so the first parameter with an
    // id wins: ids 5, 7, 5 yield 5 and 7.
    if (!ids.insert(info.id).second) {
      utils::log_at(
          LogLevel::Warn, "CLAP: parameter {} repeats the id {}; skipped", index, info.id);
      continue;
    }
    // The plug-in fills fixed-size char arrays; forcing the last byte to NUL keeps later string
    // use inside each array even when no terminator was written.
    info.name[sizeof info.name - 1] = '\0';
    info.module[sizeof info.module - 1] = '\0';
    infos.push_back(info);
  }
  return infos;
}

} // namespace movena::plugins
