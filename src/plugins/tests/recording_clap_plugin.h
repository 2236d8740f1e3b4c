// A CLAP plug-in inside the test process that records which of its functions were called. Once
// attached to a host it also records every CLAP rule that a call breaks: its thread, the plug-in's
// life (nothing but destroy after a failed init), input events in time order, and no value sent
// for a read-only parameter.
#pragma once

#include "plugins/clap_abi/clap.h"
#include "plugins/clap_param_value_event.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace movena::plugins::testing {

// Owns one clap_plugin whose plugin_data points back at this object, and each entry is a
// captureless lambda that finds the object again through self. The object must therefore stay at
// the same address while a host holds plugin().
class RecordingPlugin {
public:
  // Captureless lambdas convert to the plain C function pointers that clap_plugin and the
  // extension tables expect.
  RecordingPlugin() {
    plugin_.plugin_data = this;
    // check runs before initialised_ is set, so it sees init_called_ still false on the first
    // init. The stored result then decides whether later calls count as coming after a successful
    // init.
    plugin_.init = [](const clap_plugin *p) {
      self(p).check("init");
      self(p).initialised_ = self(p).init_succeeds;
      return self(p).init_succeeds;
    };
    plugin_.destroy = [](const clap_plugin *p) { self(p).record("destroy"); };
    plugin_.activate = [](const clap_plugin *p, double, uint32_t, uint32_t) {
      // Activation is never refused; the comma operator records the call and then yields true.
      return self(p).record("activate"), true;
    };
    plugin_.deactivate = [](const clap_plugin *p) { self(p).record("deactivate"); };
    plugin_.start_processing = [](const clap_plugin *p) {
      auto &plugin = self(p);
      // record's check has already set processing_ to true for this call, so the next line only
      // has to undo it when the start is refused.
      plugin.record("start_processing");
      // A refused start leaves the plug-in not processing.
      plugin.processing_ = plugin.processing_ && plugin.start_succeeds;
      return plugin.start_succeeds;
    };
    plugin_.stop_processing = [](const clap_plugin *p) { self(p).record("stop_processing"); };
    plugin_.process = [](const clap_plugin *p, const clap_process *process) {
      return self(p).process(*process);
    };
    plugin_.get_extension = [](const clap_plugin *p, const char *id) {
      return self(p).extension(id);
    };
    plugin_.on_main_thread = [](const clap_plugin *p) { self(p).record("on_main_thread"); };
  }

  // The table to hand to a host; its functions reach this object through plugin_data.
  const clap_plugin &plugin() const { return plugin_; }
  /// For tests that take functions away.
  clap_plugin &functions() { return plugin_; }
  // Names in call order, but only of calls that go through record. init, params.count and
  // params.get_info are checked or silent and never appear here.
  std::vector<std::string> calls;
  // Also decides whether later calls are treated as following a successful init.
  bool init_succeeds = true;
  bool start_succeeds = true;

  /// From now on every call is checked against the host's answers to the thread checks.
  void attach(const clap_host *host) {
    // Before attach, check returns at once, so calls are recorded but no rule is checked. The host
    // must answer CLAP_EXT_THREAD_CHECK, because every later check calls through thread_check_.
    host_ = host;
    thread_check_ = static_cast<const clap_host_thread_check *>(
        host->get_extension(host, CLAP_EXT_THREAD_CHECK));
  }
  const clap_host *host() const { return host_; }
  /// Each as "<call>: <rule>".
  std::vector<std::string> violations;

  // What process saw: the number of blocks, the ports of the last one, every parameter value.
  int blocks = 0;
  // Port counts of the latest block only; each block overwrites them.
  uint32_t block_inputs = 0;
  uint32_t block_outputs = 0;
  // One constant mask per input port of the latest block, cleared at the start of each block.
  std::vector<uint64_t> input_constant_masks;
  // Accumulates across blocks and params.flush calls; the plug-in never clears it.
  std::vector<std::pair<clap_id, double>> received_values;
  // MIDI messages with their times in the block.
  using Midi = std::pair<std::array<uint8_t, 3>, uint32_t>;
  std::vector<Midi> received_midi;
  // One-shot: pushed at the next process or flush that has a try_push, then cleared.
  std::optional<Midi> sent_midi;
  // What the plug-in does in process: ask for a main-thread callback, report a parameter value,
  // write every output sample, and answer.
  bool request_callback_in_process = false;
  // One-shot like sent_midi, sent through the shared exchange_events.
  std::optional<std::pair<clap_id, double>> reported_value;
  // When set, every channel of every output port gets this value for the block's frames, written
  // through data32.
  std::optional<float> output_fill;
  // Returned unchanged from every process call.
  clap_process_status process_status = CLAP_PROCESS_CONTINUE;

