// A plug-in of a format JUCE loads (VST3, LV2, LADSPA), hosted as a processor of the workstation.
#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include "plugins/plugin.h"

#include "plugins/editor_window.h"
#include "plugins/usage_gate.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace movena::plugins {

/// Hosts one JUCE plug-in instance, created asynchronously at every configuration change.
///
/// The completion of a creation installs the instance, creates the ports (when asked to), applies
/// the saved state, binds every JUCE parameter to a `ProcessorParameter` by its identifier and
/// reads the values back. A creation that completes after the configuration came to name another
/// plug-in is dropped and the creation for the current one starts. Value changes made inside the
/// plug-in reach the bound parameters: at once on the message thread, at the next flush from other
/// threads. Blocks push into the instance only the values it does not hold already.
class JucePlugin : public Plugin {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")

public:
  /// Receives the created instance (empty on failure) and JUCE's error text.
  using InstanceCallback =
      std::function<void(std::unique_ptr<juce::AudioPluginInstance>, const juce::String &)>;
  /// Starts creating an instance; invokes the callback later on the main thread.
  using CreatePluginInstanceAsyncFunc = std::function<void(
      const juce::PluginDescription &description, double sample_rate, int block_size,
      InstanceCallback callback)>;
  /// The current sample rate in hertz.
  using SampleRateProvider = std::function<std::int32_t()>;
  /// The current block size in frames.
  using BufferSizeProvider = std::function<std::uint32_t()>;
  /// Makes the window in which the editor is shown.
  using TopLevelWindowProvider = std::function<std::unique_ptr<EditorWindow>(JucePlugin &)>;

  /// Forwards one JUCE parameter's value changes to its bound parameter, from any thread.
  class JuceParamListener : public juce::AudioProcessorParameter::Listener {
  public:
    explicit JuceParamListener(JucePlugin &plugin) noexcept : plugin_{&plugin} {}
    void parameterValueChanged(int parameterIndex, float newValue) override;
    /// Gestures inside the plug-in are not forwarded.
    void parameterGestureChanged(int parameterIndex, bool gestureIsStarting) override;

  private:
    JucePlugin *plugin_;
  };

  /// One JUCE parameter and the parameter it is bound to.
  struct JuceParamBinding {
    juce::AudioProcessorParameter *juce_param{};
    dsp::ProcessorParameter *param{};
    int juce_index{};
    /// Position of `param` in `params_`.
    std::size_t param_index{};
    std::unique_ptr<JuceParamListener> listener;
  };

  /// All four functions must be set before the first configuration change.
  JucePlugin(
      dsp::PortRegistry &port_registry, dsp::ParameterRegistry &param_registry,
      utils::Utf8String name, CreatePluginInstanceAsyncFunc create_plugin_instance_async_func,
      SampleRateProvider sample_rate_provider, BufferSizeProvider buffer_size_provider,
      TopLevelWindowProvider top_level_window_provider);
  /// Closes the editor and detaches the listeners before the instance goes.
  ~JucePlugin() override;

  /// The state the next instance is given once; replaces one not yet applied. The next
  /// configuration change claims it for the plug-in it names (its format and id, wherever it is
  /// found); an instance of another plug-in installed before it was applied drops it.
  void set_saved_state(juce::MemoryBlock state);

  /// The instance's state in base 64, holding the values the parameters show; without an
  /// instance, the state waiting for the configured plug-in (empty when none waits). While
  /// processing is not prepared, values the instance does not hold yet are handed to it first.
  /// Throws std::bad_function_call when the rate or size provider is unset then.
  std::string save_state() const override;
  /// Keeps a state that save_state() gave for the next instance. Throws std::invalid_argument for
  /// text that is not base 64.
  void restore_state(std::string_view state) override;

