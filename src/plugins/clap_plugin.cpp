/*
 * Hosts one CLAP plug-in as a processor. Loading opens the shared module, takes the factory
 * descriptor whose id hash matches the configured unique id, creates and inits the plug-in, then
 * plans ports, builds parameters, restores the saved state and reads values back. Preparation
 * activates the plug-in and snapshots the parameter records into process_params. Each audio block
 * starts processing if due, sends changed host values and MIDI as events, runs process, and routes
 * the plug-in's MIDI and parameter changes back. host_state_ carries activation between the main
 * and audio threads, and release stops, deactivates and stores the plug-in's values for the next
 * preparation.
 */
#include "plugins/clap_plugin.h"

#include "dsp/midi_output.h"
#include "plugins/clap_audio_buffers.h"
#include "plugins/clap_editor.h"
#include "plugins/clap_event_list.h"
#include "plugins/clap_module.h"
#include "plugins/clap_param_infos.h"
#include "plugins/clap_param_read_back.h"
#include "plugins/clap_param_value_event.h"
#include "plugins/clap_plugin_id_hash.h"
#include "plugins/clap_plugin_proxy.h"
#include "plugins/clap_port_plan.h"
#include "plugins/clap_saved_state.h"
#include "plugins/clap_thread_flags.h"
#include "utils/log_at.h"
#include "utils/qstring_formatter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace movena::plugins {

namespace {

// Values of host_state.
constexpr std::uint32_t state_inactive = 0;
constexpr std::uint32_t state_activated = 2;
constexpr std::uint32_t state_processing = 3;
constexpr std::uint32_t state_deactivating = 5;

// Room for the events the host sends in one block beyond one per parameter: a full MIDI input.
constexpr std::size_t spare_block_events = dsp::max_midi_events;
// Room for what a plug-in sends back in one call.
constexpr std::size_t output_events = 1024;
// Bytes per event in the lists: a parameter change is the largest event the host sends.
constexpr std::size_t bytes_per_event = 64;

using utils::log_at;

// The first function of the plug-in that the host calls but the plug-in leaves null.
const char *missing_plugin_function(const clap_plugin &plugin) {
  // The order here sets which name is reported when several functions are null.
  const std::pair<const char *, bool> functions[] = {
      {"destroy", plugin.destroy != nullptr},
      {"activate", plugin.activate != nullptr},
      {"deactivate", plugin.deactivate != nullptr},
      {"start_processing", plugin.start_processing != nullptr},
      {"stop_processing", plugin.stop_processing != nullptr},
      {"process", plugin.process != nullptr},
      {"on_main_thread", plugin.on_main_thread != nullptr},
  };
  for (const auto &[name, present] : functions) {
    if (!present) {
      return name;
    }
  }
  return nullptr;
}

// A parameter's unique id is the decimal text of its CLAP id, so id 42 gives "42"; rebuild_params
// finds earlier parameters by this text.
dsp::ProcessorParameter::UniqueId param_unique_id(clap_id id) {
  return dsp::ProcessorParameter::UniqueId{std::to_string(id)};
}

// The plug-in's min, max and default go into a linear range. Values are normalised through it, so
// with min -12 and max 12 a real 0 is normalised to 0.5.
dsp::ParameterRange param_range(const clap_param_info &info) {
  return {
      dsp::ParameterRange::Type::Linear, static_cast<float>(info.min_value),
      static_cast<float>(info.max_value), 0.0f, static_cast<float>(info.default_value)};
}

// A parameter made for one description serves another only when name, range and flags agree.
bool describe_same_parameter(const clap_param_info &made_from, const clap_param_info &info) {
  // Cookie, id and module are not compared, so a parameter is kept across a changed cookie; its
  // record takes the new description anyway.
  return made_from.flags == info.flags && made_from.min_value == info.min_value &&
         made_from.max_value == info.max_value && made_from.default_value == info.default_value &&
         std::strncmp(made_from.name, info.name, sizeof info.name) == 0;
}

// MIDI goes to the plug-in's first note port, three bytes per message.
clap_event_midi midi_event(const dsp::MidiEvent &event, std::uint32_t time) {
  return {
      .header =
          {.size = sizeof(clap_event_midi),
           .time = time,
           .space_id = CLAP_CORE_EVENT_SPACE_ID,
           .type = CLAP_EVENT_MIDI,
           .flags = 0},
      .port_index = 0,
      .data = {event.raw_message[0], event.raw_message[1], event.raw_message[2]},
  };
}

// A MIDI message among the events, or null.
const clap_event_midi *as_midi(const clap_event_header *header) {
  // The size check keeps the cast from reading past a shorter event of the same type.
  return header != nullptr && header->space_id == CLAP_CORE_EVENT_SPACE_ID &&
                 header->type == CLAP_EVENT_MIDI && header->size >= sizeof(clap_event_midi)
             ? reinterpret_cast<const clap_event_midi *>(header)
             : nullptr;
}

// A parameter value change among the events, or null.
const clap_event_param_value *as_param_value(const clap_event_header *header) {
  return header != nullptr && header->space_id == CLAP_CORE_EVENT_SPACE_ID &&
                 header->type == CLAP_EVENT_PARAM_VALUE &&
                 header->size >= sizeof(clap_event_param_value)
             ? reinterpret_cast<const clap_event_param_value *>(header)
             : nullptr;
}

} // namespace

// Neither value of a parameter seen yet: normalised values are never negative.
constexpr float unseen_value = -1.0f;

