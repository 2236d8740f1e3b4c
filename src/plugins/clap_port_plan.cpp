/*
 * Reads a CLAP plug-in's declared ports through the proxy and rejects any declaration outside the
 * plan's limits. plan_clap_ports checks the note-port counts first, then reads the input audio
 * ports and then the output ones. The short-circuiting || stops at the first failure, so no later
 * query is made once a check fails. count_fits and read_audio_ports each log their own warning
 * before returning false, and the caller only turns that false into nullopt.
 */
#include "plugins/clap_port_plan.h"

#include "utils/log_at.h"

namespace movena::plugins {

namespace {

const char *flow_name(bool is_input) {
  return is_input ? "input" : "output";
}

bool count_fits(std::uint32_t count, const char *kind, bool is_input) {
  // The limit is inclusive: 256 ports pass and 257 fail.
  if (count <= ClapPortPlan::max_ports) {
    return true;
  }
  utils::log_at(
      utils::LogLevel::Warn, "CLAP: the plugin declares {} {} {} ports; at most {} are supported",
      count, kind, flow_name(is_input), ClapPortPlan::max_ports);
  return false;
}

bool read_audio_ports(
    ClapPluginProxy &proxy, bool is_input, std::vector<clap_audio_port_info> &ports) {
  const std::uint32_t count = proxy.audio_ports_count(is_input);
  if (!count_fits(count, "audio", is_input)) {
    return false;
  }
  for (std::uint32_t index = 0; index < count; ++index) {
    // Zero-initialised, so any field the plug-in leaves unset reads as zero.
    clap_audio_port_info info{};
    if (!proxy.audio_ports_get(index, is_input, info)) {
      utils::log_at(
          utils::LogLevel::Warn, "CLAP: audio_ports.get refused {} port {}", flow_name(is_input),
          index);
      return false;
    }
    // Zero channels and more than 255 are both refused; an 8-channel port passes.
    if (info.channel_count == 0 || info.channel_count > ClapPortPlan::max_channels) {
      utils::log_at(
          utils::LogLevel::Warn, "CLAP: audio {} port {} has {} channels; 1 to {} are supported",
          flow_name(is_input), index, info.channel_count, ClapPortPlan::max_channels);
      return false;
    }
    // Forces a terminator into the last byte of the fixed-size name, so the name reads as a C
    // string even when the plug-in filled the whole array.
    info.name[sizeof info.name - 1] = '\0';
    ports.push_back(info);
  }
  return true;
}

} // namespace

std::optional<ClapPortPlan> plan_clap_ports(ClapPluginProxy &proxy) {
  ClapPortPlan plan;
  plan.note_inputs = proxy.note_ports_count(true);
  plan.note_outputs = proxy.note_ports_count(false);
  if (!count_fits(plan.note_inputs, "note", true) ||
      !count_fits(plan.note_outputs, "note", false) ||
      !read_audio_ports(proxy, true, plan.audio_inputs) ||
      !read_audio_ports(proxy, false, plan.audio_outputs)) {
    return std::nullopt;
  }
  return plan;
}

} // namespace movena::plugins
