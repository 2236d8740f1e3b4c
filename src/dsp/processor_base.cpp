/*
 * Drives a processor through its life. Preparing resolves the port and parameter references into
 * fresh caches and prepares each object. Each block then advances the parameters, records which
 * ones moved, runs the subclass hook and clears the inputs. Releasing drops the caches again. The
 * caches are the state these steps share: process_block does nothing until they exist, and any
 * failure in preparing or releasing leaves them null. The default hook pairs ports of the same
 * kind by rank and copies inputs to outputs.
 */
#include "dsp/processor_base.h"

#include "dsp/midi_output.h"
#include "utils/logging.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <source_location>

namespace movena::dsp {

namespace {

// A current value must move at least this far from the last recorded one to count as a change.
constexpr float change_threshold = 1.1920929e-7f;

/// Limits the block to the buffers' length; the sum is taken in 64 bits so it cannot wrap.
graph::EngineProcessTimeInfo
clamped_to(graph::EngineProcessTimeInfo time_info, std::uint32_t max_block_length) noexcept {
  // Example with a maximum of 512: offset 100 and count 500 sum to 600, so the count becomes 412;
  // an offset of 600 empties the block.
  if (std::uint64_t{time_info.local_offset} + time_info.frame_count <= max_block_length)
    return time_info;
  if (time_info.local_offset < max_block_length) {
    time_info.frame_count = max_block_length - time_info.local_offset;
  } else {
    time_info.local_offset = 0;
    time_info.frame_count = 0;
  }
  // Recomputed because the offset may have changed to 0.
  time_info.global_start_frame_with_offset = time_info.global_start_frame + time_info.local_offset;
  return time_info;
}

// Every alternative derives from Port, so the visitor returns the common base whatever the kind.
Port &port_of(const PortVariant &port) noexcept {
  return *std::visit([](auto *kind) -> Port * { return kind; }, port);
}

/// Calls `pass` with the k-th input and the k-th output of kind PortT, for every k both lists
/// have.
template <typename PortT, typename Pass>
void for_each_pair(
    const std::vector<PortVariant> &inputs, const std::vector<PortVariant> &outputs,
    bool (*is_kind)(const PortVariant &) noexcept, Pass pass) noexcept {
  // Each cursor searches on from just past its last match, so ports pair by rank within their
  // kind. With inputs [MIDI, audio, audio] and outputs [audio, MIDI], input 0 pairs with output 1
  // and input 1 with output 0, and the second audio input has no partner.
  auto input = inputs.begin();
  auto output = outputs.begin();
  while (true) {
    input = std::find_if(input, inputs.end(), is_kind);
    output = std::find_if(output, outputs.end(), is_kind);
    if (input == inputs.end() || output == outputs.end())
      return;
    pass(*std::get<PortT *>(*input), *std::get<PortT *>(*output));
    ++input;
    ++output;
  }
}

} // namespace

// Only references to the registries are kept, so both must outlive the processor.
ProcessorBase::ProcessorBase(
    PortRegistry &port_registry, ParameterRegistry &param_registry, utils::Utf8String name)
    : port_registry_(port_registry),
      param_registry_(param_registry),
      name_(std::move(name)) {}

ProcessorBase::~ProcessorBase() = default;

utils::Utf8String ProcessorBase::get_node_name() const {
  return name_;
}

void ProcessorBase::prepare_for_processing(
    const graph::IGraphNode *node, std::uint32_t sample_rate, std::uint32_t max_block_length) {
  try {
    build_processing_caches(node, sample_rate, max_block_length);
    prepare_for_processing_impl(node, sample_rate, max_block_length);
  } catch (...) {
    // Half-built caches must never be processed.
    processing_caches_.reset();
    throw;
  }
}

void ProcessorBase::build_processing_caches(
    const graph::IGraphNode *node, std::uint32_t sample_rate, std::uint32_t max_block_length) {
  // Assigning a fresh object frees the previous preparation's caches, so re-preparing never mixes
  // old and new entries.
  processing_caches_ = std::make_unique<ProcessingCaches>();
  auto &caches = *processing_caches_;
  caches.sample_rate = sample_rate;
  caches.max_block_length = max_block_length;

  const auto resolve_ports = [&](const std::vector<PortRegistry::ReferenceType> &references,
                                 std::vector<PortVariant> &live) {
    live.reserve(references.size());
    for (const auto &reference : references) {
      // get_object throws for a reference whose object is gone; ports resolved before it are left
      // prepared.
      const PortVariant port = reference.get_object();
      port_of(port).prepare_for_processing(node, sample_rate, max_block_length);
      live.push_back(port);
    }
  };
  // Inputs are resolved and prepared before outputs, then parameters.
  resolve_ports(input_ports_, caches.live_input_ports);
  resolve_ports(output_ports_, caches.live_output_ports);

  caches.live_parameters.reserve(params_.size());
  for (const auto &reference : params_) {
    auto *parameter = reference.get_object_as<ProcessorParameter>();
    caches.live_parameters.push_back(parameter);
    // Preparing a parameter resolves its own modulation CV port.
    parameter->prepare_for_processing(node, sample_rate, max_block_length);
  }

  // -1 lies outside [0, 1], where current values are clamped, so the first block after preparation
  // records every parameter.
  caches.last_parameter_values.assign(params_.size(), -1.0f);
  caches.changed_parameters.clear();
  // Cleared every block, so there is at most one record per parameter; the reserve keeps push_back
  // on the audio thread from allocating.
  caches.changed_parameters.reserve(params_.size());
}

void ProcessorBase::process_block(
    graph::EngineProcessTimeInfo time_info, const ITransport &transport,
    const TempoMap &tempo_map) noexcept {
  if (!processing_caches_) {
    utils::log_warning_message(
        std::source_location::current(),
        "processing_caches_ is null — prepare_for_processing() not called?");
    return;
  }
  auto &caches = *processing_caches_;
  // The clamp keeps every buffer access below within the prepared block length.
  time_info = clamped_to(time_info, caches.max_block_length);

  caches.processing = true;
  advance_parameters(time_info, transport, tempo_map);
  process_block_impl(time_info, transport, tempo_map);
  // Cleared after the hook, so the records are seen only by this block's process_block_impl.
  caches.changed_parameters.clear();
  // Inputs are cleared only after the hook has read them, and only in the block's range.
  clear_inputs(time_info);
  caches.processing = false;
}

void ProcessorBase::advance_parameters(
    graph::EngineProcessTimeInfo time_info, const ITransport &transport,
    const TempoMap &tempo_map) noexcept {
  auto &caches = *processing_caches_;
  // i indexes both live_parameters and last_parameter_values, which build_processing_caches sized
  // from params_.
  for (std::size_t i = 0; i < caches.live_parameters.size(); ++i) {
    ProcessorParameter &parameter = *caches.live_parameters[i];
    parameter.process_block(time_info, transport, tempo_map);
    const float current = parameter.currentValue();
    float &last = caches.last_parameter_values[i];
    // NaN compares false, so it records nothing.
    if (std::abs(current - last) >= change_threshold) {
      caches.changed_parameters.push_back(ParameterChange{
          .index = i,
          .base_value = parameter.baseValue(),
          .value_after_automation = parameter.valueAfterAutomationApplied(),
          .current_value = current,
          .parameter = &parameter});
      // last moves only when a change is recorded, so a value creeping by less than the threshold
      // per block is recorded once its total distance from last reaches it.
      last = current;
    }
  }
}

void ProcessorBase::clear_inputs(graph::EngineProcessTimeInfo time_info) noexcept {
  // Audio ports keep JUCE's clear mark: a buffer marked clear is left alone, and clearing the
  // whole buffer marks it clear.
  for (const PortVariant &port : processing_caches_->live_input_ports)
    port_of(port).clear_buffer(time_info.local_offset, time_info.frame_count);
}

void ProcessorBase::process_block_impl(
    graph::EngineProcessTimeInfo time_info, [[maybe_unused]] const ITransport &transport,
    [[maybe_unused]] const TempoMap &tempo_map) noexcept {
  const auto &inputs = processing_caches_->live_input_ports;
  const auto &outputs = processing_caches_->live_output_ports;
  const auto offset = time_info.local_offset;
  const auto count = time_info.frame_count;

  for_each_pair<MidiPort>(inputs, outputs, is_midi_port, [&](MidiPort &input, MidiPort &output) {
    // The output's block range is cleared before the input's current events go to send_midi_events
    // with this block's timing.
    output.clear_buffer(offset, count);
    send_midi_events(output, input.midi_events().current_events, time_info);
  });
  for_each_pair<AudioPort>(
      inputs, outputs, is_audio_port,
      [&](AudioPort &input, AudioPort &output) { output.copy_audio_from(input, time_info); });
  for_each_pair<CVPort>(inputs, outputs, is_cv_port, [&](CVPort &input, CVPort &output) {
    // Copies count samples at the same offset in both buffers.
    std::copy_n(input.buffer().data() + offset, count, output.buffer().data() + offset);
  });
}

void ProcessorBase::prepare_for_processing_impl(
    [[maybe_unused]] const graph::IGraphNode *node, [[maybe_unused]] std::uint32_t sample_rate,
    [[maybe_unused]] std::uint32_t max_block_length) {}

// Ports are looked up afresh from the references, not the caches, so this also runs on an
// unprepared processor; a missing object throws, and the caches are still freed.
void ProcessorBase::release_resources() {
  try {
    for (const auto *references : {&input_ports_, &output_ports_}) {
      for (const auto &reference : *references)
        port_of(reference.get_object()).release_resources();
    }
    release_resources_impl();
  } catch (...) {
    processing_caches_.reset();
    throw;
  }
  processing_caches_.reset();
}

void ProcessorBase::release_resources_impl() {}

} // namespace movena::dsp