/// A parameter as processing sees it: where its changes go, the host's value it last looked at,
/// and what the plug-in holds as far as the host knows.
struct ClapProcessParam {
  clap_id id;
  // The plug-in's cookie from its description, passed back in each value event.
  void *cookie;
  // Values sent are rounded to whole numbers in real units.
  bool stepped;
  /// The plug-in's meters: never sent, only read.
  bool read_only;
  dsp::ProcessorParameter *parameter;
  // Index of the parameter in params_ and of its pending-value slot; process_params is sorted by
  // it.
  std::size_t slot;
  /// A value is sent only when the host's moves away from this one.
  float host_seen;
  // Normalised. Set when the host sends a value or the plug-in reports one, and unseen_value when
  // neither is known.
  float plugin_value;
  /// The plug-in's own change is the last word on its value.
  bool reported;
};

// State of one hosted plug-in kept out of ClapPlugin's header: the module hold, the proxy, the
// parameter records, and the buffers and event lists that processing uses.
struct ClapPluginHostImpl {
  explicit ClapPluginHostImpl(ClapPlugin::EditorWindowFactory factory)
      : editor_window_factory_{std::move(factory)} {}

  ClapModuleHandle module;
  const clap_plugin_entry *entry = nullptr;
  const clap_plugin_factory *factory = nullptr;
  std::unique_ptr<ClapPluginProxy> proxy;
  // Main-thread flush and read-back lists, each with room for output_events events of
  // bytes_per_event bytes, which is 1024 × 64 = 65536 bytes.
  ClapEventList host_events_in_{output_events, output_events *bytes_per_event};
  ClapEventList host_events_out_{output_events, output_events *bytes_per_event};
  std::unordered_map<clap_id, ClapParamRecord> param_records_;
  // The description each hosted parameter in params_ was made from; kept across unloads.
  std::unordered_map<clap_id, clap_param_info> params_made_from;
  // Written by the main thread on activation and deactivation and by the audio thread when
  // processing starts. The audio thread reads it every block to decide whether to process.
  std::atomic<std::uint32_t> host_state_{state_inactive};
  // Set while the main thread calls stop_processing, so is_audio_thread answers true during that
  // call.
  std::atomic<bool> audio_thread_override_{false};
  ClapPlugin::EditorWindowFactory editor_window_factory_;
  ClapEditor editor;
  ClapPortPlan port_plan;
  // The ports the last generating load made.
  std::vector<dsp::PortRegistry::UuidType> generated_ports;
  // The last load succeeded: only then is the plug-in set up, activated or called back.
  bool loaded = false;
  // The plug-in described its parameters anew while processing was prepared.
  bool params_info_rescan_due = false;
  // A configuration given while processing was prepared, with its port generation flag.
  std::optional<bool> deferred_load;

  // Made at preparation, used by processing.
  std::unique_ptr<ClapAudioBuffers> buffers;
  // Made at each preparation, with one slot per processed parameter plus a full MIDI input.
  std::unique_ptr<ClapEventList> block_events_in;
  ClapEventList block_events_out{output_events, output_events *bytes_per_event};
  std::vector<ClapProcessParam> process_params;
  std::int64_t steady_time = 0;
  // Set by the audio thread at the first failed block of an activation.
  std::atomic<bool> process_failed{false};
  // Set by the audio thread at the first refused start of processing of an activation.
  std::atomic<bool> start_failed{false};

  bool has_plugin() const noexcept { return proxy != nullptr && proxy->plugin() != nullptr; }
  // has_plugin alone still holds for a plug-in that failed init or set-up. Callbacks, preparation
  // and the editor test usable so that they skip such a plug-in.
  bool usable() const noexcept { return loaded && has_plugin(); }
};

ClapPlugin::ClapPlugin(
    dsp::PortRegistry &port_registry, dsp::ParameterRegistry &param_registry,
    utils::Utf8String name, EditorWindowFactory editor_window_factory)
    : Plugin(port_registry, param_registry, std::move(name)),
      impl_{std::make_unique<ClapPluginHostImpl>(std::move(editor_window_factory))} {
  // A configuration change loads the new plug-in, or defers the load while prepared; a visibility
  // change shows or hides the editor.
  connect(this, &Plugin::configurationChanged, this, &ClapPlugin::on_configuration_changed);
  connect(this, &Plugin::uiVisibleChanged, this, &ClapPlugin::on_ui_visibility_changed);
}

ClapPlugin::~ClapPlugin() {
  // Deactivates and destroys the plug-in and lets go of the module while the host object is still
  // whole.
  unload_module();
}

bool ClapPlugin::plugin_loaded() const noexcept {
  // Stays true while the module is held, even when creating or setting up the plug-in failed;
  // usable() is the stricter test.
  return static_cast<bool>(impl_->module);
}

ClapPluginProxy *ClapPlugin::proxy() const noexcept {
  return impl_->proxy.get();
}

std::string ClapPlugin::save_state() const {
  // While a new configuration waits, its state is the one waiting for its load.
  if (!impl_->deferred_load && impl_->usable() && impl_->proxy->extensions().state != nullptr) {
    // A failed save gives an empty string rather than the older bytes.
    return save_plugin_state(*impl_->proxy).value_or(std::string{});
  }
  // Otherwise the bytes last restored are given back as base64 text.
  return saved_state_ ? saved_state_->toBase64().toStdString() : std::string{};
}

