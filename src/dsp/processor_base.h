#pragma once

// Qt first: moc 6.4 cannot parse <compare> when it comes before Qt's headers.
#include <QObject>

// Every kind the port registry holds: references to ports are released here and in subclasses.
#include "dsp/audio_port.h"
#include "dsp/cv_port.h"
#include "dsp/graph/processable.h"
#include "dsp/midi_port.h"
#include "dsp/parameter_registry.h"
#include "dsp/port_registry.h"
#include "dsp/processor_parameter.h"
#include "utils/utf8_string.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace movena::dsp {

/// The base of every processor: it owns references to its ports and parameters, resolves them
/// when processing is prepared, and per block advances the parameters, runs the subclass's
/// `process_block_impl` and clears the block's range of the inputs.
///
/// Subclasses create their ports and parameters through the registries and append the references
/// to `input_ports_`, `output_ports_` and `params_`, and customise processing through the three
/// hooks.
class ProcessorBase : public graph::IProcessable {
public:
  /// One parameter whose current value moved in this block, as it was after advancing it.
  struct ParameterChange {
    /// Position of the parameter in `live_parameters`.
    std::uint64_t index;
    float base_value;
    float value_after_automation;
    float current_value;
    ProcessorParameter *parameter;
  };

  /// Everything resolved for processing, built anew by every `prepare_for_processing`.
  struct ProcessingCaches {
    std::uint32_t sample_rate{};
    std::uint32_t max_block_length{};
    /// Resolved from `params_`, same order.
    std::vector<ProcessorParameter *> live_parameters;
    /// Resolved from `input_ports_`, same order.
    std::vector<PortVariant> live_input_ports;
    /// Resolved from `output_ports_`, same order.
    std::vector<PortVariant> live_output_ports;
    /// The current block's records; room for one per parameter.
    std::vector<ParameterChange> changed_parameters;
    /// The current value last recorded per parameter; -1 after preparation.
    std::vector<float> last_parameter_values;
    /// True while `process_block` runs.
    bool processing{false};
  };

  ProcessorBase(
      PortRegistry &port_registry, ParameterRegistry &param_registry, utils::Utf8String name);
  ~ProcessorBase() override;

  ProcessorBase(const ProcessorBase &) = delete;
  ProcessorBase &operator=(const ProcessorBase &) = delete;

  /// A copy of the name.
  utils::Utf8String get_node_name() const override;
  /// Main thread. Resolves every port and parameter, prepares them with the same arguments, then
  /// calls `prepare_for_processing_impl`. Throws std::runtime_error "Object with id {} not found"
  /// for a reference whose object is gone; after any exception the processor is unprepared.
  void prepare_for_processing(
      const graph::IGraphNode *node, std::uint32_t sample_rate,
      std::uint32_t max_block_length) override;
  /// Audio thread. Clamps the block to the prepared length, advances the parameters and records
  /// their changes, calls `process_block_impl`, then clears the block's range of every input.
  /// Unprepared, it only logs a warning.
  void process_block(
      graph::EngineProcessTimeInfo time_info, const ITransport &transport,
      const TempoMap &tempo_map) noexcept override;
  /// Main thread. Releases the ports' buffers (not the parameters), calls
  /// `release_resources_impl` and frees the caches, also when either throws.
  void release_resources() override;

  /// Null while unprepared.
  const ProcessingCaches *processing_caches() const noexcept { return processing_caches_.get(); }
  const std::vector<PortRegistry::ReferenceType> &input_ports() const noexcept {
    return input_ports_;
  }
  const std::vector<PortRegistry::ReferenceType> &output_ports() const noexcept {
    return output_ports_;
  }
  const std::vector<ParameterRegistry::ReferenceType> &params() const noexcept { return params_; }

protected:
  /// The processor's own work for one block, after the parameters were advanced; the block's
  /// change records are in the caches. The default passes inputs through: the k-th output of each
  /// kind takes the k-th input of that kind (MIDI events in the block, audio converted between
  /// layouts, CV samples copied).
  virtual void process_block_impl(
      graph::EngineProcessTimeInfo time_info, const ITransport &transport,
      const TempoMap &tempo_map) noexcept;
  /// Runs last in `prepare_for_processing`, with the caches built. Does nothing by default.
  virtual void prepare_for_processing_impl(
      const graph::IGraphNode *node, std::uint32_t sample_rate, std::uint32_t max_block_length);
  /// Runs in `release_resources` before the caches are freed. Does nothing by default.
  virtual void release_resources_impl();

  PortRegistry &port_registry_;
  ParameterRegistry &param_registry_;
  utils::Utf8String name_;
  std::vector<PortRegistry::ReferenceType> input_ports_;
  std::vector<PortRegistry::ReferenceType> output_ports_;
  std::vector<ParameterRegistry::ReferenceType> params_;
  std::unique_ptr<ProcessingCaches> processing_caches_;

private:
  void build_processing_caches(
      const graph::IGraphNode *node, std::uint32_t sample_rate, std::uint32_t max_block_length);
  void advance_parameters(
      graph::EngineProcessTimeInfo time_info, const ITransport &transport,
      const TempoMap &tempo_map) noexcept;
  void clear_inputs(graph::EngineProcessTimeInfo time_info) noexcept;
};

} // namespace movena::dsp
