/*
 * Implements the hosted plug-in base. Construction registers the bypass and gain parameters first
 * and creates a stopped flush timer. Preparation sorts the ports by kind, sizes one pending-value
 * slot per parameter and starts the timer, and release undoes this in reverse order. Other threads
 * leave parameter values in the slots through store_pending_parameter_value, and each timer tick
 * applies them on the main thread. Each block either silences the outputs after a failed
 * instantiation, runs the pass-through while bypassed, or calls the subclass's processing.
 */
#include "plugins/plugin.h"

#include "dsp/parameter_on_state.h"
#include "utils/log_at.h"
#include "utils/logging.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string_view>
#include <utility>
#include <variant>

namespace movena::plugins {

namespace {

// A leading zero byte: an id made from a hosted plug-in's parameter id text never holds one, so
// hosts binding their parameters by id never bind these.
constexpr std::string_view bypass_unique_id{"\0movena.plugin.bypass", 21};
// Both lengths count the leading zero byte: a view built from the literal alone would stop at that
// byte and be empty.
constexpr std::string_view gain_unique_id{"\0movena.plugin.gain", 19};

constexpr auto flush_interval = std::chrono::milliseconds{20};

} // namespace

Plugin::PendingParamValue::PendingParamValue(const PendingParamValue &other) noexcept
    : reported_value(other.reported_value.load(std::memory_order_relaxed)),
      pending_value(other.pending_value.load()) {}

Plugin::PendingParamValue &
Plugin::PendingParamValue::operator=(const PendingParamValue &other) noexcept {
  reported_value.store(
      other.reported_value.load(std::memory_order_relaxed), std::memory_order_relaxed);
  pending_value.store(other.pending_value.load());
  return *this;
}

dsp::ParameterRange Plugin::default_bypass_range() noexcept {
  return {dsp::ParameterRange::Type::Toggle, 0.0f, 1.0f, 0.0f, 0.0f};
}

// The bypass parameter is created before gain, so they take indices 0 and 1 of params_ and of the
// pending slots.
Plugin::Plugin(
    dsp::PortRegistry &port_registry, dsp::ParameterRegistry &param_registry,
    utils::Utf8String name, dsp::ParameterRange bypass_range)
    : ProcessorBase(port_registry, param_registry, std::move(name)),
      timer_(new QTimer(this)) {
  bypass_id_ = add_parameter(bypass_unique_id, bypass_range, "Bypass");
  gain_id_ = add_parameter(
      gain_unique_id, {dsp::ParameterRange::Type::GainAmplitude, 0.0f, 2.0f, 0.0f, 1.0f}, "Gain");
  // Only the interval is set here; preparation starts the timer.
  timer_->setInterval(flush_interval);
  connect(timer_, &QTimer::timeout, this, &Plugin::on_timer_timeout);
  connect(this, &Plugin::instantiationFinished, this, &Plugin::on_instantiation_finished);
}

// The timer is deleted here because children of the QObject base are destroyed only after the
// ProcessorBase part and its parameters are gone. QPointer gives null if the timer was already
// deleted, and deleting null does nothing.
Plugin::~Plugin() {
  delete timer_.data();
}

Plugin::ParameterUuid Plugin::add_parameter(
    std::string_view unique_id, dsp::ParameterRange range, utils::Utf8String label) {
  auto reference = param_registry_.create_object<dsp::ProcessorParameter>(
      port_registry_, dsp::ProcessorParameter::UniqueId{unique_id}, range, std::move(label));
  const ParameterUuid id = reference.id();
  params_.push_back(std::move(reference));
  return id;
}

// Any negative index other than -1 differs from programIndex(), so setProgramIndex(-5) with no
// program still emits programIndexChanged(-5).
void Plugin::setProgramIndex(int index) {
  if (index == programIndex())
    return;
  if (index < 0)
    program_index_.reset();
  else
    program_index_ = index;
  Q_EMIT programIndexChanged(index);
}

void Plugin::set_configuration(
    std::unique_ptr<PluginConfiguration> configuration, bool generate_new_plugin_ports_and_params) {
  configuration_ = std::move(configuration);
  Q_EMIT configurationChanged(configuration_.get(), generate_new_plugin_ports_and_params);
}

// Checking contains first keeps this noexcept lookup from reaching find_by_id_or_throw for a
// parameter that is gone.
dsp::ProcessorParameter *
Plugin::find_parameter(const std::optional<ParameterUuid> &id) const noexcept {
  if (!id || !param_registry_.contains(*id))
    return nullptr;
  return std::get<dsp::ProcessorParameter *>(param_registry_.find_by_id_or_throw(*id));
}

dsp::ProcessorParameter *Plugin::bypassParameter() const noexcept {
  return find_parameter(bypass_id_);
}

dsp::ProcessorParameter *Plugin::gainParameter() const noexcept {
  return find_parameter(gain_id_);
}

dsp::ProcessorParameter &Plugin::bypass_parameter() const {
  return *std::get<dsp::ProcessorParameter *>(
      param_registry_.find_by_id_or_throw(bypass_id_.value()));
}

dsp::ProcessorParameter &Plugin::gain_parameter() const {
  return *std::get<dsp::ProcessorParameter *>(
      param_registry_.find_by_id_or_throw(gain_id_.value()));
}

void Plugin::setUiVisible(bool visible) {
  if (visible == ui_visible_)
    return;
  ui_visible_ = visible;
  Q_EMIT uiVisibleChanged(visible);
}

// The bounds check makes stores made before preparation or after release, when there are no slots,
// return false.
bool Plugin::store_pending_parameter_value(
    std::size_t param_index, float value, bool also_reported) noexcept {
  if (param_index >= pending_param_values_.size())
    return false;
  auto &slot = pending_param_values_[param_index];
  slot.pending_value.store(value);
  if (also_reported)
    slot.reported_value.store(value, std::memory_order_relaxed);
  return true;
}

// The count is limited to both sizes, so a parameter added after preparation has no slot and is
// skipped. The exchange takes each value once: 0.3 and then 0.7 stored between flushes applies
// only 0.7, and a stored 1.4 applies as 1.0.
void Plugin::flush_pending_parameter_values() {
  const auto count = std::min(pending_param_values_.size(), params_.size());
  for (std::size_t index = 0; index < count; ++index) {
    const float value = pending_param_values_[index].pending_value.exchange(-1.0f);
    // Skips -1, any other negative value and NaN.
    if (!(value >= 0.0f))
      continue;
    auto *parameter = params_[index].get_object_as<dsp::ProcessorParameter>();
    parameter->setBaseValue(std::min(value, 1.0f));
  }
}

// An exception leaving this noexcept slot would terminate the program. After a throw, the slots
// not yet reached stay pending for the next tick.
void Plugin::on_timer_timeout() noexcept {
  try {
    flush_pending_parameter_values();
  } catch (const std::exception &error) {
    utils::log_at(
        utils::LogLevel::Error, "Failed to apply pending parameter values: {}", error.what());
  }
}

void Plugin::on_instantiation_finished(bool successful) {
  const auto status = successful ? InstantiationStatus::Successful : InstantiationStatus::Failed;
  // A repeated outcome emits nothing; the error text is not used here.
  if (status == instantiation_status_)
    return;
  instantiation_status_ = status;
  Q_EMIT instantiationStatusChanged(status);
}

void Plugin::prepare_for_processing_impl(
    const dsp::graph::IGraphNode *, std::uint32_t sample_rate, std::uint32_t max_block_length) {
  audio_in_ports_.clear();
  audio_out_ports_.clear();
  cv_in_ports_.clear();
  // Inputs that are neither audio nor CV are taken as MIDI.
  for (const auto &reference : input_ports_) {
    const dsp::PortVariant port = reference.get_object();
    if (auto *const *audio = std::get_if<dsp::AudioPort *>(&port))
      audio_in_ports_.push_back(*audio);
    else if (auto *const *cv = std::get_if<dsp::CVPort *>(&port))
      cv_in_ports_.push_back(*cv);
    else
      midi_in_port_ = std::get<dsp::MidiPort *>(port);
  }
  for (const auto &reference : output_ports_) {
    const dsp::PortVariant port = reference.get_object();
    if (auto *const *audio = std::get_if<dsp::AudioPort *>(&port))
      audio_out_ports_.push_back(*audio);
    else if (auto *const *midi = std::get_if<dsp::MidiPort *>(&port))
      midi_out_port_ = *midi;
  }
  // This is resolved before the slots, plugin_prepare_impl and the timer, so a parameter that is
  // gone throws before any of them change. The slots then exist before the subclass prepares.
  bypass_param_ = &bypass_parameter();
  pending_param_values_.resize(params_.size());
  plugin_prepare_impl(sample_rate, max_block_length);
  if (timer_)
    timer_->start();
}

void Plugin::process_block_impl(
    dsp::graph::EngineProcessTimeInfo time_info, const dsp::ITransport &transport,
    const dsp::TempoMap &tempo_map) noexcept {
  // A relaxed load: the flag only chooses this block's path and guards no other data.
  if (instantiation_failed_.load(std::memory_order_relaxed)) {
    silence_outputs(time_info);
    return;
  }
  if (dsp::is_on(*bypass_param_))
    process_passthrough_impl(time_info, transport, tempo_map);
  else
    plugin_process_impl(time_info);
}

void Plugin::silence_outputs(dsp::graph::EngineProcessTimeInfo time_info) noexcept {
  for (const dsp::PortVariant &port : processing_caches_->live_output_ports) {
    // The generic lambda calls clear_buffer on whichever port kind the variant holds.
    std::visit(
        [&time_info](auto *output) {
          output->clear_buffer(time_info.local_offset, time_info.frame_count);
        },
        port);
  }
}

void Plugin::release_resources_impl() {
  // The timer stops before the slots are cleared, and only then does the subclass release.
  if (timer_)
    timer_->stop();
  pending_param_values_.clear();
  plugin_release_impl();
}

void Plugin::plugin_prepare_impl(std::uint32_t, std::uint32_t) {}

void Plugin::plugin_release_impl() {}

void Plugin::process_passthrough_impl(
    dsp::graph::EngineProcessTimeInfo time_info, const dsp::ITransport &transport,
    const dsp::TempoMap &tempo_map) noexcept {
  ProcessorBase::process_block_impl(time_info, transport, tempo_map);
}

} // namespace movena::plugins