// Only stores the bytes: apply_saved_state hands them to the plug-in at its next set-up. An empty
// or undecodable text clears them, so nothing is restored.
void ClapPlugin::restore_state(std::string_view state) {
  auto bytes = decode_state_text(state);
  if (bytes.isEmpty()) {
    saved_state_.reset();
  } else {
    saved_state_ = std::move(bytes);
  }
}

bool ClapPlugin::is_audio_thread() const {
  return impl_->audio_thread_override_.load() || ClapHostBase::is_audio_thread();
}

void ClapPlugin::on_configuration_changed(PluginConfiguration *, bool generate) {
  log_at(utils::LogLevel::Debug, "configuration changed");
  if (processing_caches() != nullptr) {
    // The loaded plug-in goes on processing until the next preparation loads the new one.
    impl_->deferred_load = generate;
    log_at(utils::LogLevel::Info, "CLAP: the new configuration loads at the next preparation");
    // Pending is emitted once however many configurations arrive while prepared; the last generate
    // flag is the one used.
    if (instantiation_status_ != InstantiationStatus::Pending) {
      instantiation_status_ = InstantiationStatus::Pending;
      Q_EMIT instantiationStatusChanged(instantiation_status_);
    }
    return;
  }
  load_configured_plugin(generate);
}

void ClapPlugin::load_configured_plugin(bool generate) {
  const auto *descriptor = configuration_ != nullptr ? configuration_->descriptor() : nullptr;
  bool loaded = false;
  if (descriptor == nullptr) {
    log_at(utils::LogLevel::Warn, "CLAP: the configuration names no plugin");
  } else {
    // A CLAP configuration names its plug-in by file path, so the variant's path alternative is
    // taken.
    loaded = load_plugin(
        std::get<std::filesystem::path>(descriptor->path_or_id_), descriptor->unique_id_, generate);
  }
  // instantiationFinished is emitted for every attempt, failed or not, with an empty message.
  instantiation_failed_ = !loaded;
  Q_EMIT instantiationFinished(loaded, QString{});
}

bool ClapPlugin::load_plugin(
    const std::filesystem::path &path, std::int64_t unique_id, bool generate) {
  const bool loaded = load_module(path, unique_id, generate);
  // The editor asked for follows the plug-in: the new one's is shown, or none is.
  if (uiVisible()) {
    on_ui_visibility_changed();
  }
  return loaded;
}

bool ClapPlugin::load_module(
    const std::filesystem::path &path, std::int64_t unique_id, bool generate) {
  auto &impl = *impl_;
  // Loading would replace the plug-in the prepared processor is using, so it is refused;
  // on_configuration_changed defers instead.
  if (processing_caches() != nullptr) {
    log_at(
        utils::LogLevel::Warn, "CLAP: cannot load '{}' while processing is prepared",
        path.string());
    return false;
  }
  // A direct load supersedes a configuration waiting for the next preparation.
  impl.deferred_load.reset();
  // The old plug-in is destroyed and its hold released before the file is opened. When the same
  // file is reopened, its entry is initialised again only if no other user still holds it.
  if (impl.module) {
    unload_module();
  }
  ClapModuleError error;
  impl.module = ClapModuleHandle::open(path, error);
  if (!impl.module) {
    switch (error.kind) {
    case ClapModuleError::Kind::LoadFailed:
      log_at(utils::LogLevel::Warn, "Failed to load plugin '{}': {}", path.string(), error.reason);
      break;
    case ClapModuleError::Kind::NoEntry:
      log_at(
          utils::LogLevel::Warn, "Unable to resolve entry point 'clap_entry' in '{}'",
          path.string());
      break;
    case ClapModuleError::Kind::InitFailed:
      log_at(utils::LogLevel::Warn, "clap_entry->init() failed for '{}'", path.string());
      break;
    }
    return false;
  }
  // Every failure from here on returns with the module still held and loaded false; the next load
  // or the destructor's unload_module lets it go.
  impl.entry = impl.module.entry();
  impl.factory = impl.entry->get_factory != nullptr
                     ? static_cast<const clap_plugin_factory *>(
                           impl.entry->get_factory(CLAP_PLUGIN_FACTORY_ID))
                     : nullptr;
  if (impl.factory == nullptr) {
    log_at(utils::LogLevel::Warn, "CLAP: '{}' has no plugin factory", path.string());
    return false;
  }
  if (impl.factory->get_plugin_count == nullptr || impl.factory->get_plugin_descriptor == nullptr ||
      impl.factory->create_plugin == nullptr) {
    log_at(utils::LogLevel::Warn, "CLAP: the plugin factory of '{}' is incomplete", path.string());
    return false;
  }

  const clap_plugin_descriptor *descriptor = nullptr;
  const std::uint32_t count = impl.factory->get_plugin_count(impl.factory);
  // The loop stops at the first descriptor whose id hashes to unique_id, so a later descriptor
  // with the same hash is never considered.
  for (std::uint32_t index = 0; index < count && descriptor == nullptr; ++index) {
    const auto *candidate = impl.factory->get_plugin_descriptor(impl.factory, index);
    if (candidate != nullptr && candidate->id != nullptr &&
        static_cast<std::int64_t>(clap_plugin_id_hash(candidate->id)) == unique_id) {
      descriptor = candidate;
    }
  }
  if (descriptor == nullptr) {
    log_at(utils::LogLevel::Warn, "no plugin descriptor");
    return false;
  }
  if (!clap_version_is_compatible(descriptor->clap_version)) {
    const auto &version = descriptor->clap_version;
    log_at(
        utils::LogLevel::Warn, "Incompatible clap version: Plugin is: {}.{}.{} Host is: {}.{}.{}",
        version.major, version.minor, version.revision, 1, 2, 7);
    return false;
  }
  log_at(utils::LogLevel::Info, "Loading plugin with id: {}", descriptor->id);

  const auto *plugin =
      impl.factory->create_plugin(impl.factory, clap_host_struct(), descriptor->id);
  if (plugin == nullptr) {
    log_at(utils::LogLevel::Warn, "could not create the plugin with id: {}", descriptor->id);
    return false;
  }
  // Services are started before the plug-in's init; unload_module stops them, also after a failed
  // init.
  start_main_thread_services();
  // The proxy is made before init, so has_plugin holds and unload_module destroys the plug-in even
  // when init or a later step fails.
  impl.proxy = std::make_unique<ClapPluginProxy>(*this, *plugin);
  if (plugin->init == nullptr || !plugin->init(plugin)) {
    log_at(utils::LogLevel::Warn, "could not init the plugin with id: {}", descriptor->id);
    return false;
  }
  if (const char *missing = missing_plugin_function(*plugin)) {
    log_at(
        utils::LogLevel::Warn, "could not load the plugin with id: {}: clap_plugin.{} is missing",
        descriptor->id, missing);
    return false;
  }
  // Extensions are queried only after a successful init; port planning, parameters and state all
  // depend on them.
  impl.proxy->query_extensions();
  if (!set_up_created_plugin(generate)) {
    return false;
  }
  // loaded is set last, so any earlier failure leaves callbacks, preparation and the editor
  // ignoring the plug-in.
  impl.loaded = true;
  Q_EMIT pluginLoadedChanged(true);
  return true;
}

