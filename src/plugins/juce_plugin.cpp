/*
 * Hosts a JUCE AudioPluginInstance as a workstation Plugin. A configuration change destroys any
 * instance and starts an asynchronous creation. If its result is still wanted, the completion
 * creates ports, applies the saved state, binds each JUCE parameter to a ProcessorParameter and
 * reads the values back, then prepares the instance if the engine has already prepared.
 * processing_gate_ guards processing_instance_ between the audio thread's blocks and the main
 * thread's preparation and teardown. slots_gate_ guards the pending-value slots that listeners on
 * other threads store into. A saved state is held together with the plug-in description that
 * claimed it, so it survives a pending or failed creation but is dropped when a different plug-in
 * is installed.
 */
#include "plugins/juce_plugin.h"

#include "dsp/midi_output.h"
#include "utils/log_at.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <limits>
#include <source_location>
#include <stdexcept>
#include <thread>
#include <utility>

namespace movena::plugins {

namespace {

using utils::LogLevel;

// Differences below this are left alone when values are read back after loading a state.
constexpr float state_load_threshold = 0.001f;

// The instance's bytes each MIDI event takes at most: a header and three data bytes.
constexpr std::size_t midi_buffer_bytes = dsp::max_midi_events * 16;

// Tells callbacks on the message thread apart from those on audio or plug-in threads; it also
// returns false while no message manager exists.
bool on_message_thread() noexcept {
  // Never creates a message manager: off the main thread that would make a second message thread.
  const auto *message_manager = juce::MessageManager::getInstanceWithoutCreating();
  return message_manager != nullptr && message_manager->isThisTheMessageThread();
}

// Booleans become toggles with the default rounded at 0.5, discrete parameters with at least two
// steps become integers 0..steps-1, and any other becomes linear 0..1. Example: 5 steps and a
// normalised default of 0.5 give Integer 0..4 with a default of 0.5 * 4 = 2.
dsp::ParameterRange range_of(const juce::AudioProcessorParameter &parameter) {
  using Type = dsp::ParameterRange::Type;
  const float default_value = parameter.getDefaultValue();
  if (parameter.isBoolean())
    return {Type::Toggle, 0.0f, 1.0f, 0.0f, default_value > 0.5f ? 1.0f : 0.0f};
  const int steps = parameter.getNumSteps();
  // A discrete parameter reporting fewer than 2 steps falls through to Linear.
  if (parameter.isDiscrete() && steps >= 2) {
    // JUCE's default is normalised; the range's default is the real value it stands for.
    const auto max_value = static_cast<float>(steps - 1);
    return {
        Type::Integer, 0.0f, max_value, 0.0f,
        std::clamp(default_value * max_value, 0.0f, max_value)};
  }
  // The default is clamped so it always lies inside the 0..1 range.
  return {Type::Linear, 0.0f, 1.0f, 0.0f, std::clamp(default_value, 0.0f, 1.0f)};
}

// Whether the instance already holds `value`: a value it holds is not pushed again (a VST3
// program parameter set to its own value reloads the program). Within float rounding, an ulp or
// two, as of an Integer default turned into a normalised value; still below the smallest change a
// block records, so one step of a wide range is pushed.
bool instance_holds(float held, float value) noexcept {
  // Example: held 0.75 and a value one ulp higher (about 0.75000006) differ by about 6e-8, below
  // epsilon * 0.75 of about 9e-8, so the value counts as held and is not pushed.
  return held == value || std::abs(held - value) < std::numeric_limits<float>::epsilon() *
                                                       std::max(std::abs(held), std::abs(value));
}

// The same plug-in wherever it is found: a saved state belongs to it, not to its path.
bool same_plugin(const juce::PluginDescription &a, const juce::PluginDescription &b) noexcept {
  // Same format and either the same unique id or a shared nonzero deprecated id; two zero
  // deprecatedUids do not make a match.
  return a.pluginFormatName == b.pluginFormatName &&
         (a.uniqueId == b.uniqueId || (a.deprecatedUid != 0 && a.deprecatedUid == b.deprecatedUid));
}

utils::Utf8String to_utf8(const juce::String &text) {
  return utils::Utf8String{text.toStdString()};
}

} // namespace

std::string_view JucePlugin::descriptor_name() const noexcept {
  // A configuration without a descriptor can arrive while a creation is pending.
  if (configuration_ == nullptr || configuration_->descriptor() == nullptr)
    return {};
  return configuration_->descriptor()->name_.view();
}

// Runs on whichever thread JUCE notifies from; on_juce_value_changed decides by thread what to do.
void JucePlugin::JuceParamListener::parameterValueChanged(int parameterIndex, float newValue) {
  plugin_->on_juce_value_changed(parameterIndex, newValue);
}

void JucePlugin::JuceParamListener::parameterGestureChanged(int, bool) {}

JucePlugin::JucePlugin(
    dsp::PortRegistry &port_registry, dsp::ParameterRegistry &param_registry,
    utils::Utf8String name, CreatePluginInstanceAsyncFunc create_plugin_instance_async_func,
    SampleRateProvider sample_rate_provider, BufferSizeProvider buffer_size_provider,
    TopLevelWindowProvider top_level_window_provider)
    : Plugin(port_registry, param_registry, std::move(name)),
      create_plugin_instance_async_func_(std::move(create_plugin_instance_async_func)),
      sample_rate_provider_(std::move(sample_rate_provider)),
      buffer_size_provider_(std::move(buffer_size_provider)),
      top_level_window_provider_(std::move(top_level_window_provider)) {
  connect(this, &Plugin::configurationChanged, this, &JucePlugin::on_configuration_changed);
  connect(this, &Plugin::uiVisibleChanged, this, &JucePlugin::on_ui_visibility_changed);
}

// The instance goes first: destroy_instance detaches the listeners that the bindings own, and only
// then does clear_bindings free them.
JucePlugin::~JucePlugin() {
  destroy_instance();
  clear_bindings();
}

void JucePlugin::set_saved_state(juce::MemoryBlock state) {
  saved_state_ = std::move(state);
  // A new state belongs to no plug-in until the next configuration claims it.
  saved_state_plugin_.reset();
}

std::string JucePlugin::save_state() const {
  if (!juce_plugin_) {
    // While a creation is pending or after it failed, the project keeps what waits for it.
    return saved_state_ && saved_state_fits_configuration()
               ? saved_state_->toBase64Encoding().toStdString()
               : std::string{};
  }
  // An unprepared instance has not received the parameter values through blocks, so they are
  // pushed first; otherwise the state would hold the instance's own values.
  if (!prepared_sample_rate_)
    hand_values_to_unprepared_instance();
  juce::MemoryBlock state;
  juce_plugin_->getStateInformation(state);
  return state.toBase64Encoding().toStdString();
}

void JucePlugin::hand_values_to_unprepared_instance() const {
  const auto differs = [](const JuceParamBinding &binding) {
    return !instance_holds(binding.juce_param->getValue(), binding.param->baseValue());
  };
  // Nothing to push: the instance is neither prepared nor run.
  if (std::none_of(juce_param_bindings_.begin(), juce_param_bindings_.end(), differs))
    return;
  const auto block_length = static_cast<int>(buffer_size_provider_());
  // Prepared first: JUCE's LV2 instances reapply their state as they prepare.
  prepare_instance(static_cast<double>(sample_rate_provider_()), block_length);
  // Sized to the wider side, so one buffer serves both input and output channels, as in
  // processing.
  juce::AudioBuffer<float> silence{
      std::max(juce_plugin_->getTotalNumInputChannels(), juce_plugin_->getTotalNumOutputChannels()),
      block_length};
  silence.clear();
  juce::MidiBuffer no_events;
  // Set and processed off the message thread, as blocks are: JUCE's VST3 instances keep a value
  // set on another thread for their controller until the message thread passes it on, and one
  // kept from the last block would otherwise replace ours when the state is read.
  std::thread{[&] {
    for (const auto &binding : juce_param_bindings_) {
      if (differs(binding))
        binding.juce_param->setValue(binding.param->baseValue());
    }
    // Run in the same thread as the setValue calls, following the comment above.
    juce_plugin_->processBlock(silence, no_events);
  }}.join();
  // Released again, because the instance was prepared only to take these values;
  // instance_prepared_ stays false throughout.
  juce_plugin_->releaseResources();
}

void JucePlugin::restore_state(std::string_view state) {
  juce::MemoryBlock block;
  // The text is decoded into a local block first, so invalid text throws and leaves the held state
  // unchanged.
  if (!block.fromBase64Encoding(
          juce::String::fromUTF8(state.data(), static_cast<int>(state.size()))))
    throw std::invalid_argument("Plug-in state is not base 64");
  // Only stored: it reaches an instance when the next one is installed, not the current one.
  set_saved_state(std::move(block));
}

void JucePlugin::on_configuration_changed(
    PluginConfiguration *, bool generateNewPluginPortsAndParams) {
  initialize_juce_plugin_async(generateNewPluginPortsAndParams);
}

void JucePlugin::on_ui_visibility_changed() {
  // QML sets uiVisible: nothing may be thrown back at it.
  try {
    show_editor();
  } catch (const std::exception &exception) {
    utils::log_at(LogLevel::Warn, "JUCE: could not show the plugin editor: {}", exception.what());
    close_editor();
    // If this re-enters through uiVisibleChanged, show_editor finds uiVisible false and no editor
    // shown, and returns.
    setUiVisible(false);
  }
}

// Gives nullopt both when no descriptor is configured and when to_juce_description throws, so
// callers treat both cases as nothing configured.
std::optional<juce::PluginDescription> JucePlugin::configured_description() const noexcept {
  if (configuration_ == nullptr || configuration_->descriptor() == nullptr)
    return std::nullopt;
  try {
    return *to_juce_description(*configuration_->descriptor());
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

void JucePlugin::initialize_juce_plugin_async(bool generate_new_plugin_ports_and_params) {
  // The current instance and its bindings go before a creation is considered, so after a
  // configuration change the old plug-in is no longer running.
  destroy_instance();
  clear_bindings();
  // Claimed before the early returns below, so a pending creation does not keep the state from its
  // claim.
  if (const auto configured = configured_description())
    claim_saved_state(*configured);
  if (configuration_ == nullptr || configuration_->descriptor() == nullptr)
    return;
  if (instantiation_in_progress_) {
    // No second creation: the pending one is dropped at its completion if it no longer fits.
    restart_generates_ports_ = restart_generates_ports_ || generate_new_plugin_ports_and_params;
    return;
  }
  instantiation_in_progress_ = true;
  restart_generates_ports_ = generate_new_plugin_ports_and_params;
  try {
    const auto description = to_juce_description(*configuration_->descriptor());
    // Kept so the completion can check that the configuration still names this plug-in, and so
    // apply_saved_state can check which plug-in the state belongs to.
    creating_ = *description;
    const auto sample_rate = static_cast<double>(sample_rate_provider_());
    const auto block_size = static_cast<int>(buffer_size_provider_());
    // A completion after this object is gone only destroys the instance.
    create_plugin_instance_async_func_(
        *description, sample_rate, block_size,
        [self = QPointer<JucePlugin>{this}, generate_new_plugin_ports_and_params](
            std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String &error) {
          if (self)
            self->on_instance_created(
                std::move(instance), error, generate_new_plugin_ports_and_params);
        });
  } catch (...) {
    // Otherwise no later configuration change would start a creation.
    instantiation_in_progress_ = false;
    throw;
  }
}

void JucePlugin::on_instance_created(
    std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String &error,
    bool generate_new_plugin_ports_and_params) {
  // Cleared first, so restart_creation below can start a new creation instead of only merging
  // flags.
  instantiation_in_progress_ = false;
  const auto configured = configured_description();
  // The finished creation is compared with the description now configured; a change to a
  // configuration naming the same plug-in keeps this instance.
  if (!configured || !configured->isDuplicateOf(creating_)) {
    // Made for a configuration that was replaced by one naming another plug-in, or none.
    instance.reset();
    // Starts a creation for the current configuration, with the accumulated
    // restart_generates_ports_, or returns when nothing is configured.
    restart_creation();
    return;
  }
  if (!instance) {
    // A failed creation leaves the saved state and its claim in place, so save_state still returns
    // the state.
    report_failure("Failed to create JUCE plugin instance: ", error.toStdString());
    return;
  }
  destroy_instance();
  juce_plugin_ = std::move(instance);
  try {
    // instantiationFinished(true) is emitted only at the end of install_instance, so an exception
    // reports a failure instead.
    install_instance(generate_new_plugin_ports_and_params);
  } catch (const std::exception &exception) {
    report_failure("Failed to initialize JUCE plugin: ", exception.what());
  }
}

void JucePlugin::restart_creation() {
  // Reached from the completion call, which must not see an exception.
  try {
    initialize_juce_plugin_async(restart_generates_ports_);
  } catch (const std::exception &exception) {
    report_failure("Failed to initialize JUCE plugin: ", exception.what());
  }
}

void JucePlugin::report_failure(
    std::string_view message, const std::string &error, std::source_location where) {
  // Records the failure, logs it at the given source location, and passes the error text to
  // listeners of instantiationFinished.
  instantiation_failed_ = true;
  utils::log_formatted(where, LogLevel::Warn, "{}{}", message, error);
  Q_EMIT instantiationFinished(false, QString::fromStdString(error));
}

void JucePlugin::claim_saved_state(const juce::PluginDescription &configured) {
  // A brief switch to another plug-in keeps the claim: only installing one drops the state.
  if (saved_state_ && !saved_state_plugin_)
    saved_state_plugin_ = configured;
}

bool JucePlugin::saved_state_fits_configuration() const noexcept {
  // An unclaimed state fits any configuration, and so does a claimed one while nothing usable is
  // configured.
  if (!saved_state_plugin_)
    return true;
  const auto configured = configured_description();
  return !configured || same_plugin(*saved_state_plugin_, *configured);
}

void JucePlugin::install_instance(bool generate_new_plugin_ports_and_params) {
  if (generate_new_plugin_ports_and_params)
    create_ports();
  // The state is applied before create_juce_parameters attaches any listener, so the changes it
  // causes are not reported one by one; read_back_values then takes them all at once.
  apply_saved_state();
  create_juce_parameters();
  read_back_values(generate_new_plugin_ports_and_params);
  // Does nothing until the engine has prepared; plugin_prepare_impl prepares the instance later in
  // that case.
  prepare_instance_for_processing();
  plugin_loaded_ = true;
  instantiation_failed_ = false;
  utils::log_at(LogLevel::Info, "Successfully loaded JUCE plugin: {}", descriptor_name());
  Q_EMIT instantiationFinished(true, QString{});
}

void JucePlugin::create_ports() {
  for (const bool is_input : {true, false}) {
    const int bus_count = juce_plugin_->getBusCount(is_input);
    for (int bus_index = 0; bus_index < bus_count; ++bus_index) {
      const auto *bus = juce_plugin_->getBus(is_input, bus_index);
      const auto layout = bus->getCurrentLayout();
      // A bus whose current layout is empty gets no port; input buses are visited first, then
      // output buses.
      if (layout.size() == 0)
        continue;
      // Only an exact stereo set is Stereo; any other layout is labelled Mono but keeps its real
      // channel count, narrowed to 8 bits. Bus 0 of each direction is Main and every later bus is
      // a Sidechain, even when bus 0 was skipped.
      auto port = port_registry_.create_object<dsp::AudioPort>(
          to_utf8(bus->getName()), is_input ? dsp::PortFlow::Input : dsp::PortFlow::Output,
          layout == juce::AudioChannelSet::stereo() ? dsp::AudioPort::BusLayout::Stereo
                                                    : dsp::AudioPort::BusLayout::Mono,
          static_cast<std::uint8_t>(layout.size()),
          bus_index == 0 ? dsp::AudioPort::Purpose::Main : dsp::AudioPort::Purpose::Sidechain);
      (is_input ? input_ports_ : output_ports_).push_back(std::move(port));
    }
  }
  // MIDI ports are appended after the audio ports of their direction.
  if (juce_plugin_->acceptsMidi())
    input_ports_.push_back(port_registry_.create_object<dsp::MidiPort>(
        utils::Utf8String{"midi_in"}, dsp::PortFlow::Input));
  if (juce_plugin_->producesMidi())
    output_ports_.push_back(port_registry_.create_object<dsp::MidiPort>(
        utils::Utf8String{"midi_out"}, dsp::PortFlow::Output));
}

void JucePlugin::apply_saved_state() {
  // A state claimed by a different plug-in than the one just created is dropped here, not applied.
  if (saved_state_ && saved_state_plugin_ && !same_plugin(*saved_state_plugin_, creating_)) {
    utils::log_at(
        LogLevel::Debug,
        "JUCE: dropped the saved state of {}: an instance of another plugin was installed",
        saved_state_plugin_->name.toStdString());
    saved_state_.reset();
    saved_state_plugin_.reset();
  }
  if (!saved_state_) {
    utils::log_at(LogLevel::Debug, "JUCE: no saved state to apply");
    return;
  }
  utils::log_at(LogLevel::Debug, "JUCE: applying saved state ({} bytes)", saved_state_->getSize());
  juce_plugin_->setStateInformation(
      saved_state_->getData(), static_cast<int>(saved_state_->getSize()));
  // Cleared once applied, so a later install does not apply it again and save_state reads from the
  // instance instead.
  saved_state_.reset();
  saved_state_plugin_.reset();
}

void JucePlugin::create_juce_parameters() {
  if (!juce_plugin_)
    return;
  clear_bindings();
  const auto &juce_params = juce_plugin_->getParameters();
  juce_param_bindings_.reserve(static_cast<std::size_t>(juce_params.size()));
  for (auto *juce_param : juce_params) {
    const int juce_index = juce_param->getParameterIndex();
    // The hosted parameter's ID is the key that matches it to an existing ProcessorParameter, so a
    // parameter kept from an earlier instance is reused rather than duplicated.
    const auto unique_id = to_utf8(juce_plugin_->getHostedParameter(juce_index)->getParameterID());
    std::optional<std::size_t> param_index;
    for (std::size_t i = 0; i < params_.size(); ++i) {
      if (params_[i].get_object_as<dsp::ProcessorParameter>()->unique_id() == unique_id) {
        param_index = i;
        break;
      }
    }
    if (!param_index) {
      // A new parameter takes its range from range_of and a name of at most 100 characters from
      // JUCE's getName.
      auto reference = param_registry_.create_object<dsp::ProcessorParameter>(
          port_registry_, unique_id, range_of(*juce_param), to_utf8(juce_param->getName(100)));
      reference.get_object_as<dsp::ProcessorParameter>()->set_automatable(
          juce_param->isAutomatable());
      params_.push_back(std::move(reference));
      param_index = params_.size() - 1;
    }
    const std::size_t position = juce_param_bindings_.size();
    juce_param_bindings_.push_back(JuceParamBinding{
        .juce_param = juce_param,
        .param = params_[*param_index].get_object_as<dsp::ProcessorParameter>(),
        .juce_index = juce_index,
        .param_index = *param_index,
        .listener = std::make_unique<JuceParamListener>(*this)});
    // Both maps give the binding's position, so either a JUCE index or a parameter index finds it;
    // a repeated key keeps the last binding.
    juce_index_to_binding_[juce_index] = position;
    param_index_to_binding_[*param_index] = position;
  }
  // Only now: a listener called on another thread reads the bindings and both maps.
  for (auto &binding : juce_param_bindings_)
    binding.juce_param->addListener(binding.listener.get());
}

void JucePlugin::read_back_values(bool generate_new_plugin_ports_and_params) {
  // With freshly generated parameters there are no earlier values to keep: each base value is
  // taken from the instance, clamped to 0..1.
  if (generate_new_plugin_ports_and_params) {
    for (const auto &binding : juce_param_bindings_)
      binding.param->setBaseValue(std::clamp(binding.juce_param->getValue(), 0.0f, 1.0f));
    return;
  }
  int count = 0;
  for (const auto &binding : juce_param_bindings_) {
    const float old_value = binding.param->baseValue();
    const float new_value = binding.juce_param->getValue();
    // Otherwise only differences of at least 0.001 are taken: 0.5 against 0.5004 is left alone,
    // while 0.5 against 0.502 is updated.
    if (std::abs(old_value - new_value) < state_load_threshold)
      continue;
    binding.param->setBaseValue(new_value);
    ++count;
    utils::log_at(
        LogLevel::Trace, "JUCE: state-load updated param '{}' old={:.4f} new={:.4f}",
        binding.param->label_text().view(), old_value, new_value);
  }
  utils::log_at(LogLevel::Debug, "JUCE: state-load read back {} params", count);
}

void JucePlugin::on_juce_value_changed(int juce_index, float value) noexcept {
  // Notifications raised while prepare_instance runs are ignored.
  if (instance_preparing_.load(std::memory_order_relaxed))
    return;
  const auto found = juce_index_to_binding_.find(juce_index);
  if (found == juce_index_to_binding_.end())
    return;
  const auto &binding = juce_param_bindings_[found->second];
  if (binding.param == nullptr)
    return;
  // Off the message thread the value is only stored, marked true, for later; holding the slots
  // gate keeps preparation and release from resizing the slots meanwhile.
  if (!on_message_thread()) {
    // Without a slot (processing not prepared) the value is dropped.
    const UsageGate::Entry entry{slots_gate_};
    if (entry)
      store_pending_parameter_value(binding.param_index, value, true);
    return;
  }
  try {
    // On the message thread, when store_pending_parameter_value returns true the pending values
    // are flushed at once; otherwise the base value is set directly, capped at 1.
    if (store_pending_parameter_value(binding.param_index, value, false))
      flush_pending_parameter_values();
    else
      binding.param->setBaseValue(std::min(value, 1.0f));
  } catch (const std::exception &exception) {
    utils::log_at(
        LogLevel::Error, "Failed to apply pending parameter values: {}", exception.what());
  }
}

void JucePlugin::show_editor() {
  // With uiVisible false, an open editor is hidden and closed; with nothing open the call does
  // nothing.
  if (!uiVisible()) {
    if (editor_visible_ && editor_) {
      editor_->setVisible(false);
      close_editor();
    }
    return;
  }
  // Already shown, or no instance yet: nothing to do.
  if (editor_visible_ || !juce_plugin_)
    return;
  utils::log_at(LogLevel::Debug, "creating editor for {}", descriptor_name());
  // createEditorIfNeeded returns the instance's open editor, which must not be owned twice.
  close_editor();
  if (juce_plugin_->hasEditor())
    editor_.reset(juce_plugin_->createEditorIfNeeded());
  else
    editor_ = std::make_unique<juce::GenericAudioProcessorEditor>(*juce_plugin_);
  if (!editor_)
    throw std::runtime_error("the plugin reports an editor but made none");
  editor_->setVisible(true);
  // The window is requested only after the editor exists, and set_editor hands the editor to it.
  editor_window_ = top_level_window_provider_(*this);
  if (!editor_window_)
    throw std::runtime_error("the window provider gave no window");
  editor_window_->set_editor(*editor_);
  // Set last, so a throw above leaves editor_visible_ false and the handler's close_editor
  // releases whatever was made.
  editor_visible_ = true;
}

void JucePlugin::close_editor() {
  // The window goes before the editor, because an EditorWindow requires its editor to outlive it.
  editor_window_.reset();
  editor_.reset();
  editor_visible_ = false;
}

void JucePlugin::destroy_instance() {
  if (!juce_plugin_)
    return;
  // The editor is closed and uiVisible turned off before the instance it was made from is
  // destroyed.
  close_editor();
  setUiVisible(false);
  // Detached first, so no listener callback reaches the bindings during teardown.
  detach_listeners();
  {
    // The audio thread's pointer is cleared under the closed processing gate, before the
    // instance's resources are released.
    const UsageGate::Closed closed{processing_gate_};
    processing_instance_ = nullptr;
  }
  release_instance();
  juce_plugin_.reset();
}

void JucePlugin::detach_listeners() noexcept {
  // JUCE removes a listener under the lock its callbacks run in, so none is still running after.
  for (auto &binding : juce_param_bindings_)
    binding.juce_param->removeListener(binding.listener.get());
}

void JucePlugin::clear_bindings() noexcept {
  juce_param_bindings_.clear();
  juce_index_to_binding_.clear();
  param_index_to_binding_.clear();
}

void JucePlugin::prepare_for_processing_impl(
    const dsp::graph::IGraphNode *node, std::uint32_t sample_rate, std::uint32_t max_block_length) {
  // Listeners on other threads store into the slots that the base resizes here.
  const UsageGate::Closed closed{slots_gate_};
  Plugin::prepare_for_processing_impl(node, sample_rate, max_block_length);
}

void JucePlugin::release_resources_impl() {
  // Closed for the same reason as in preparation, since the base release also touches the slots.
  const UsageGate::Closed closed{slots_gate_};
  Plugin::release_resources_impl();
}

void JucePlugin::plugin_prepare_impl(std::uint32_t sample_rate, std::uint32_t max_block_length) {
  // Remembered so an instance created later can be prepared with the engine's settings.
  prepared_sample_rate_ = sample_rate;
  prepared_max_block_length_ = max_block_length;
  prepare_instance_for_processing();
}

void JucePlugin::plugin_release_impl() {
  {
    const UsageGate::Closed closed{processing_gate_};
    // Processing stops using the instance before it is released.
    processing_instance_ = nullptr;
  }
  // With no rate, save_state goes through hand_values_to_unprepared_instance again.
  prepared_sample_rate_.reset();
  release_instance();
}

void JucePlugin::release_instance() {
  // Releases only what was prepared for processing; a repeated call does nothing.
  if (!juce_plugin_ || !instance_prepared_)
    return;
  instance_prepared_ = false;
  juce_plugin_->releaseResources();
}

void JucePlugin::prepare_instance_for_processing() {
  if (!juce_plugin_ || !prepared_sample_rate_)
    return;
  // Held closed while the instance is prepared and the work buffers are resized, since
  // plugin_process_impl reads all of them.
  const UsageGate::Closed closed{processing_gate_};
  const auto block_length = static_cast<int>(prepared_max_block_length_);
  prepare_instance(static_cast<double>(*prepared_sample_rate_), block_length);
  instance_prepared_ = true;
  const int channels =
      std::max(juce_plugin_->getTotalNumInputChannels(), juce_plugin_->getTotalNumOutputChannels());
  buffer_.setSize(channels, block_length);
  // Reserved for dsp::max_midi_events events of 16 bytes each.
  midi_buffer_.ensureSize(midi_buffer_bytes);
  // Set last, so processing sees only a fully prepared instance.
  processing_instance_ = juce_plugin_.get();
}

void JucePlugin::prepare_instance(double sample_rate, int block_length) const {
  // Makes on_juce_value_changed ignore notifications raised while the instance prepares.
  instance_preparing_.store(true, std::memory_order_relaxed);
  juce_plugin_->setRateAndBufferSizeDetails(sample_rate, block_length);
  juce_plugin_->prepareToPlay(sample_rate, block_length);
  instance_preparing_.store(false, std::memory_order_relaxed);
}

void JucePlugin::plugin_process_impl(dsp::graph::EngineProcessTimeInfo time_info) noexcept {
  const UsageGate::Entry entry{processing_gate_};
  // When the gate cannot be entered or no instance is prepared, the outputs are silenced instead.
  if (!entry || processing_instance_ == nullptr) {
    silence_outputs(time_info);
    return;
  }
  // The ports' buffers are read and written from local_offset; the work buffer always starts at 0.
  const auto offset = static_cast<int>(time_info.local_offset);
  const auto frames = static_cast<int>(time_info.frame_count);
  const int channels = buffer_.getNumChannels();

  int channel = 0;
  // Input channels are packed in port order into the work buffer until it is full, and any work
  // channels left over are cleared. Example: two stereo inputs into a 3-channel buffer fill
  // channels 0 and 1 from the first port and channel 2 from the second port's first channel.
  for (const auto *port : audio_in_ports_) {
    const auto *source = port->buffer();
    if (source == nullptr)
      continue;
    for (int c = 0; c < source->getNumChannels() && channel < channels; ++c, ++channel)
      buffer_.copyFrom(channel, 0, *source, c, offset, frames);
  }
  for (; channel < channels; ++channel)
    buffer_.clear(channel, 0, frames);

  midi_buffer_.clear();
  if (midi_in_port_ != nullptr) {
    for (const auto &event : midi_in_port_->midi_events().current_events) {
      // Only events inside this sub-block pass, shifted to its start: with an offset of 64 and 128
      // frames, an event at 100 goes in at 36 and one at 192 is skipped.
      if (event.time < time_info.local_offset ||
          event.time - time_info.local_offset >= time_info.frame_count)
        continue;
      // The message length is taken from its status byte.
      const int size = juce::MidiMessage::getMessageLengthFromFirstByte(event.raw_message[0]);
      midi_buffer_.addEvent(event.raw_message.data(), size, static_cast<int>(event.time) - offset);
    }
  }

  // setValue, not the notifying call: our listener would make the modulated value a base value.
  // After a preparation every parameter is a change.
  for (const auto &change : processing_caches_->changed_parameters) {
    // Only changed parameters that are bound to a JUCE parameter are pushed to the instance.
    const auto found = param_index_to_binding_.find(change.index);
    if (found == param_index_to_binding_.end())
      continue;
    auto &juce_param = *juce_param_bindings_[found->second].juce_param;
    if (!instance_holds(juce_param.getValue(), change.current_value))
      juce_param.setValue(change.current_value);
  }

  // A view over the work buffer's channels, limited to this block's frames.
  juce::AudioBuffer<float> block{buffer_.getArrayOfWritePointers(), channels, frames};
  processing_instance_->processBlock(block, midi_buffer_);

  // Outputs are filled the same way: work channels in order across the output ports, written at
  // the sub-block offset.
  channel = 0;
  for (auto *port : audio_out_ports_) {
    auto *target = port->buffer();
    if (target == nullptr)
      continue;
    for (int c = 0; c < target->getNumChannels() && channel < channels; ++c, ++channel)
      target->copyFrom(c, offset, buffer_, channel, 0, frames);
  }

  if (midi_out_port_ != nullptr) {
    // This sub-block's range of the output port is cleared before the instance's events are sent.
    midi_out_port_->clear_buffer(time_info.local_offset, time_info.frame_count);
    for (const auto metadata : midi_buffer_) {
      std::array<std::uint8_t, 3> message{};
      // Each message is copied into three bytes, zero-filled when shorter; a negative sample
      // position is sent as 0.
      std::copy_n(metadata.data, std::min<int>(metadata.numBytes, 3), message.begin());
      dsp::send_midi_message(
          *midi_out_port_, message,
          static_cast<std::uint32_t>(std::max(metadata.samplePosition, 0)), time_info);
    }
  }
}

} // namespace movena::plugins
