// The contract suite's table: one row per built-in mydsp. A new plug-in appends its row.
#include "contract_cases.h"

#include "stack_synth/mydsp.h"

namespace movena::builtin::testing {

const std::vector<ContractCase>& contract_cases()
{
    static const std::vector<ContractCase> cases{
        {"stack_synth", make_dsp<stack_synth::mydsp>, "stack_synth.dsp", R"(
openVerticalBox "Synth"
declare "midi" "pitchwheel"
addNumEntry "Pitchwheel" 0 -2 2 0.001
declare "lv2" "scalepoint Saw 3"
declare "lv2" "scalepoint Sine 0"
declare "lv2" "scalepoint Square 2"
declare "lv2" "scalepoint Triangle 1"
addNumEntry "Waveform" 3 0 3 1
declare "0" ""
openHorizontalBox "Envelope"
declare "0" ""
declare "unit" "s"
addHorizontalSlider "Attack" 0.03 0.001 2 0.001
declare "1" ""
declare "unit" "s"
addHorizontalSlider "Decay" 0.3 0.001 4 0.001
declare "2" ""
addHorizontalSlider "Sustain" 1 0 1 0.01
declare "3" ""
declare "unit" "s"
addHorizontalSlider "Release" 0.4 0.001 4 0.001
declare "4" ""
addNumEntry "gain" 1 0 1 0.01
declare "5" ""
addButton "gate"
closeBox
declare "10" ""
declare "unit" "Hz"
addHorizontalSlider "Tremolo Freq" 0 0 20 0.02
declare "11" ""
addHorizontalSlider "Tremolo Depth" 0 0 1 0.001
declare "1" ""
openHorizontalBox "Filter"
declare "0" ""
declare "scale" "log"
declare "tooltip" "Filter cutoff frequency"
declare "unit" "Hz"
addHorizontalSlider "Cutoff" 10000 110 20000 0.01
declare "1" ""
addHorizontalSlider "Cutoff Q" 1 1 20 0.1
closeBox
declare "6" ""
addHorizontalSlider "Detune" 0.1 0 1 0.001
declare "8" ""
declare "unit" "Hz"
addHorizontalSlider "Vibrato Freq" 0 0 20 0.02
declare "9" ""
addHorizontalSlider "Vibrato Depth" 0 0 1 0.001
addNumEntry "freq" 200 40 2000 0.01
closeBox
)",
         {{"/Synth/Envelope/gate", 1.0f}, {"/Synth/Tremolo Depth", 0.5f}, {"/Synth/Tremolo Freq", 5.0f},
          {"/Synth/Vibrato Depth", 0.3f}, {"/Synth/Vibrato Freq", 6.0f}}},
    };
    return cases;
}

}  // namespace movena::builtin::testing
