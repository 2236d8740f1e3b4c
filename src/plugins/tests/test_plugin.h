// An internal plug-in whose ports and parameters a test adds, with its base's state readable.
#pragma once

#include "plugins/internal_plugin_base.h"

#include "dsp/audio_port.h"
#include "dsp/cv_port.h"
#include "dsp/midi_port.h"

#include <functional>
#include <utility>

namespace movena::plugins::testing {

// Ports are created through the base's port_registry_ into its input_ports_ and output_ports_
// lists, and parameters through param_registry_. Processing only counts calls.
class TestPlugin : public InternalPluginBase {
public:
  using InternalPluginBase::InternalPluginBase;

  template <typename PortT, typename... Args>
  PortT &add_input(Args &&...args) {
    // The first forwarded argument must be the label; add_port takes it apart from the rest.
    return add_port<PortT>(input_ports_, dsp::PortFlow::Input, std::forward<Args>(args)...);
  }
  template <typename PortT, typename... Args>
  PortT &add_output(Args &&...args) {
    return add_port<PortT>(output_ports_, dsp::PortFlow::Output, std::forward<Args>(args)...);
  }
  dsp::AudioPort &add_stereo_input() {
    // Two channels in a stereo layout with the Main purpose, labelled "in".
    return add_input<dsp::AudioPort>(
        "in", dsp::AudioPort::BusLayout::Stereo, std::uint8_t{2}, dsp::AudioPort::Purpose::Main);
  }
  dsp::AudioPort &add_stereo_output() {
    return add_output<dsp::AudioPort>(
        "out", dsp::AudioPort::BusLayout::Stereo, std::uint8_t{2}, dsp::AudioPort::Purpose::Main);
  }
  dsp::ProcessorParameter &add_parameter(const char *label, dsp::ParameterRange range = {}) {
    // The label serves both as the parameter's unique id and as its name, and the parameter is
    // bound to the same port_registry_ as the ports.
    params_.push_back(param_registry_.create_object<dsp::ProcessorParameter>(
        port_registry_, dsp::ProcessorParameter::UniqueId{label}, range, label));
    return *params_.back().get_object_as<dsp::ProcessorParameter>();
  }

  const auto &audio_in_ports() const { return audio_in_ports_; }
  const auto &audio_out_ports() const { return audio_out_ports_; }
  const auto &cv_in_ports() const { return cv_in_ports_; }
  dsp::MidiPort *midi_in_port() const { return midi_in_port_; }
  dsp::MidiPort *midi_out_port() const { return midi_out_port_; }
  QTimer *timer() const { return timer_; }
  void set_instantiation_failed(bool failed) { instantiation_failed_ = failed; }
  // Clears the base's bypass id so that the plug-in has none.
  void forget_bypass_id() { bypass_id_.reset(); }

  /// Runs in the plug-in's own preparation, when set.
  std::function<void()> on_prepare;
  // Incremented once per plugin_process_impl call.
  int process_calls = 0;

protected:
  // Both sizes are ignored; only the optional hook runs.
  void plugin_prepare_impl(std::uint32_t, std::uint32_t) override {
    if (on_prepare)
      on_prepare();
  }
  // Produces no audio, so output buffers keep whatever they held.
  void plugin_process_impl(dsp::graph::EngineProcessTimeInfo) noexcept override { ++process_calls; }

private:
  template <typename PortT, typename... Args>
  PortT &add_port(
      std::vector<dsp::PortRegistry::ReferenceType> &ports, dsp::PortFlow flow, const char *label,
      Args &&...args) {
    // The label comes first, then the flow, then the caller's remaining arguments. The returned
    // reference is the object behind the stored registry reference.
    ports.push_back(port_registry_.create_object<PortT>(label, flow, std::forward<Args>(args)...));
    return *ports.back().template get_object_as<PortT>();
  }
};

} // namespace movena::plugins::testing
