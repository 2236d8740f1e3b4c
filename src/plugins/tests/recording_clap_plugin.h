// A CLAP plug-in inside the test process that records which of its functions were called.
#pragma once

#include "plugins/clap_abi/clap.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace movena::plugins::testing {

class RecordingPlugin {
public:
  RecordingPlugin() {
    plugin_.plugin_data = this;
    plugin_.init = [](const clap_plugin *) { return true; };
    plugin_.destroy = [](const clap_plugin *p) { self(p).record("destroy"); };
    plugin_.activate = [](const clap_plugin *p, double, uint32_t, uint32_t) {
      return self(p).record("activate"), true;
    };
    plugin_.deactivate = [](const clap_plugin *p) { self(p).record("deactivate"); };
    plugin_.start_processing = [](const clap_plugin *p) {
      return self(p).record("start_processing"), true;
    };
    plugin_.stop_processing = [](const clap_plugin *p) { self(p).record("stop_processing"); };
    plugin_.process = [](const clap_plugin *p, const clap_process *) -> clap_process_status {
      return self(p).record("process"), CLAP_PROCESS_CONTINUE;
    };
    plugin_.get_extension = [](const clap_plugin *p, const char *id) {
      return self(p).extension(id);
    };
    plugin_.on_main_thread = [](const clap_plugin *p) { self(p).record("on_main_thread"); };
  }

  const clap_plugin &plugin() const { return plugin_; }
  std::vector<std::string> calls;

  // The declared ports; a get of refused_audio_port is refused.
  std::vector<clap_audio_port_info> audio_inputs{{.name = "in", .channel_count = 2}};
  std::vector<clap_audio_port_info> audio_outputs;
  std::optional<uint32_t> refused_audio_port;
  uint32_t note_inputs = 1;
  uint32_t note_outputs = 0;

  clap_plugin_audio_ports audio_ports{
      [](const clap_plugin *p, bool is_input) {
        auto &plugin = self(p);
        plugin.record("audio_ports.count");
        return static_cast<uint32_t>(
            (is_input ? plugin.audio_inputs : plugin.audio_outputs).size());
      },
      [](const clap_plugin *p, uint32_t index, bool is_input, clap_audio_port_info *info) {
        auto &plugin = self(p);
        plugin.record("audio_ports.get");
        const auto &ports = is_input ? plugin.audio_inputs : plugin.audio_outputs;
        if (index >= ports.size() || index == plugin.refused_audio_port) {
          return false;
        }
        *info = ports[index];
        return true;
      }};
  clap_plugin_note_ports note_ports{
      [](const clap_plugin *p, bool is_input) {
        auto &plugin = self(p);
        plugin.record("note_ports.count");
        return is_input ? plugin.note_inputs : plugin.note_outputs;
      },
      [](const clap_plugin *, uint32_t, bool, clap_note_port_info *) { return true; }};
  // The declared parameters; get_info refuses the empty ones.
  std::vector<std::optional<clap_param_info>> param_infos;
  // The values get_value answers; it refuses other ids.
  std::map<clap_id, double> param_values{{1, 0.5}};

  clap_plugin_params params{
      [](const clap_plugin *p) { return static_cast<uint32_t>(self(p).param_infos.size()); },
      [](const clap_plugin *p, uint32_t index, clap_param_info *info) {
        const auto &infos = self(p).param_infos;
        if (index >= infos.size() || !infos[index]) {
          return false;
        }
        *info = *infos[index];
        return true;
      },
      [](const clap_plugin *p, clap_id id, double *value) {
        auto &plugin = self(p);
        plugin.record("params.get_value");
        const auto found = plugin.param_values.find(id);
        if (found == plugin.param_values.end()) {
          return false;
        }
        *value = found->second;
        return true;
      },
      [](const clap_plugin *, clap_id, double, char *, uint32_t) { return true; },
      [](const clap_plugin *, clap_id, const char *, double *) { return true; },
      [](const clap_plugin *p, const clap_input_events *, const clap_output_events *) {
        self(p).record("params.flush");
      }};
  // What state.load read, reading 4 bytes at a time, and its answer.
  std::string loaded_state;
  bool state_accepted = true;

