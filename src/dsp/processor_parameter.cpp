/*
 * Implements a parameter's value pipeline. Preparation caches its modulation CV port. Each block
 * takes the atomic base value, or the automation value when a provider gives one, then adds each
 * enabled modulation connection, clamping after each. It publishes the after-automation and
 * current values atomically for other threads. Main-thread setters change the base value and the
 * gesture flag that process_block reads.
 */
#include "dsp/processor_parameter.h"

// Registering a port checks every kind the port registry holds.
#include "dsp/audio_port.h"
#include "dsp/cv_port.h"
#include "dsp/midi_port.h"

#include <algorithm>
#include <cmath>

namespace movena::dsp {

namespace {

/// Clamps to [0, 1]; a value that does not compare (NaN) becomes 0.
float clamp_normalized(float value) noexcept {
  // Example: 1.5 becomes 1, -0.2 becomes 0.
  return value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
}

bool fuzzily_equal(float stored, float value) noexcept {
  // Example: from 0.5, a change of 0.000004 gives 0.4 <= 0.5, which counts as equal; a change of
  // 0.00001 gives 1 > 0.5, which counts as a change.
  return std::abs(stored - value) * 100000.0f <= std::min(std::abs(stored), value);
}

} // namespace

// Initialising base_value_ and modulation_input_port_ from range_ and label_ relies on those two
// being declared first. Example: a linear range 0 to 10 with default 5 starts at 0.5.
ProcessorParameter::ProcessorParameter(
    PortRegistry &port_registry, const UniqueId &unique_id, ParameterRange range,
    utils::Utf8String label)
    : unique_id_(unique_id),
      range_(range),
      label_(std::move(label)),
      base_value_(clamp_normalized(range_.convertTo0To1(range_.default_value_))),
      modulation_input_port_(port_registry.create_object<CVPort>(
          utils::Utf8String(label_.str() + " Mod In"), PortFlow::Input)) {}

ProcessorParameter::~ProcessorParameter() = default;

utils::Utf8String ProcessorParameter::get_node_name() const {
  return label_;
}

void ProcessorParameter::prepare_for_processing(
    [[maybe_unused]] const graph::IGraphNode *node, [[maybe_unused]] std::uint32_t sample_rate,
    [[maybe_unused]] std::uint32_t max_block_length) {
  // process_block dereferences this pointer, so it must run before any block.
  modulation_input_port_cache_ = modulation_input_port_.get_object_as<CVPort>();
}

void ProcessorParameter::release_resources() {
  modulation_input_port_cache_ = nullptr;
}

void ProcessorParameter::process_block(
    graph::EngineProcessTimeInfo time_info, [[maybe_unused]] const ITransport &transport,
    [[maybe_unused]] const TempoMap &tempo_map) noexcept {
  const float base = base_value_.load();
  // A gesture skips automation and modulation entirely.
  if (gesture_in_progress_.load()) {
    value_after_automation_.exchange(base);
    current_value_.exchange(base);
    return;
  }

  float value = base;
  if (automation_value_provider_) {
    // When the provider returns nothing, the base value goes on to modulation and
    // value_after_automation_ keeps its previous value.
    if (const auto automated =
            (*automation_value_provider_)(time_info.global_start_frame_with_offset)) {
      value = clamp_normalized(*automated);
      value_after_automation_.exchange(value);
    }
  } else {
    value_after_automation_.exchange(base);
  }

  for (const auto &[source, connection] : modulation_input_port_cache_->port_connections_cache()) {
    if (!connection->enabled)
      continue;
    float sample = source->buffer()[time_info.local_offset];
    if (connection->bipolar)
      sample = 2.0f * sample - 1.0f;
    // Clamping after each connection makes order matter: 0.9 plus 0.3 clamps to 1, and then minus
    // 0.3 gives 0.7, not 0.9.
    value = clamp_normalized(sample * connection->multiplier + value);
  }
  current_value_.exchange(value);
}

void ProcessorParameter::setBaseValue(float value) {
  value = clamp_normalized(value);
  if (fuzzily_equal(base_value_.load(), value))
    return;
  base_value_.exchange(value);
  Q_EMIT baseValueChanged(value);
}

void ProcessorParameter::resetBaseValueToDefault() {
  setBaseValue(range_.convertTo0To1(range_.default_value_));
}

void ProcessorParameter::beginUserGesture() {
  gesture_in_progress_.exchange(true);
  Q_EMIT userGestureStarted();
}

void ProcessorParameter::endUserGesture() {
  gesture_in_progress_.exchange(false);
  Q_EMIT userGestureFinished();
}

QString ProcessorParameter::description() const {
  return description_ ? description_->to_qstring() : QString();
}

void ProcessorParameter::set_automation_value_provider(AutomationValueProvider provider) {
  // An empty function is stored as no provider, so process_block never calls it; calling an empty
  // std::function throws std::bad_function_call, and process_block is noexcept.
  if (provider)
    automation_value_provider_ = std::move(provider);
  else
    automation_value_provider_.reset();
}

} // namespace movena::dsp
