#pragma once
// Replaces the architecture's JuceStateUI: the saved state is, for every control in ascending
// byte order of its path, the path as UTF-8 with a terminating zero and the value as a 32-bit
// little-endian float. A restored value is kept inside its control's range, and NaN becomes the
// control's default, so data from disk cannot put NaN or an out-of-range value into the DSP.
#include "box_tracking_ui.h"

#include <JuceHeader.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace movena::builtin {

class ControlStateUI : public BoxTrackingUI {
public:
  // Read by the architecture, hence its naming: true once a state was restored.
  bool fRestored = false;

  void addButton(const char *label, FAUSTFLOAT *zone) override { add(label, zone, 0, 0, 1); }
  void addCheckButton(const char *label, FAUSTFLOAT *zone) override { add(label, zone, 0, 0, 1); }
  void addVerticalSlider(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
      FAUSTFLOAT) override {
    add(label, zone, init, min, max);
  }
  void addHorizontalSlider(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
      FAUSTFLOAT) override {
    add(label, zone, init, min, max);
  }
  void addNumEntry(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
      FAUSTFLOAT) override {
    add(label, zone, init, min, max);
  }

  void getStateInformation(juce::MemoryBlock &destination) const {
    juce::MemoryOutputStream stream(destination, false);
    for (const auto &[path, control] : controls_) {
      stream.writeString(juce::String::fromUTF8(path.c_str()));
      stream.writeFloat(*control.zone);
    }
  }

  void setStateInformation(const void *data, int size) {
    fRestored = true;
    juce::MemoryInputStream stream(data, static_cast<size_t>(std::max(size, 0)), false);
    for (;;) {
      const std::string path = stream.readString().toStdString();
      if (path.empty()) {
        return;
      }
      const float value = stream.readFloat();
      const auto found = controls_.find(path);
      if (found == controls_.end()) {
        std::fprintf(stderr, "ERROR : setParamValue '%s' not found\n", path.c_str());
      } else {
        *found->second.zone = found->second.accepted(value);
      }
    }
  }

private:
  struct Control {
    FAUSTFLOAT *zone;
    float init;
    float min;
    float max;

    float accepted(float value) const {
      return std::isnan(value) ? init : std::clamp(value, min, max);
    }
  };

  void add(const char *label, FAUSTFLOAT *zone, float init, float min, float max) {
    controls_[path_of(label)] = Control{zone, init, std::min(min, max), std::max(min, max)};
  }

  std::map<std::string, Control> controls_;
};

} // namespace movena::builtin