  /// Null while no instance is installed.
  juce::AudioPluginInstance *juce_plugin() const noexcept { return juce_plugin_.get(); }
  bool plugin_loaded() const noexcept { return plugin_loaded_; }
  bool editor_visible() const noexcept { return editor_visible_; }
  const std::vector<JuceParamBinding> &juce_param_bindings() const noexcept {
    return juce_param_bindings_;
  }

public Q_SLOTS:
  /// Reads the current configuration (not the argument) and starts creating an instance. Throws
  /// std::runtime_error for a protocol JUCE does not name, std::bad_function_call when a supplied
  /// function is unset.
  void on_configuration_changed(
      movena::plugins::PluginConfiguration *configuration, bool generateNewPluginPortsAndParams);
  /// Shows or hides the editor as uiVisible says. Never throws: when the editor cannot be shown
  /// it warns and clears uiVisible.
  void on_ui_visibility_changed();

protected:
  void prepare_for_processing_impl(
      const dsp::graph::IGraphNode *node, std::uint32_t sample_rate,
      std::uint32_t max_block_length) override;
  void release_resources_impl() override;
  void plugin_prepare_impl(std::uint32_t sample_rate, std::uint32_t max_block_length) override;
  /// Inputs into the instance's buffer, changed parameters with setValue, processBlock, outputs
  /// back. Outputs are silent while no prepared instance is installed.
  void plugin_process_impl(dsp::graph::EngineProcessTimeInfo time_info) noexcept override;
  void plugin_release_impl() override;

private:
  /// The configured descriptor's name; empty without one.
  std::string_view descriptor_name() const noexcept;
  /// The JUCE description of the configured plug-in; none without a descriptor or for a protocol
  /// JUCE does not name.
  std::optional<juce::PluginDescription> configured_description() const noexcept;
  void initialize_juce_plugin_async(bool generate_new_plugin_ports_and_params);
  void on_instance_created(
      std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String &error,
      bool generate_new_plugin_ports_and_params);
  /// Starts the creation for the current configuration after a dropped one; reports a start that
  /// throws as a failed instantiation.
  void restart_creation();
  /// Sets instantiation_failed_, warns with `message` followed by `error` at `where` (the
  /// caller), and reports `error`.
  void report_failure(
      std::string_view message, const std::string &error,
      std::source_location where = std::source_location::current());
  /// An unclaimed saved state becomes the state of `configured`.
  void claim_saved_state(const juce::PluginDescription &configured);
  /// Whether the waiting state is unclaimed or claimed for the configured plug-in.
  bool saved_state_fits_configuration() const noexcept;
  /// Completion steps after the instance was installed: ports, state, parameters, read-back.
  void install_instance(bool generate_new_plugin_ports_and_params);
  void create_ports();
  void apply_saved_state();
  void create_juce_parameters();
  void read_back_values(bool generate_new_plugin_ports_and_params);
  /// Throws std::runtime_error when the instance makes no editor or the window provider gives no
  /// window.
  void show_editor();
  void close_editor();
  /// Closes the editor, detaches the listeners, then releases and destroys the instance.
  void destroy_instance();
  void detach_listeners() noexcept;
  void clear_bindings() noexcept;
  /// Prepares the installed instance when processing is prepared, and hands it to processing.
  void prepare_instance_for_processing();
  /// Releases the installed instance if processing prepared it: a release without a preparation
  /// is a LADSPA deactivate without activate.
  void release_instance();
  /// Prepares the installed instance; the values it reports of itself meanwhile are not taken.
  void prepare_instance(double sample_rate, int block_length) const;
  /// While unprepared, no block hands the parameters' values to the instance: gives it those it
  /// does not hold and one silent block on a thread of its own, after which every format's state
  /// follows them.
  void hand_values_to_unprepared_instance() const;
  /// A change reported by the instance's parameter at `juce_index`.
  void on_juce_value_changed(int juce_index, float value) noexcept;

  CreatePluginInstanceAsyncFunc create_plugin_instance_async_func_;
  SampleRateProvider sample_rate_provider_;
  BufferSizeProvider buffer_size_provider_;
  TopLevelWindowProvider top_level_window_provider_;
  std::unique_ptr<juce::AudioPluginInstance> juce_plugin_;
  std::unique_ptr<juce::AudioProcessorEditor> editor_;
  std::unique_ptr<EditorWindow> editor_window_;
  std::vector<JuceParamBinding> juce_param_bindings_;
  std::unordered_map<int, std::size_t> juce_index_to_binding_;
  std::unordered_map<std::size_t, std::size_t> param_index_to_binding_;
  bool plugin_loaded_{false};
  bool editor_visible_{false};
  bool instantiation_in_progress_{false};
  std::optional<juce::MemoryBlock> saved_state_;
  /// The plug-in `saved_state_` belongs to; none until a configuration claims it.
  std::optional<juce::PluginDescription> saved_state_plugin_;
  /// What the pending creation makes, and whether a creation started again for a replaced
  /// configuration makes ports: its own request's flag or that of any change since.
  juce::PluginDescription creating_;
  bool restart_generates_ports_{false};

  /// Closed while the pending-value slots are resized.
  UsageGate slots_gate_;
  /// Closed while the instance handed to processing changes.
  UsageGate processing_gate_;
  /// Set while the instance prepares: reports of its own values then are not taken (JUCE's LV2
  /// instances reapply their state as they prepare); the next block pushes ours instead.
  mutable std::atomic<bool> instance_preparing_{false};
  /// Set while processing is prepared.
  std::optional<std::uint32_t> prepared_sample_rate_;
  std::uint32_t prepared_max_block_length_{};
  /// Whether processing prepared the installed instance and did not release it yet.
  bool instance_prepared_{false};
  /// The installed instance once prepared; null otherwise. Read under processing_gate_.
  juce::AudioPluginInstance *processing_instance_{};
  juce::AudioBuffer<float> buffer_;
  juce::MidiBuffer midi_buffer_;
};

} // namespace movena::plugins
