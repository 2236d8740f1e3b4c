// The base of every plug-in the workstation hosts: a processor with QML properties, a bypass and
// a gain parameter, and per-parameter slots for values that wait for the main thread.
#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "dsp/audio_port.h"
#include "dsp/cv_port.h"
#include "dsp/midi_port.h"
#include "dsp/parameter_range.h"
#include "dsp/processor_base.h"
#include "dsp/processor_parameter.h"
#include "plugins/plugin_configuration.h"
#include "utils/uuid_identifiable_object.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace movena::plugins {

/// A hosted plug-in as a processor of the graph.
///
/// Construction creates the bypass and gain parameters (the first two of `params_`). At each
/// preparation the ports are sorted by kind and every block runs either the plug-in's own
/// processing or, while the bypass parameter is on, a pass-through. Concrete plug-ins react to
/// `configurationChanged` and `uiVisibleChanged` and report with `instantiationFinished`.
class Plugin : public QObject,
               public dsp::ProcessorBase,
               public utils::UuidIdentifiableObject<Plugin> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")
  Q_PROPERTY(int programIndex READ programIndex WRITE setProgramIndex NOTIFY programIndexChanged)
  Q_PROPERTY(movena::plugins::PluginConfiguration *configuration READ configuration NOTIFY
                 configurationChanged)
  Q_PROPERTY(movena::dsp::ProcessorParameter *bypassParameter READ bypassParameter CONSTANT)
  Q_PROPERTY(movena::dsp::ProcessorParameter *gainParameter READ gainParameter CONSTANT)
  Q_PROPERTY(bool uiVisible READ uiVisible WRITE setUiVisible NOTIFY uiVisibleChanged)
  Q_PROPERTY(InstantiationStatus instantiationStatus READ instantiationStatus NOTIFY
                 instantiationStatusChanged)

public:
  /// Progress of instantiation.
  enum class InstantiationStatus : std::uint8_t { Pending, Successful, Failed };
  Q_ENUM(InstantiationStatus)

  using ParameterUuid = dsp::ProcessorParameter::Uuid;

  /// A parameter value waiting for the main thread; -1 in either field means none.
  struct PendingParamValue {
    PendingParamValue() noexcept = default;
    /// Copies load and store, so the slots can live in a resizable vector. Only preparation and
    /// release resize it, never while values are being stored.
    PendingParamValue(const PendingParamValue &other) noexcept;
    PendingParamValue &operator=(const PendingParamValue &other) noexcept;

    /// The last value reported from a thread other than the message thread; relaxed.
    std::atomic<float> reported_value{-1.0f};
    /// Exchanged for -1 by the flush on the main thread.
    std::atomic<float> pending_value{-1.0f};
  };
  static_assert(sizeof(PendingParamValue) == 8);

  /// The bypass range of plug-ins that pass none: a toggle, off.
  static dsp::ParameterRange default_bypass_range() noexcept;

  /// Creates the bypass parameter (with `bypass_range`) and the gain parameter, and the timer.
  Plugin(
      dsp::PortRegistry &port_registry, dsp::ParameterRegistry &param_registry,
      utils::Utf8String name, dsp::ParameterRange bypass_range = default_bypass_range());
  /// Deletes the timer and the configuration with its descriptor, then releases the ports and
  /// parameters.
  ~Plugin() override;

  /// The stored program, or -1.
  int programIndex() const noexcept { return program_index_.value_or(-1); }
  /// Unless `index` equals programIndex(): a negative index clears the program, another stores it,
  /// and programIndexChanged(index) is emitted.
  void setProgramIndex(int index);

  /// Null before a configuration was given.
  PluginConfiguration *configuration() const noexcept { return configuration_.get(); }
  /// Takes ownership of `configuration` (deleting the previous one) and emits configurationChanged.
  void set_configuration(
      std::unique_ptr<PluginConfiguration> configuration,
      bool generate_new_plugin_ports_and_params);

  /// For QML: the bypass parameter, or null when it is no longer in the registry.
  dsp::ProcessorParameter *bypassParameter() const noexcept;
  /// For QML: the gain parameter, or null when it is no longer in the registry.
  dsp::ProcessorParameter *gainParameter() const noexcept;
  /// Throws std::bad_optional_access without a bypass id, std::runtime_error "Object with id {}
  /// not found" when the parameter is gone.
  dsp::ProcessorParameter &bypass_parameter() const;
  /// Throws as bypass_parameter() does.
  dsp::ProcessorParameter &gain_parameter() const;
  const std::optional<ParameterUuid> &bypass_id() const noexcept { return bypass_id_; }
  const std::optional<ParameterUuid> &gain_id() const noexcept { return gain_id_; }

  bool uiVisible() const noexcept { return ui_visible_; }
  /// Emits uiVisibleChanged when `visible` differs.
  void setUiVisible(bool visible);

  InstantiationStatus instantiationStatus() const noexcept { return instantiation_status_; }

  /// Any thread. Leaves `value` in the slot of the parameter at `param_index` of `params_` for the
  /// next flush; with `also_reported` it becomes the slot's reported value too. Returns false and
  /// stores nothing when the parameter has no slot (as while unprepared).
  bool
  store_pending_parameter_value(std::size_t param_index, float value, bool also_reported) noexcept;
  /// Main thread. Applies every pending value (limited to 1; -1 means none) as its parameter's base
  /// value. Throws std::runtime_error "Object with id {} not found" for a parameter that is gone.
  void flush_pending_parameter_values();
  /// One slot per parameter while prepared, none otherwise.
  const std::vector<PendingParamValue> &pending_param_values() const noexcept {
    return pending_param_values_;
  }

  /// The plug-in's state as text.
  virtual std::string save_state() const = 0;
  /// Restores a state that save_state() gave.
  virtual void restore_state(std::string_view state) = 0;

