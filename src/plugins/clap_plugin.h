// A CLAP plug-in hosted as a plug-in of the workstation: loaded from its module, given ports and
// parameters, activated for processing, and shown in its own editor.
#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QByteArray>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include "plugins/clap_host_base.h"
#include "plugins/plugin.h"
#include "plugins/plugin_editor_window.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace movena::plugins {

class ClapEventList;
class ClapPluginProxy;
struct ClapPluginHostImpl;

/// One CLAP plug-in as a processor of the graph.
///
/// A configuration makes it load the module of the configuration's descriptor and create the
/// plug-in whose id hashes to the descriptor's unique id. Every call into the created plug-in goes
/// through a `ClapPluginProxy`, which checks its thread and state. Preparation activates the
/// plug-in, the first block starts its processing, and release deactivates it. A plug-in whose
/// load failed is never activated: its outputs stay silent.
class ClapPlugin : public Plugin, public ClapHostBase {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")

public:
  /// Makes the host window of the editor; the workstation supplies it.
  using EditorWindowFactory = std::function<std::unique_ptr<PluginEditorWindow>(ClapPlugin &)>;

  ClapPlugin(
      dsp::PortRegistry &port_registry, dsp::ParameterRegistry &param_registry,
      utils::Utf8String name, EditorWindowFactory editor_window_factory = {});
  /// Unloads the plug-in first.
  ~ClapPlugin() override;

  /// Main thread. Loads the module at `path` and sets up the plug-in whose id hashes to
  /// `unique_id`: ports (when asked, in place of those the last load made), parameters, saved
  /// state and parameter values. Unloads a loaded plug-in first. False, after a warning, when any
  /// step fails, or while processing is prepared (nothing is unloaded then). While uiVisible is
  /// set, the new plug-in's editor is shown, or uiVisible is cleared when there is none.
  bool load_plugin(
      const std::filesystem::path &path, std::int64_t unique_id,
      bool generate_new_plugin_ports_and_params);
  /// Main thread. Forgets the parameter records, emits pluginLoadedChanged(false), then destroys
  /// the plug-in with its editor and the editor's window, unloads its module and clears
  /// uiVisible.
  void unload_plugin();
  /// Whether a module is loaded.
  bool plugin_loaded() const noexcept;

  /// Main thread. Shows or hides the plug-in's editor according to uiVisible; clears uiVisible
  /// when no plug-in is loaded.
  void show_editor();

  /// Main thread. With CLAP_PARAM_RESCAN_ALL, while unprepared, makes one parameter per CLAP
  /// parameter (keeping one made before only when the plug-in describes it alike: name, range and
  /// flags) and emits paramsChanged; CLAP_PARAM_RESCAN_INFO does the same and reads the values
  /// back, at the next preparation when processing is prepared; with CLAP_PARAM_RESCAN_VALUES,
  /// while not activated, reads the values back.
  void rescan_params(clap_param_rescan_flags flags);

  /// Main thread. First takes what had to wait for an unprepared processor (a configuration given
  /// while prepared, new parameter descriptions), releasing processing for it when prepared; then
  /// prepares.
  void prepare_for_processing(
      const dsp::graph::IGraphNode *node, std::uint32_t sample_rate,
      std::uint32_t max_block_length) override;

  /// The proxy of the last created plug-in, or null.
  ClapPluginProxy *proxy() const noexcept;
  /// The state waiting for the next load.
  const std::optional<QByteArray> &saved_state() const noexcept { return saved_state_; }

  /// Main thread. In base 64: the loaded plug-in's own state when it has the state extension and
  /// no new configuration waits for its load, otherwise the state waiting for the next load; empty
  /// when there is neither.
  std::string save_state() const override;
  /// Keeps a state that save_state() gave for the next load; an empty or blank text keeps none.
  /// Throws std::invalid_argument for text that is not base 64 (surrounding whitespace aside),
  /// keeping the state it had.
  void restore_state(std::string_view state) override;

  /// A thread with the audio flag, or any thread while the host stops processing.
  bool is_audio_thread() const override;

Q_SIGNALS:
  void paramsChanged();
  /// The plug-in changed the value of a parameter outside processing.
  void paramAdjusted(quint32 paramId);
  void pluginLoadedChanged(bool pluginLoaded);

protected:
  /// Activates the plug-in, deactivating it first when it is still active.
  void plugin_prepare_impl(std::uint32_t sample_rate, std::uint32_t max_block_length) override;
  /// Starts processing at the first block (again at each block while the plug-in refuses, with
  /// one warning per preparation) and hands the ports, the parameter changes and the MIDI
  /// input, ordered by time, to the plug-in; the values it reports wait for the main thread, its
  /// MIDI goes out. A block the plug-in fails, or one it cannot process, leaves every output
  /// silent for the block (audio, MIDI and CV).
  void plugin_process_impl(dsp::graph::EngineProcessTimeInfo time_info) noexcept override;
  /// deactivate_clap_plugin().
  void plugin_release_impl() override;

private Q_SLOTS:
  void on_configuration_changed(
      movena::plugins::PluginConfiguration *config, bool generateNewPluginPortsAndParams);
  void on_ui_visibility_changed();

private:
  /// Loads the plug-in of the configuration and finishes instantiation with the outcome.
  void load_configured_plugin(bool generate_new_plugin_ports_and_params);
  /// Stops processing when it runs, then deactivates the plug-in.
  void deactivate_clap_plugin();
  /// load_plugin() but for the editor.
  bool load_module(
      const std::filesystem::path &path, std::int64_t unique_id,
      bool generate_new_plugin_ports_and_params);
  /// unload_plugin() but for uiVisible, which stays as it is.
  void unload_module();
  bool set_up_created_plugin(bool generate_new_plugin_ports_and_params);
  void create_midi_ports();
  void create_audio_ports(bool is_input, std::size_t index);
  void release_generated_ports();
  void rebuild_params();
  void flush_params_on_main_thread();
  /// After deactivation: what the plug-in holds, and the host's value then, for the next
  /// preparation; a change the plug-in made itself that the main thread had not taken yet becomes
  /// the parameter's base value.
  void remember_plugin_values();

  // The steps of one block.
  /// Starts processing at the first block after activation; false when the plug-in does not run.
  bool start_processing_if_due() noexcept;
  void copy_audio_inputs(std::uint32_t frames, int offset) noexcept;
  /// Each parameter whose host value moved since the last block and differs from the plug-in's.
  void push_param_changes(ClapEventList &events_in) noexcept;
  void push_midi_input(
      ClapEventList &events_in, dsp::graph::EngineProcessTimeInfo time_info,
      std::uint32_t frames) noexcept;
  /// The plug-in's MIDI goes out; its parameter changes wait for the main thread.
  void
  take_output_events(dsp::graph::EngineProcessTimeInfo time_info, std::uint32_t frames) noexcept;
  void copy_audio_outputs(std::uint32_t frames, int offset) noexcept;

  void on_callback_requested() override;
  void on_flush_requested() override;
  void on_timer(clap_id timer_id) override;
  void on_fd(int fd, clap_posix_fd_flags_t flags) override;
  void on_process_error_reported() override;
  void on_start_failure_reported() override;
  void on_params_rescan(clap_param_rescan_flags flags) override;
  bool on_gui_resize_requested(std::uint32_t width, std::uint32_t height) override;

  std::unique_ptr<ClapPluginHostImpl> impl_;
  std::optional<QByteArray> saved_state_;
  /// CLAP parameter id to the parameter's index in `params_`.
  std::unordered_map<clap_id, std::size_t> param_slots_;
};

} // namespace movena::plugins
