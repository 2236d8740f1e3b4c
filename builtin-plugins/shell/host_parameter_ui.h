#pragma once
// Replaces the architecture's JuceParameterUI: the same host parameters, identified by the
// control paths with spaces kept (the architecture's own path builder turns them into '_').
#include "box_tracking_ui.h"

#include <faust/gui/JuceParameterUI.h>

namespace movena::builtin {

class HostParameterUI : public BoxTrackingUI {
public:
    explicit HostParameterUI(juce::AudioProcessor* processor) : processor_(processor) {}

    void addButton(const char* label, FAUSTFLOAT* zone) override { add_toggle(label, zone); }
    void addCheckButton(const char* label, FAUSTFLOAT* zone) override { add_toggle(label, zone); }
    void addVerticalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
                           FAUSTFLOAT step) override
    {
        add_range(label, zone, init, min, max, step);
    }
    void addHorizontalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
                             FAUSTFLOAT step) override
    {
        add_range(label, zone, init, min, max, step);
    }
    void addNumEntry(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
                     FAUSTFLOAT step) override
    {
        add_range(label, zone, init, min, max, step);
    }
    void addHorizontalBargraph(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT min, FAUSTFLOAT max) override
    {
        add_range(label, zone, 0, min, max, 0);
    }
    void addVerticalBargraph(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT min, FAUSTFLOAT max) override
    {
        add_range(label, zone, 0, min, max, 0);
    }

private:
    void add_toggle(const char* label, FAUSTFLOAT* zone)
    {
        processor_->addParameter(new FaustPlugInAudioParameterBool(this, zone, path_of(label), label));
    }
    void add_range(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT init, FAUSTFLOAT min, FAUSTFLOAT max,
                   FAUSTFLOAT step)
    {
        processor_->addParameter(
            new FaustPlugInAudioParameterFloat(this, zone, path_of(label), label, init, min, max, step));
    }

    juce::AudioProcessor* processor_;
};

}  // namespace movena::builtin
