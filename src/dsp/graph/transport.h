#pragma once

namespace movena::dsp {

/// The workstation's transport. Processables only pass it through to processors and parameters.
class ITransport {
public:
  virtual ~ITransport() = default;
};

} // namespace movena::dsp
