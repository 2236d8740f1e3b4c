#pragma once
// Replaces the architecture's JuceParameterUI: the same host parameters, identified by the
// control paths with spaces kept (the architecture's own path builder turns them into '_').
// settle() marks every parameter as up to date with its zone, so the architecture's timer tells
// the host only about values that change inside the plug-in, not about every control right after
// the host created the plug-in (from the plug-in's message thread, while the host may still be
// setting it up). A host value outside [0, 1] is clamped, and a non-finite one is ignored, so the
// DSP's recursive state never sees NaN from the host.
#include "box_tracking_ui.h"

#include <faust/gui/JuceParameterUI.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>
#include <vector>

namespace movena::builtin {

class SettlingItem {
public:
  virtual ~SettlingItem() = default;
  virtual void settle() = 0;
};

template <typename Parameter>
class SettlingParameter final : public Parameter, public SettlingItem {
public:
  template <typename... Arguments>
  explicit SettlingParameter(FAUSTFLOAT initial, Arguments &&...arguments)
      : Parameter(std::forward<Arguments>(arguments)...),
        initial_(initial) {}

  void settle() override { this->fCache = *this->fZone; }

  // The control's own default, where JUCE's would be snapped to the 0.01 interval counted from the
  // minimum: a host compares it with getValue() to show a parameter as changed.
  float getDefaultValue() const override { return normalised(initial_); }

  // The architecture keeps the value in the zone, not in JUCE's parameter: the host's wrapper
  // compares a new value with this one and drops it when they are equal.
  float getValue() const override { return normalised(*this->fZone); }

  // NaN or an infinity leaves the zone as it is.
  void setValue(float value) override {
    if (std::isfinite(value)) {
      Parameter::setValue(std::clamp(value, 0.0f, 1.0f));
    }
  }

  // Tells the host of a value the plug-in set, without writing it into the zone again, where it
  // would replace a value the host set meanwhile on the processing thread.
  void reflectZone() override {
    const FAUSTFLOAT value = *this->fZone;
    this->fCache = value;
    if (in_range(value)) {
      this->sendValueChangedMessageToListeners(normalised(value));
    }
  }

private:
  FAUSTFLOAT initial_;

  static constexpr bool is_toggle = std::is_base_of_v<juce::AudioParameterBool, Parameter>;

  float normalised(FAUSTFLOAT value) const {
    if constexpr (is_toggle) {
      return float(value);
    } else {
      return this->range.convertTo0to1(float(value));
    }
  }
  bool in_range(FAUSTFLOAT value) const {
    if constexpr (is_toggle) {
      return true;
    } else {
      return value >= this->range.start && value <= this->range.end;
    }
  }
};

class HostParameterUI : public BoxTrackingUI {
public:
  explicit HostParameterUI(juce::AudioProcessor *processor) : processor_(processor) {}

  void addButton(const char *label, FAUSTFLOAT *zone) override { add_toggle(label, zone); }
  void addCheckButton(const char *label, FAUSTFLOAT *zone) override { add_toggle(label, zone); }
  void addVerticalSlider(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
      FAUSTFLOAT step) override {
    add_range(label, zone, init, min, max, step);
  }
  void addHorizontalSlider(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
      FAUSTFLOAT step) override {
    add_range(label, zone, init, min, max, step);
  }
  void addNumEntry(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
      FAUSTFLOAT step) override {
    add_range(label, zone, init, min, max, step);
  }
  void addHorizontalBargraph(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT min, FAUSTFLOAT max) override {
    add_range(label, zone, 0, min, max, 0);
  }
  void addVerticalBargraph(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT min, FAUSTFLOAT max) override {
    add_range(label, zone, 0, min, max, 0);
  }

  void settle() {
    for (auto *item : items_) {
      item->settle();
    }
  }

private:
  void add_toggle(const char *label, FAUSTFLOAT *zone) {
    add(new SettlingParameter<FaustPlugInAudioParameterBool>(0, this, zone, path_of(label), label));
  }
  void add_range(
      const char *label, FAUSTFLOAT *zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
      FAUSTFLOAT step) {
    add(new SettlingParameter<FaustPlugInAudioParameterFloat>(
        init, this, zone, path_of(label), label, init, min, max, step));
  }
  template <typename Parameter>
  void add(Parameter *parameter) {
    items_.push_back(parameter);
    processor_->addParameter(parameter); // the processor owns it
  }

  juce::AudioProcessor *processor_;
  std::vector<SettlingItem *> items_;
};

} // namespace movena::builtin
