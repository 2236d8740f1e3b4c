#pragma once

namespace movena::dsp {

/// The workstation's tempo map. Processables only pass it through to processors and parameters.
class TempoMap {
public:
  virtual ~TempoMap() = default;
};

} // namespace movena::dsp