bool ClapPlugin::set_up_created_plugin(bool generate) {
  auto &impl = *impl_;
  auto plan = plan_clap_ports(*impl.proxy);
  if (!plan) {
    return false;
  }
  impl.port_plan = std::move(*plan);
  // Without generate, the ports made earlier are kept and only the plan that preparation sizes
  // buffers from is replaced.
  if (generate) {
    // Only ports recorded by an earlier generating load are dropped; any other entries in
    // input_ports_ and output_ports_ stay.
    release_generated_ports();
    create_midi_ports();
    for (std::size_t index = 0; index < impl.port_plan.audio_inputs.size(); ++index) {
      create_audio_ports(true, index);
    }
    for (std::size_t index = 0; index < impl.port_plan.audio_outputs.size(); ++index) {
      create_audio_ports(false, index);
    }
  }
  // Parameters must exist before the saved state is applied, and the read-back after it moves them
  // to the values that state restored.
  rescan_params(CLAP_PARAM_RESCAN_ALL);
  apply_saved_state(*impl.proxy, saved_state_);
  read_back_param_values(
      *impl.proxy, impl.host_events_in_, impl.host_events_out_, impl.param_records_);
  return true;
}

void ClapPlugin::create_midi_ports() {
  const auto &plan = impl_->port_plan;
  // Numbered from 1, so two note inputs give "MIDI Input 1" and "MIDI Input 2".
  for (std::uint32_t i = 1; i <= plan.note_inputs; ++i) {
    input_ports_.push_back(port_registry_.create_object<dsp::MidiPort>(
        utils::Utf8String{fmt::format("MIDI Input {}", i)}, dsp::PortFlow::Input));
    impl_->generated_ports.push_back(input_ports_.back().id());
  }
  for (std::uint32_t i = 1; i <= plan.note_outputs; ++i) {
    output_ports_.push_back(port_registry_.create_object<dsp::MidiPort>(
        utils::Utf8String{fmt::format("MIDI Output {}", i)}, dsp::PortFlow::Output));
    impl_->generated_ports.push_back(output_ports_.back().id());
  }
}

void ClapPlugin::release_generated_ports() {
  auto &generated = impl_->generated_ports;
  const auto was_generated = [&](const dsp::PortRegistry::ReferenceType &reference) {
    return std::find(generated.begin(), generated.end(), reference.id()) != generated.end();
  };
  std::erase_if(input_ports_, was_generated);
  std::erase_if(output_ports_, was_generated);
  generated.clear();
}

void ClapPlugin::create_audio_ports(bool is_input, std::size_t index) {
  const auto &info =
      (is_input ? impl_->port_plan.audio_inputs : impl_->port_plan.audio_outputs)[index];
  // A stereo port needs two channels; a plug-in that declares fewer gets a mono port.
  const bool stereo = info.port_type != nullptr &&
                      std::strcmp(info.port_type, CLAP_PORT_STEREO) == 0 && info.channel_count >= 2;
  auto reference = port_registry_.create_object<dsp::AudioPort>(
      utils::Utf8String{std::string_view{info.name, strnlen(info.name, sizeof info.name)}},
      is_input ? dsp::PortFlow::Input : dsp::PortFlow::Output,
      stereo ? dsp::AudioPort::BusLayout::Stereo : dsp::AudioPort::BusLayout::Mono,
      static_cast<std::uint8_t>(info.channel_count),
      index == 0 ? dsp::AudioPort::Purpose::Main : dsp::AudioPort::Purpose::Sidechain);
  impl_->generated_ports.push_back(reference.id());
  (is_input ? input_ports_ : output_ports_).push_back(std::move(reference));
}

