#pragma once

#include "dsp/graph/processable.h"
#include "utils/utf8_string.h"
#include "utils/uuid_identifiable_object.h"

#include <cstdint>
#include <functional>

namespace movena::dsp {

enum class PortType : std::uint8_t {
  Audio = 0,
  Midi = 1,
  CV = 2,
};

enum class PortFlow : std::uint8_t {
  Input = 0,
  Output = 1,
};

/// A typed endpoint through which processors exchange signals; owned by the port registry.
class Port : public graph::IProcessable, public utils::UuidIdentifiableObject<Port> {
public:
  using FullDesignationProvider = std::function<utils::Utf8String(const Port &)>;

  /// Gives the node name; an empty provider makes get_node_name throw std::bad_function_call.
  void set_full_designation_provider(FullDesignationProvider provider) {
    full_designation_provider_ = std::move(provider);
  }

  utils::Utf8String get_node_name() const override { return full_designation_provider_(*this); }

  /// Zeroes [offset, offset + count) of the port's buffer.
  virtual void clear_buffer(std::uint64_t offset, std::uint64_t count) = 0;

  PortType type() const noexcept { return type_; }
  PortFlow flow() const noexcept { return flow_; }
  const utils::Utf8String &label() const noexcept { return label_; }

protected:
  Port(PortType type, PortFlow flow, utils::Utf8String label);

private:
  FullDesignationProvider full_designation_provider_;
  PortType type_;
  PortFlow flow_;
  utils::Utf8String label_;
};

} // namespace movena::dsp
