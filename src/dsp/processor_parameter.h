#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include "dsp/graph/processable.h"
#include "dsp/parameter_range.h"
#include "dsp/port.h"
#include "dsp/port_registry.h"
#include "utils/utf8_string.h"
#include "utils/uuid_identifiable_object.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>

namespace movena::dsp {

class CVPort;

/// An automatable, modulatable control of a processor, owned by the parameter registry.
///
/// The user sets a base value normalised to [0, 1]. Once per block, `process_block` replaces it by
/// the automation provider's value, adds the CV signals connected to the parameter's own
/// modulation input port and publishes the result as the current value. While a user gesture is
/// in progress the base value is published unchanged.
class ProcessorParameter : public QObject,
                           public graph::IProcessable,
                           public utils::UuidIdentifiableObject<ProcessorParameter> {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("")
  Q_PROPERTY(float baseValue READ baseValue WRITE setBaseValue NOTIFY baseValueChanged)
  Q_PROPERTY(QString label READ label CONSTANT)
  Q_PROPERTY(QString description READ description CONSTANT)
  Q_PROPERTY(movena::dsp::ParameterRange range READ range CONSTANT)
  Q_PROPERTY(bool automatable READ automatable CONSTANT)

public:
  /// The creator's stable identifier, for example a plug-in host's own parameter id.
  using UniqueId = utils::Utf8String;
  /// The workstation's automation source: the block's global frame position in, a normalised value
  /// out, or nothing to keep the base value. Called on the audio thread; must not block.
  using AutomationValueProvider = std::function<std::optional<float>(std::uint64_t)>;

  /// Creates the modulation input port "<label> Mod In" in `port_registry`. The base value starts
  /// at the range's default, normalised and clamped to [0, 1].
  ProcessorParameter(
      PortRegistry &port_registry, const UniqueId &unique_id, ParameterRange range,
      utils::Utf8String label);
  ~ProcessorParameter() override;

  /// A copy of the label.
  utils::Utf8String get_node_name() const override;
  /// Advances the parameter by one block (automation, then modulation). Only while prepared, with
  /// the CV ports feeding the modulation port prepared.
  void process_block(
      graph::EngineProcessTimeInfo time_info, const ITransport &transport,
      const TempoMap &tempo_map) noexcept override;
  /// Resolves the modulation input port. Throws std::runtime_error when it is no longer in the
  /// port registry, std::bad_variant_access when it is not a CV port.
  void prepare_for_processing(
      const graph::IGraphNode *node, std::uint32_t sample_rate,
      std::uint32_t max_block_length) override;
  void release_resources() override;

  /// Readable from any thread.
  float baseValue() const noexcept { return base_value_.load(); }
  /// Main thread. Clamps to [0, 1] (NaN becomes 0) and emits baseValueChanged unless the stored
  /// value is fuzzily equal: |stored - value| x 100000 <= min(|stored|, value).
  void setBaseValue(float value);

  Q_INVOKABLE void resetBaseValueToDefault();
  /// Normalised value after automation and modulation; readable from any thread.
  Q_INVOKABLE float currentValue() const noexcept { return current_value_.load(); }
  /// Normalised value after automation, before modulation; readable from any thread.
  Q_INVOKABLE float valueAfterAutomationApplied() const noexcept {
    return value_after_automation_.load();
  }
  /// While the user holds the control, automation and modulation are ignored.
  Q_INVOKABLE void beginUserGesture();
  Q_INVOKABLE void endUserGesture();

  QString label() const { return label_.to_qstring(); }
  /// Empty when no description is set.
  QString description() const;
  ParameterRange range() const noexcept { return range_; }
  bool automatable() const noexcept { return automatable_; }

  const UniqueId &unique_id() const noexcept { return unique_id_; }
  const utils::Utf8String &label_text() const noexcept { return label_; }
  bool gesture_in_progress() const noexcept { return gesture_in_progress_.load(); }
  void set_automatable(bool automatable) noexcept { automatable_ = automatable; }
  /// A hidden parameter is left out of the plug-in's parameter list.
  bool hidden() const noexcept { return hidden_; }
  void set_hidden(bool hidden) noexcept { hidden_ = hidden; }
  /// The counted reference to the parameter's own CV input port.
  const PortRegistry::ReferenceType &modulation_input_port() const noexcept {
    return modulation_input_port_;
  }

  /// Installs the automation source; an empty function removes it. Main thread, never while the
  /// parameter is processing.
  void set_automation_value_provider(AutomationValueProvider provider);

Q_SIGNALS:
  void baseValueChanged(float value);
  void userGestureStarted();
  void userGestureFinished();

private:
  UniqueId unique_id_;
  ParameterRange range_;
  utils::Utf8String label_;
  std::atomic<float> base_value_;
  std::atomic<bool> gesture_in_progress_{false};
  std::atomic<float> value_after_automation_{0.0f};
  std::atomic<float> current_value_{0.0f};
  PortRegistry::ReferenceType modulation_input_port_;
  CVPort *modulation_input_port_cache_{nullptr};
  std::optional<AutomationValueProvider> automation_value_provider_;
  /// The unit shown beside the value; nothing sets it yet.
  std::optional<utils::Utf8String> unit_;
  std::optional<utils::Utf8String> description_;
  bool automatable_{true};
  bool hidden_{false};
};

} // namespace movena::dsp