void ClapPlugin::rescan_params(clap_param_rescan_flags flags) {
  auto &impl = *impl_;
  if (!impl.has_plugin()) {
    return;
  }
  // Flags are tested from widest to narrowest and only the first match acts: ALL rebuilds, INFO
  // rebuilds and reads back, VALUES only reads back.
  if ((flags & CLAP_PARAM_RESCAN_ALL) != 0) {
    // A full rescan while prepared is dropped with a warning, not deferred as an INFO rescan is.
    if (processing_caches() != nullptr) {
      log_at(
          utils::LogLevel::Warn, "CLAP: parameters are not rescanned while processing is prepared");
      return;
    }
    rebuild_params();
    return;
  }
  if ((flags & CLAP_PARAM_RESCAN_INFO) != 0) {
    // New descriptions may need new parameters, which only an unprepared processor can take.
    impl.params_info_rescan_due = processing_caches() != nullptr;
    if (!impl.params_info_rescan_due) {
      rebuild_params();
      read_back_param_values(
          *impl.proxy, impl.host_events_in_, impl.host_events_out_, impl.param_records_);
    }
    return;
  }
  // While the plug-in is activated its values are not read on the main thread.
  if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0 && !impl.proxy->activated()) {
    read_back_param_values(
        *impl.proxy, impl.host_events_in_, impl.host_events_out_, impl.param_records_);
  }
}

void ClapPlugin::prepare_for_processing(
    const dsp::graph::IGraphNode *node, std::uint32_t sample_rate, std::uint32_t max_block_length) {
  auto &impl = *impl_;
  // A waiting configuration wins over a waiting INFO rescan, since its load rebuilds the
  // parameters anyway.
  if (impl.deferred_load || impl.params_info_rescan_due) {
    // Release comes first because the load and the rescan below refuse or defer while processing
    // is prepared.
    if (processing_caches() != nullptr) {
      release_resources();
    }
    if (impl.deferred_load) {
      load_configured_plugin(*impl.deferred_load);
    } else {
      rescan_params(CLAP_PARAM_RESCAN_INFO);
    }
  }
  Plugin::prepare_for_processing(node, sample_rate, max_block_length);
}

void ClapPlugin::rebuild_params() {
  auto &impl = *impl_;
  auto &records = impl.param_records_;
  const auto infos = read_clap_param_infos(*impl.proxy);

  // The earlier parameters, by unique id, to be kept where the plug-in still describes them alike.
  std::unordered_map<std::string, dsp::ParameterRegistry::ReferenceType> previous;
  std::vector<dsp::ParameterRegistry::ReferenceType> kept;
  for (auto &reference : params_) {
    // Bypass and gain belong to the processor: they survive every rebuild and come first in
    // params_.
    if (reference.id() == bypass_id_ || reference.id() == gain_id_) {
      kept.push_back(std::move(reference));
    } else {
      const auto &unique_id = reference.get_object_as<dsp::ProcessorParameter>()->unique_id();
      previous.emplace(unique_id.str(), std::move(reference));
    }
  }
  params_ = std::move(kept);
  // Records and slots are rebuilt from scratch for the described parameters only.
  records.clear();
  param_slots_.clear();

  std::unordered_map<clap_id, clap_param_info> made_from;
  for (const auto &info : infos) {
    const auto unique_id = param_unique_id(info.id);
    const auto found = previous.find(unique_id.str());
    const auto earlier = impl.params_made_from.find(info.id);
    // An earlier parameter is reused only when it had the same unique id and was made from a
    // description that still agrees. Otherwise a new one is made, and the unmatched earlier
    // references go with previous.
    const bool keep = found != previous.end() && earlier != impl.params_made_from.end() &&
                      describe_same_parameter(earlier->second, info);
    auto reference = keep ? std::move(found->second)
                          : param_registry_.create_object<dsp::ProcessorParameter>(
                                port_registry_, unique_id, param_range(info),
                                utils::Utf8String{std::string_view{
                                    info.name, strnlen(info.name, sizeof info.name)}});
    records[info.id] = {info, reference.get_object_as<dsp::ProcessorParameter>()};
    // With bypass and gain kept, the first plug-in parameter gets slot 2.
    param_slots_[info.id] = params_.size();
    params_.push_back(std::move(reference));
    made_from.emplace(info.id, info);
  }
  // Ids the plug-in no longer describes drop out of params_made_from here.
  impl.params_made_from = std::move(made_from);
  Q_EMIT paramsChanged();
}

void ClapPlugin::unload_plugin() {
  unload_module();
  // unload_module alone leaves uiVisible as it was; this also withdraws the editor request.
  setUiVisible(false);
}

void ClapPlugin::unload_module() {
  auto &impl = *impl_;
  // Host-side state is reset before the module check, so an unload with nothing held still clears
  // the flags and emits pluginLoadedChanged(false).
  impl.loaded = false;
  impl.params_info_rescan_due = false;
  impl.deferred_load.reset();
  impl.param_records_.clear();
  param_slots_.clear();
  Q_EMIT pluginLoadedChanged(false);
  if (!impl.module) {
    return;
  }
  if (impl.proxy != nullptr) {
    // The GUI is destroyed before the plug-in is deactivated and destroyed.
    impl.editor.destroy_gui(*impl.proxy);
  }
  // Deactivates if needed, stopping processing first.
  plugin_release_impl();
  if (impl.has_plugin()) {
    impl.proxy->destroy();
  }
  // Dropped only now: a plug-in may still touch its GUI's windows while it is destroyed.
  impl.editor.close_window();
  stop_main_thread_services();
  impl.entry = nullptr;
  // Letting go may deinit the entry and unload the file when this is its last user, so it comes
  // after every call into the plug-in.
  impl.module.reset();
}