Q_SIGNALS:
  void programIndexChanged(int index);
  void configurationChanged(
      movena::plugins::PluginConfiguration *configuration, bool generateNewPluginPortsAndParams);
  void uiVisibleChanged(bool visible);
  void instantiationStatusChanged(movena::plugins::Plugin::InstantiationStatus status);
  void instantiationFinished(bool successful, const QString &error);

protected:
  /// Sorts the ports by kind, resolves the bypass parameter, sizes the slots (keeping existing
  /// values), calls plugin_prepare_impl and starts the timer.
  void prepare_for_processing_impl(
      const dsp::graph::IGraphNode *node, std::uint32_t sample_rate,
      std::uint32_t max_block_length) override;
  /// Silences the outputs while instantiation_failed_ is set; otherwise the plug-in's processing,
  /// or the pass-through while the bypass parameter's current value is on.
  void process_block_impl(
      dsp::graph::EngineProcessTimeInfo time_info, const dsp::ITransport &transport,
      const dsp::TempoMap &tempo_map) noexcept override;
  /// Stops the timer, drops the slots and calls plugin_release_impl.
  void release_resources_impl() override;

  /// The plug-in's own preparation. Does nothing by default.
  virtual void plugin_prepare_impl(std::uint32_t sample_rate, std::uint32_t max_block_length);
  /// The plug-in's own processing of one block, on the audio thread.
  virtual void plugin_process_impl(dsp::graph::EngineProcessTimeInfo time_info) noexcept = 0;
  /// The plug-in's own release. Does nothing by default.
  virtual void plugin_release_impl();
  /// A bypassed block. By default each input is copied to the output of the same kind.
  virtual void process_passthrough_impl(
      dsp::graph::EngineProcessTimeInfo time_info, const dsp::ITransport &transport,
      const dsp::TempoMap &tempo_map) noexcept;

  /// Audio thread, while prepared. Clears the block's range of every output (audio, MIDI and CV).
  /// A host calls it for each block in which it does not run its plug-in, so downstream never
  /// hears an earlier block again.
  void silence_outputs(dsp::graph::EngineProcessTimeInfo time_info) noexcept;

  /// Set on the main thread while the plug-in instance failed to be created; read per block.
  std::atomic<bool> instantiation_failed_{false};
  std::optional<ParameterUuid> bypass_id_;
  std::optional<ParameterUuid> gain_id_;
  /// Rebuilt at every preparation, in the order of the port lists.
  std::vector<dsp::AudioPort *> audio_in_ports_;
  std::vector<dsp::AudioPort *> audio_out_ports_;
  std::vector<dsp::CVPort *> cv_in_ports_;
  /// The last MIDI input and output; kept across preparations.
  dsp::MidiPort *midi_in_port_{nullptr};
  dsp::MidiPort *midi_out_port_{nullptr};
  /// Resolved at preparation, read on the audio thread.
  dsp::ProcessorParameter *bypass_param_{nullptr};
  /// One per entry of `params_` while prepared.
  std::vector<PendingParamValue> pending_param_values_;
  std::unique_ptr<PluginConfiguration> configuration_;
  std::optional<int> program_index_;
  InstantiationStatus instantiation_status_{InstantiationStatus::Pending};
  bool ui_visible_{false};
  /// Runs every 20 ms while prepared, flushing the pending values.
  QPointer<QTimer> timer_;

private Q_SLOTS:
  void on_timer_timeout() noexcept;
  void on_instantiation_finished(bool successful);

private:
  dsp::ProcessorParameter *find_parameter(const std::optional<ParameterUuid> &id) const noexcept;
  ParameterUuid
  add_parameter(std::string_view unique_id, dsp::ParameterRange range, utils::Utf8String label);
};

} // namespace movena::plugins