  // The declared ports; a get of refused_audio_port is refused.
  std::vector<clap_audio_port_info> audio_inputs{{.name = "in", .channel_count = 2}};
  // Empty by default, so the plug-in declares no audio outputs unless a test adds some.
  std::vector<clap_audio_port_info> audio_outputs;
  // Compared with the index for inputs and outputs alike, so 0 refuses input 0 and output 0.
  std::optional<uint32_t> refused_audio_port;
  uint32_t note_inputs = 1;
  uint32_t note_outputs = 0;

  // count and get both record; get copies the declared port info.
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
        // With the single default input, get(1) fails as out of range; setting refused_audio_port
        // to 0 also makes get(0) fail.
        if (index >= ports.size() || index == plugin.refused_audio_port) {
          return false;
        }
        *info = ports[index];
        return true;
      }};
  // get answers true without filling info, so only the counts carry meaning.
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

  // count is neither checked nor recorded; get_info is checked but not recorded.
  clap_plugin_params params{
      [](const clap_plugin *p) { return static_cast<uint32_t>(self(p).param_infos.size()); },
      [](const clap_plugin *p, uint32_t index, clap_param_info *info) {
        self(p).check("params.get_info");
        const auto &infos = self(p).param_infos;
        // An empty optional slot at a valid index is refused just like an index past the end.
        if (index >= infos.size() || !infos[index]) {
          return false;
        }
        *info = *infos[index];
        return true;
      },
      [](const clap_plugin *p, clap_id id, double *value) {
        auto &plugin = self(p);
        plugin.record("params.get_value");
        // The default map answers only id 1 (0.5); any other id is refused.
        const auto found = plugin.param_values.find(id);
        if (found == plugin.param_values.end()) {
          return false;
        }
        *value = found->second;
        return true;
      },
      [](const clap_plugin *, clap_id, double, char *, uint32_t) { return true; },
      [](const clap_plugin *, clap_id, const char *, double *) { return true; },
      [](const clap_plugin *p, const clap_input_events *in, const clap_output_events *out) {
        // Shares exchange_events with process, so events seen here are recorded and checked the
        // same way, and one-shot outputs may leave through flush.
        auto &plugin = self(p);
        plugin.record("params.flush");
        plugin.exchange_events(*in, *out);
      }};
  // What state.load read, reading 4 bytes at a time, and its answer; what state.save writes, 3
  // bytes at a time, unless it refuses.
  std::string loaded_state;
  // Returned by load whatever bytes it read.
  bool state_accepted = true;
  // Unset makes save refuse before writing anything.
  std::optional<std::string> state_to_save = "own state";

  clap_plugin_state state{
      [](const clap_plugin *p, const clap_ostream *stream) {
        auto &plugin = self(p);
        plugin.record("state.save");
        if (!plugin.state_to_save) {
          return false;
        }
        const auto &text = *plugin.state_to_save;
        // The default "own state" has 9 bytes and goes out as three 3-byte writes. A 10-byte text
        // would end with a 1-byte write.
        for (std::size_t at = 0; at < text.size(); at += 3) {
          const auto size = std::min<std::size_t>(3, text.size() - at);
          // A short or failed write ends the save with false.
          if (stream->write(stream, text.data() + at, size) != static_cast<std::int64_t>(size)) {
            return false;
          }
        }
        return true;
      },
      [](const clap_plugin *p, const clap_istream *stream) {
        auto &plugin = self(p);
        plugin.record("state.load");
        char chunk[4];
        // Reads stop on a 0 or negative answer; a stream without read gives an empty load.
        // loaded_state is appended to, so repeated loads concatenate.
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

  // Only the X11 API is accepted, and only for the kind of window whose flag is set.
  clap_plugin_gui gui{
      [](const clap_plugin *p, const char *api, bool is_floating) {
        auto &plugin = self(p);
        plugin.record(is_floating ? "gui.is_api_supported floating" : "gui.is_api_supported");
        return std::strcmp(api, CLAP_WINDOW_API_X11) == 0 &&
               (is_floating ? plugin.floating_gui : plugin.embedded_gui);
      },
      [](const clap_plugin *, const char **, bool *) { return false; },
      [](const clap_plugin *p, const char *, bool) {
        // Records the call and answers gui_creates.
        return self(p).record("gui.create"), self(p).gui_creates;
      },
      [](const clap_plugin *p) { self(p).record("gui.destroy"); },
      [](const clap_plugin *, double) { return false; },
      [](const clap_plugin *p, uint32_t *width, uint32_t *height) {
        auto &plugin = self(p);
        // The size is written even when gui_sizes makes the call fail.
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
        // The X11 handle is kept even when gui_embeds refuses the embed.
        plugin.record("gui.set_parent");
        plugin.parent_window = window->x11;
        return plugin.gui_embeds;
      },
      [](const clap_plugin *p, const clap_window *window) {
        // Shares parent_window with set_parent; the transient request always succeeds.
        self(p).parent_window = window->x11;
        return self(p).record("gui.set_transient"), true;
      },
      [](const clap_plugin *p, const char *) { self(p).record("gui.suggest_title"); },
      [](const clap_plugin *p) { return self(p).record("gui.show"), true; },
      [](const clap_plugin *p) { return self(p).record("gui.hide"), true; }};
  clap_xwnd parent_window = 0;
  // Latency is always zero; these three tables are neither recorded nor checked.
  clap_plugin_latency latency{[](const clap_plugin *) { return 0u; }};
  clap_plugin_timer_support timer_support{[](const clap_plugin *, clap_id) {}};
  clap_plugin_posix_fd_support posix_fd_support{
      [](const clap_plugin *, int, clap_posix_fd_flags_t) {}};

private:
  static RecordingPlugin &self(const clap_plugin *plugin) {
    return *static_cast<RecordingPlugin *>(plugin->plugin_data);
  }
  void record(const char *call) {
    // Checking first puts a violation in violations while the call still goes into calls, whether
    // or not a rule broke.
    check(call);
    calls.emplace_back(call);
  }

  clap_process_status process(const clap_process &process) {
    record("process");
    ++blocks;
    block_inputs = process.audio_inputs_count;
    block_outputs = process.audio_outputs_count;
    // Only the latest block's masks are kept, one per input port.
    input_constant_masks.clear();
    for (uint32_t i = 0; i < process.audio_inputs_count; ++i) {
      input_constant_masks.push_back(process.audio_inputs[i].constant_mask);
    }
    // Events are exchanged before the callback request and the output fill, so pushed events
    // belong to this block.
    exchange_events(*process.in_events, *process.out_events);
    if (request_callback_in_process) {
      // Calls through host_ without a check, so the plug-in must be attached before this flag is
      // set.
      host_->request_callback(host_);
    }
    // Testing output_fill in the loop condition skips every port when no fill is set.
    for (uint32_t port = 0; output_fill && port < process.audio_outputs_count; ++port) {
      const auto &buffer = process.audio_outputs[port];
      for (uint32_t channel = 0; channel < buffer.channel_count; ++channel) {
        std::fill_n(buffer.data32[channel], process.frames_count, *output_fill);
      }
    }
    return process_status;
  }

  void exchange_events(const clap_input_events &in, const clap_output_events &out) {
    // Some tests hand over event lists without functions.
    uint32_t last_time = 0;
    // A null size counts as an empty list. Times 0, 5, 3 give one violation at 3. last_time then
    // becomes 3, so a later 4 passes. Order starts again from 0 on each call.
    for (uint32_t i = 0; in.size != nullptr && i < in.size(&in); ++i) {
      const auto *header = in.get(&in, i);
      if (header->time < last_time) {
        violations.push_back("input events: sorted by time");
      }
      last_time = header->time;
      if (header->space_id == CLAP_CORE_EVENT_SPACE_ID && header->type == CLAP_EVENT_PARAM_VALUE) {
        const auto *change = reinterpret_cast<const clap_event_param_value *>(header);
        received_values.emplace_back(change->param_id, change->value);
        // The value is still recorded before the read-only rule is checked.
        if (is_read_only(change->param_id)) {
          violations.push_back("input events: no value for a read-only parameter");
        }
      }
      if (header->space_id == CLAP_CORE_EVENT_SPACE_ID && header->type == CLAP_EVENT_MIDI) {
        const auto *message = reinterpret_cast<const clap_event_midi *>(header);
        received_midi.emplace_back(
            std::array{message->data[0], message->data[1], message->data[2]}, header->time);
      }
    }
    // Left pending when the list has no try_push. Otherwise it is cleared after one push, whatever
    // try_push answers.
    if (reported_value && out.try_push != nullptr) {
      const auto event = clap_param_value_event(reported_value->first, reported_value->second);
      out.try_push(&out, &event.header);
      reported_value.reset();
    }
    if (sent_midi && out.try_push != nullptr) {
      // Always addressed to port 0, with flags zero.
      const clap_event_midi message{
          .header =
              {.size = sizeof message,
               .time = sent_midi->second,
               .space_id = CLAP_CORE_EVENT_SPACE_ID,
               .type = CLAP_EVENT_MIDI,
               .flags = 0},
          .port_index = 0,
          .data = {sent_midi->first[0], sent_midi->first[1], sent_midi->first[2]}};
      out.try_push(&out, &message.header);
      sent_midi.reset();
    }
  }

  // The CLAP rules for a call, checked against the host's thread answers and the plug-in's life.
  void check(std::string_view call) {
    // An unattached plug-in checks nothing.
    if (host_ == nullptr) {
      return;
    }
    // Both thread answers are asked for on every checked call, whichever one the rule needs.
    const bool main = thread_check_->is_main_thread(host_);
    const bool audio = thread_check_->is_audio_thread(host_);
    const auto require = [&](bool holds, const char *rule) {
      if (!holds) {
        violations.push_back(std::string{call} + ": " + rule);
      }
    };
    // init must come on the main thread, and only once. Its outcome is stored by the init lambda
    // after this returns.
    if (call == "init") {
      require(main, "main thread");
      require(!init_called_, "first call");
      init_called_ = true;
      return;
    }
    // After a failed init only destroy may come.
    require(
        (call == "destroy" ? init_called_ : initialised_) && !destroyed_,
        "between a successful init and destroy");
    // start needs processing_ false, and stop and process need it true. So process before
    // start_processing gives "process: processing state". Afterward processing_ is true unless the
    // call was stop.
    if (call == "start_processing" || call == "stop_processing" || call == "process") {
      require(audio, "audio thread");
      require(active_, "activated");
      require(processing_ == (call != "start_processing"), "processing state");
      processing_ = call != "stop_processing";
      return;
    }
    // While activated, flush must come from the audio thread and not the main one; otherwise it
    // must come from the main thread.
    if (call == "params.flush") {
      require(active_ ? audio && !main : main, "audio thread while activated, else main");
      return;
    }
    // Every other call, including gui, state, audio_ports, get_info, get_value and on_main_thread,
    // must come from the main thread.
    require(main, "main thread");
    if (call == "activate") {
      require(!active_, "deactivated");
      active_ = true;
    } else if (call == "deactivate") {
      // Deactivating while still processing breaks this rule even though active_ is cleared
      // anyway.
      require(active_ && !processing_, "activated, not processing");
      active_ = false;
    } else if (call == "destroy") {
      // destroy while still activated is flagged; any call after it fails the life rule above.
      require(!active_, "deactivated");
      destroyed_ = true;
    }
  }

  bool is_read_only(clap_id id) const {
    // Empty slots are skipped. Any declared info with this id and the read-only flag makes the
    // answer true.
    return std::any_of(param_infos.begin(), param_infos.end(), [id](const auto &info) {
      return info && info->id == id && (info->flags & CLAP_PARAM_IS_READONLY) != 0;
    });
  }

  const void *extension(const char *id) const {
    // The host gets pointers to this object's members, valid while it lives. An unknown id yields
    // nullptr.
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

  // Zero-initialised; the constructor fills in the function pointers and plugin_data.
  clap_plugin plugin_{};
  const clap_host *host_ = nullptr;
  const clap_host_thread_check *thread_check_ = nullptr;
  // Set by the first init whatever its outcome, unlike initialised_, which needs success.
  bool init_called_ = false;
  bool initialised_ = false;
  bool active_ = false;
  bool processing_ = false;
  bool destroyed_ = false;
};

} // namespace movena::plugins::testing