void ClapPlugin::plugin_prepare_impl(std::uint32_t sample_rate, std::uint32_t max_block_length) {
  auto &impl = *impl_;
  // A preparation without a release in between deactivates first, so activate is not called on an
  // active plug-in.
  if (impl.host_state_.load() != state_inactive) {
    deactivate_clap_plugin();
  }
  if (!impl.usable()) {
    log_at(utils::LogLevel::Warn, "CLAP: no plugin is loaded; the outputs stay silent");
    return;
  }
  impl.buffers = std::make_unique<ClapAudioBuffers>(impl.port_plan, max_block_length);
  impl.process_params.clear();
  for (const auto &[id, record] : impl.param_records_) {
    const auto slot = param_slots_.find(id);
    if (record.parameter == nullptr || slot == param_slots_.end()) {
      continue;
    }
    // A value the host left alone since the plug-in's was learnt is not sent again.
    const float base = record.parameter->baseValue();
    // Say plugin_value 0.3 was learnt when the base was 0.7. If the base is still 0.7, host_seen
    // starts at 0.7 and nothing is sent; if it moved to 0.8, host_seen is unseen_value and the
    // first block sends 0.8.
    const bool unchanged = record.plugin_value && base == record.host_value_then;
    impl.process_params.push_back(
        {.id = id,
         .cookie = record.info.cookie,
         .stepped = (record.info.flags & CLAP_PARAM_IS_STEPPED) != 0,
         .read_only = (record.info.flags & CLAP_PARAM_IS_READONLY) != 0,
         .parameter = record.parameter,
         .slot = slot->second,
         .host_seen = unchanged ? base : unseen_value,
         .plugin_value = record.plugin_value.value_or(unseen_value),
         .reported = false});
  }
  // Sorted by slot so that value events go out in parameter order; the map's own order is
  // unspecified.
  std::sort(
      impl.process_params.begin(), impl.process_params.end(),
      [](const auto &a, const auto &b) { return a.slot < b.slot; });
  // For example, 40 parameters give 40 + max_midi_events slots of 64 bytes each.
  const std::size_t block_events = impl.process_params.size() + spare_block_events;
  impl.block_events_in =
      std::make_unique<ClapEventList>(block_events, block_events * bytes_per_event);
  // Restarts at 0 for each activation and grows by each block's frames.
  impl.steady_time = 0;
  impl.process_failed.store(false);
  impl.start_failed.store(false);
  // Activated with a minimum block length of 1 and the prepared maximum. On refusal host_state_
  // stays inactive and every block is silent.
  if (!impl.proxy->activate(static_cast<double>(sample_rate), 1, max_block_length)) {
    log_at(utils::LogLevel::Warn, "CLAP: the plugin could not be activated");
    return;
  }
  // Stored only after a successful activate; the next audio block then calls start_processing.
  impl.host_state_.store(state_activated);
}

void ClapPlugin::plugin_process_impl(dsp::graph::EngineProcessTimeInfo time_info) noexcept {
  auto &impl = *impl_;
  // Any state but processing, including a refused start, gives a silent block.
  if (!start_processing_if_due()) {
    silence_outputs(time_info);
    return;
  }
  // Frames are capped at what the buffers were sized for at preparation.
  const std::uint32_t frames = std::min(time_info.frame_count, impl.buffers->max_frames());
  const auto offset = static_cast<int>(time_info.local_offset);
  copy_audio_inputs(frames, offset);

  auto &events_in = *impl.block_events_in;
  events_in.clear();
  push_param_changes(events_in);
  push_midi_input(events_in, time_info, frames);
  // The port holds its queued events, then each upstream port's: CLAP wants them by time.
  events_in.sort_by_time();
  impl.block_events_out.clear();
  const auto process = impl.buffers->block(
      frames, impl.steady_time, events_in.input_events(), impl.block_events_out.output_events());
  const auto status = impl.proxy->process(process);
  // steady_time advances for failed blocks too.
  impl.steady_time += frames;
  if (status == CLAP_PROCESS_ERROR) {
    silence_outputs(time_info);
    // exchange lets only the first failure of an activation be reported; preparation resets the
    // flag.
    if (!impl.process_failed.exchange(true)) {
      report_process_error();
    }
    return;
  }
  // Output events are taken before the audio is copied; a failed block does neither.
  take_output_events(time_info, frames);
  copy_audio_outputs(frames, offset);
}

// Runs on the audio thread every block. The first block after activation starts processing and
// publishes the processing state with release ordering. A refusal leaves the state activated, so
// each later block tries again but only the first refusal is reported.
bool ClapPlugin::start_processing_if_due() noexcept {
  auto &impl = *impl_;
  const std::uint32_t state = impl.host_state_.load(std::memory_order_acquire);
  if (state == state_activated) {
    if (!impl.proxy->start_processing()) {
      if (!impl.start_failed.exchange(true)) {
        report_start_failure();
      }
      return false;
    }
    impl.host_state_.store(state_processing, std::memory_order_release);
    return true;
  }
  return state == state_processing;
}