  clap_plugin_state state{
      [](const clap_plugin *, const clap_ostream *) { return true; },
      [](const clap_plugin *p, const clap_istream *stream) {
        auto &plugin = self(p);
        plugin.record("state.load");
        char chunk[4];
        for (std::int64_t n; stream->read != nullptr && (n = stream->read(stream, chunk, 4)) > 0;) {
          plugin.loaded_state.append(chunk, static_cast<std::size_t>(n));
        }
        return plugin.state_accepted;
      }};
  // The GUI's answers.
  bool embedded_gui = true;
  bool floating_gui = true;
  bool gui_creates = true;
  bool gui_sizes = true;
  bool gui_embeds = true;
  uint32_t gui_width = 300;
  uint32_t gui_height = 200;

  clap_plugin_gui gui{
      [](const clap_plugin *p, const char *api, bool is_floating) {
        auto &plugin = self(p);
        plugin.record(is_floating ? "gui.is_api_supported floating" : "gui.is_api_supported");
        return std::strcmp(api, CLAP_WINDOW_API_X11) == 0 &&
               (is_floating ? plugin.floating_gui : plugin.embedded_gui);
      },
      [](const clap_plugin *, const char **, bool *) { return false; },
      [](const clap_plugin *p, const char *, bool) {
        return self(p).record("gui.create"), self(p).gui_creates;
      },
      [](const clap_plugin *p) { self(p).record("gui.destroy"); },
      [](const clap_plugin *, double) { return false; },
      [](const clap_plugin *p, uint32_t *width, uint32_t *height) {
        auto &plugin = self(p);
        plugin.record("gui.get_size");
        *width = plugin.gui_width;
        *height = plugin.gui_height;
        return plugin.gui_sizes;
      },
      [](const clap_plugin *) { return false; },
      [](const clap_plugin *, clap_gui_resize_hints *) { return false; },
      [](const clap_plugin *, uint32_t *, uint32_t *) { return false; },
      [](const clap_plugin *, uint32_t, uint32_t) { return false; },
      [](const clap_plugin *p, const clap_window *window) {
        auto &plugin = self(p);
        plugin.record("gui.set_parent");
        plugin.parent_window = window->x11;
        return plugin.gui_embeds;
      },
      [](const clap_plugin *p, const clap_window *window) {
        self(p).parent_window = window->x11;
        return self(p).record("gui.set_transient"), true;
      },
      [](const clap_plugin *p, const char *) { self(p).record("gui.suggest_title"); },
      [](const clap_plugin *p) { return self(p).record("gui.show"), true; },
      [](const clap_plugin *p) { return self(p).record("gui.hide"), true; }};
  clap_xwnd parent_window = 0;
  clap_plugin_latency latency{[](const clap_plugin *) { return 0u; }};
  clap_plugin_timer_support timer_support{[](const clap_plugin *, clap_id) {}};
  clap_plugin_posix_fd_support posix_fd_support{
      [](const clap_plugin *, int, clap_posix_fd_flags_t) {}};

private:
  static RecordingPlugin &self(const clap_plugin *plugin) {
    return *static_cast<RecordingPlugin *>(plugin->plugin_data);
  }
  void record(const char *call) { calls.emplace_back(call); }

  const void *extension(const char *id) const {
    const std::pair<const char *, const void *> extensions[] = {
        {CLAP_EXT_AUDIO_PORTS, &audio_ports},
        {CLAP_EXT_NOTE_PORTS, &note_ports},
        {CLAP_EXT_PARAMS, &params},
        {CLAP_EXT_STATE, &state},
        {CLAP_EXT_GUI, &gui},
        {CLAP_EXT_LATENCY, &latency},
        {CLAP_EXT_TIMER_SUPPORT, &timer_support},
        {CLAP_EXT_POSIX_FD_SUPPORT, &posix_fd_support},
    };
    for (const auto &[extension_id, extension] : extensions) {
      if (std::strcmp(id, extension_id) == 0) {
        return extension;
      }
    }
    return nullptr;
  }

  clap_plugin plugin_{};
};

} // namespace movena::plugins::testing