void ClapPlugin::copy_audio_inputs(std::uint32_t frames, int offset) noexcept {
  auto &buffers = *impl_->buffers;
  for (std::size_t port = 0; port < buffers.inputs().size(); ++port) {
    // A plug-in port beyond the processor's audio inputs, or a cleared source buffer, gets
    // silence.
    const auto *source = port < audio_in_ports_.size() ? audio_in_ports_[port]->buffer() : nullptr;
    if (source == nullptr || source->hasBeenCleared()) {
      buffers.clear_input(port, frames);
      continue;
    }
    const auto channels = buffers.inputs()[port].channel_count;
    for (std::uint32_t channel = 0; channel < channels; ++channel) {
      float *destination = buffers.input_channel(port, channel);
      // Channels the source lacks are zero-filled: a mono source into a stereo port copies channel
      // 0 and silences channel 1.
      if (static_cast<int>(channel) < source->getNumChannels()) {
        std::copy_n(source->getReadPointer(static_cast<int>(channel), offset), frames, destination);
      } else {
        std::fill_n(destination, frames, 0.0f);
      }
    }
    buffers.mark_input_filled(port);
  }
}

void ClapPlugin::push_param_changes(ClapEventList &events_in) noexcept {
  for (auto &param : impl_->process_params) {
    const float value = param.parameter->currentValue();
    // Read-only parameters are never sent, and a value equal to host_seen has already been dealt
    // with.
    if (param.read_only || value == param.host_seen) {
      continue;
    }
    // The host has reached the plug-in's own value, for example one take_output_events reported,
    // so nothing is sent and host_seen catches up.
    if (value == param.plugin_value) {
      param.host_seen = value;
      continue;
    }
    // For a stepped range of 0 to 10, normalised 0.34 gives a real 3.4, which is sent as 3.
    double real = param.parameter->range().convertFrom0To1(value);
    if (param.stepped) {
      real = std::round(real);
    }
    const auto event = clap_param_value_event(param.id, real, 0, param.cookie);
    // When the list is full the event is dropped and host_seen stays unchanged, so the change is
    // tried again in the next block.
    if (events_in.push(event.header)) {
      param.host_seen = value;
      param.plugin_value = value;
      param.reported = false;
    }
  }
}

void ClapPlugin::push_midi_input(
    ClapEventList &events_in, dsp::graph::EngineProcessTimeInfo time_info,
    std::uint32_t frames) noexcept {
  // MIDI is forwarded only when the plug-in declared note inputs.
  if (midi_in_port_ == nullptr || impl_->port_plan.note_inputs == 0) {
    return;
  }
  for (const auto &event : midi_in_port_->midi_events().current_events) {
    // Only events inside this block's window are sent, retimed to it. With offset 64 and 128
    // frames, an event at 100 goes at 36 and one at 200 is skipped; the first test keeps the
    // unsigned subtraction from wrapping.
    if (event.time >= time_info.local_offset && event.time - time_info.local_offset < frames) {
      const auto message = midi_event(event, event.time - time_info.local_offset);
      events_in.push(message.header);
    }
  }
}

void ClapPlugin::take_output_events(
    dsp::graph::EngineProcessTimeInfo time_info, std::uint32_t frames) noexcept {
  auto &impl = *impl_;
  for (std::uint32_t index = 0; index < impl.block_events_out.size(); ++index) {
    const auto *header = impl.block_events_out.get(index);
    if (const auto *message = as_midi(header);
        message != nullptr && midi_out_port_ != nullptr && impl.port_plan.note_outputs > 0) {
      dsp::send_midi_message(
          *midi_out_port_, {message->data[0], message->data[1], message->data[2]},
          message->header.time, {.local_offset = time_info.local_offset, .frame_count = frames});
      continue;
    }
    const auto *change = as_param_value(header);
    if (change == nullptr) {
      continue;
    }
    const auto param = std::find_if(
        impl.process_params.begin(), impl.process_params.end(),
        [id = change->param_id](const auto &p) { return p.id == id; });
    if (param != impl.process_params.end()) {
      // The plug-in's own change waits in the pending slot for the main thread.
      const float value =
          param->parameter->range().convertTo0To1(static_cast<float>(change->value));
      store_pending_parameter_value(param->slot, value, true);
      // reported lets remember_plugin_values apply this value at release if the main thread has
      // not taken it by then.
      param->plugin_value = value;
      param->reported = true;
    }
  }
}

void ClapPlugin::copy_audio_outputs(std::uint32_t frames, int offset) noexcept {
  auto &buffers = *impl_->buffers;
  // Only ports and channels both sides have are copied: extra plug-in outputs are dropped and
  // extra destination channels are left as they are.
  for (std::size_t port = 0; port < buffers.outputs().size() && port < audio_out_ports_.size();
       ++port) {
    auto *destination = audio_out_ports_[port]->buffer();
    if (destination == nullptr) {
      continue;
    }
    const auto channels = std::min<int>(
        static_cast<int>(buffers.outputs()[port].channel_count), destination->getNumChannels());
    for (int channel = 0; channel < channels; ++channel) {
      std::copy_n(
          buffers.output_channel(port, static_cast<std::uint32_t>(channel)), frames,
          destination->getWritePointer(channel, offset));
    }
  }
}

void ClapPlugin::plugin_release_impl() {
  deactivate_clap_plugin();
}

void ClapPlugin::deactivate_clap_plugin() {
  auto &impl = *impl_;
  const std::uint32_t state = impl.host_state_.load();
  if (state == state_inactive) {
    return;
  }
  // stop_processing belongs to the audio thread; while the override is set, is_audio_thread
  // answers true for this main-thread call.
  if (state == state_processing) {
    impl.audio_thread_override_.store(true);
    impl.proxy->stop_processing();
    impl.audio_thread_override_.store(false);
  }
  impl.host_state_.store(state_deactivating);
  clear_restart_request();
  impl.proxy->deactivate();
  impl.host_state_.store(state_inactive);
  // Values are stored after deactivation, once the audio thread no longer touches process_params.
  remember_plugin_values();
}

void ClapPlugin::remember_plugin_values() {
  auto &impl = *impl_;
  for (const auto &param : impl.process_params) {
    const auto record = impl.param_records_.find(param.id);
    // Skipped unless both values are known, which means the host has seen a value and the
    // plug-in's is known.
    if (param.host_seen == unseen_value || param.plugin_value == unseen_value ||
        record == impl.param_records_.end()) {
      continue;
    }
    auto &parameter = *param.parameter;
    float host_value = param.host_seen;
    // The plug-in's own change that the main thread had not taken before the release.
    if (param.reported && parameter.baseValue() == param.host_seen &&
        param.plugin_value != param.host_seen) {
      // If the host sent 0.4 and the plug-in later reported 0.6 while the base was still 0.4, the
      // base moves to 0.6. The record then pairs plugin 0.6 with host 0.6, so the next preparation
      // sends nothing.
      parameter.setBaseValue(param.plugin_value);
      host_value = parameter.baseValue();
    }
    record->second.plugin_value = param.plugin_value;
    record->second.host_value_then = host_value;
  }
}

void ClapPlugin::on_ui_visibility_changed() {
  // Editor errors are logged and the request withdrawn rather than thrown out of the signal
  // handler.
  try {
    show_editor();
  } catch (const std::exception &error) {
    log_at(utils::LogLevel::Error, "CLAP: could not show the plugin editor: {}", error.what());
    setUiVisible(false);
  }
}

void ClapPlugin::show_editor() {
  auto &impl = *impl_;
  // A request to show the editor of an unusable plug-in is withdrawn.
  if (!impl.usable()) {
    setUiVisible(false);
    return;
  }
  if (!uiVisible()) {
    impl.editor.hide(*impl.proxy);
    return;
  }
  // The window factory is called only when the editor asks for a window.
  const auto result =
      impl.editor.show(*impl.proxy, [this] { return impl_->editor_window_factory_(*this); });
  // A refusal withdraws the request so that uiVisible matches what is shown.
  if (result == ClapEditor::ShowResult::Refused) {
    setUiVisible(false);
  }
}

void ClapPlugin::on_callback_requested() {
  // Callbacks arriving after an unload or a failed load are ignored.
  if (impl_->usable()) {
    impl_->proxy->on_main_thread();
  }
}

void ClapPlugin::on_flush_requested() {
  // While activated the plug-in flushes in its next block.
  if (impl_->usable() && impl_->proxy->can_use_params() && !impl_->proxy->activated()) {
    flush_params_on_main_thread();
  }
}

// Unlike read_back_param_values, this applies what the plug-in sends during the flush. Each value
// change moves the host parameter, records both sides and emits paramAdjusted.
void ClapPlugin::flush_params_on_main_thread() {
  auto &impl = *impl_;
  impl.host_events_in_.clear();
  impl.host_events_out_.clear();
  impl.proxy->params_flush(
      *impl.host_events_in_.input_events(), *impl.host_events_out_.output_events());
  for (std::uint32_t index = 0; index < impl.host_events_out_.size(); ++index) {
    const auto *change = as_param_value(impl.host_events_out_.get(index));
    // Events other than value changes, and ids without a record or parameter, are skipped.
    const auto record =
        change != nullptr ? impl.param_records_.find(change->param_id) : impl.param_records_.end();
    if (record == impl.param_records_.end() || record->second.parameter == nullptr) {
      continue;
    }
    auto &parameter = *record->second.parameter;
    const float value = parameter.range().convertTo0To1(static_cast<float>(change->value));
    record->second.plugin_value = value;
    parameter.setBaseValue(value);
    record->second.host_value_then = parameter.baseValue();
    Q_EMIT paramAdjusted(change->param_id);
  }
  impl.host_events_out_.clear();
}

void ClapPlugin::on_timer(clap_id timer_id) {
  // Timers, like file descriptor callbacks below, reach only a usable plug-in.
  if (impl_->usable()) {
    impl_->proxy->on_timer(timer_id);
  }
}

void ClapPlugin::on_fd(int fd, clap_posix_fd_flags_t flags) {
  if (impl_->usable()) {
    impl_->proxy->on_fd(fd, flags);
  }
}

void ClapPlugin::on_process_error_reported() {
  log_at(
      utils::LogLevel::Warn,
      "CLAP: the plugin failed to process; the outputs of its failed blocks are discarded");
}

void ClapPlugin::on_start_failure_reported() {
  log_at(
      utils::LogLevel::Warn,
      "CLAP: the plugin could not start processing; its outputs stay silent until it does");
}

void ClapPlugin::on_params_rescan(clap_param_rescan_flags flags) {
  rescan_params(flags);
}

bool ClapPlugin::on_gui_resize_requested(std::uint32_t width, std::uint32_t height) {
  // Handed to the editor without checking whether a plug-in is usable.
  return impl_->editor.resize(width, height);
}

} // namespace movena::plugins
