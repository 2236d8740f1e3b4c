// The contract suite's table: one row per built-in mydsp. A new plug-in appends its row.
#include "contract_cases.h"

#include "band_equalizer/mydsp.h"
#include "bass_cut/mydsp.h"
#include "brickwall_limiter/mydsp.h"
#include "glide_delay/mydsp.h"
#include "hall_reverb/mydsp.h"
#include "noise_gate/mydsp.h"
#include "noise_source/mydsp.h"
#include "overdrive/mydsp.h"
#include "stack_synth/mydsp.h"
#include "treble_cut/mydsp.h"

namespace movena::builtin::testing {

// A function-local static builds the table once, on first use. INSTANTIATE_TEST_SUITE_P in
// contract_test.cpp can therefore read it during static initialisation without depending on the
// order in which translation units are initialised.
const std::vector<ContractCase> &contract_cases() {
  // Each folder must name a row of builtin_plugin_settings, otherwise settings_of throws. The
  // ui_calls text must match the DSP's buildUserInterface calls exactly, declares and number
  // formatting included; only empty lines are dropped, so the raw strings' leading and trailing
  // newlines do not matter. An empty sounding list means the defaults must already produce sound
  // on the test input. A row marked false is also expected to stay non-finite after NaN input, so
  // a DSP that starts recovering fails until its row is changed.
  static const std::vector<ContractCase> cases{
      {"stack_synth",
       make_dsp<stack_synth::mydsp>,
       "stack_synth.dsp",
       R"(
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
       {{"/Synth/Envelope/gate", 1.0f},
        {"/Synth/Tremolo Depth", 0.5f},
        {"/Synth/Tremolo Freq", 5.0f},
        {"/Synth/Vibrato Depth", 0.3f},
        {"/Synth/Vibrato Freq", 6.0f}}},
      {"hall_reverb",
       make_dsp<hall_reverb::mydsp>,
       "hall_reverb.dsp",
       R"(
openVerticalBox "Hall Reverb"
declare "1" ""
declare "unit" "ms"
addHorizontalSlider "Pre-Delay" 20 0 100 1
declare "2" ""
declare "unit" "Hz"
addHorizontalSlider "F1" 200 50 1000 1
declare "3" ""
declare "unit" "Hz"
addHorizontalSlider "F2" 6000 1500 94080 1
declare "4" ""
declare "tooltip" "T60 = time (in seconds) to decay 60dB in low-frequency band"
declare "unit" "s"
addHorizontalSlider "Low RT60" 3 1 8 0.1
declare "5" ""
declare "tooltip" "T60 = time (in seconds) to decay 60dB in middle band"
declare "unit" "s"
addHorizontalSlider "Mid RT60" 2 1 8 0.1
declare "6" ""
declare "tooltip" "Mix amount"
declare "unit" "percentage"
addHorizontalSlider "Mix" 50 0 100 0.1
closeBox
)",
       {},
       false}, // a NaN stays in its feedback delay network
      {"brickwall_limiter",
       make_dsp<brickwall_limiter::mydsp>,
       "brickwall_limiter.dsp",
       R"(
openVerticalBox "Brickwall Limiter"
declare "0" ""
addHorizontalSlider "Ratio" 4 4 20 0.01
declare "1" ""
declare "tooltip" "Threshold"
declare "unit" "dB"
addHorizontalSlider "Threshold" -6 -6 0 0.1
declare "2" ""
declare "tooltip" "Attack time in microseconds"
declare "unit" "us"
addHorizontalSlider "Attack" 800 20 800 1
declare "3" ""
declare "tooltip" "Release time in ms"
declare "unit" "ms"
addHorizontalSlider "Release" 500 50 1100 1
closeBox
)",
       {}},
      {"treble_cut",
       make_dsp<treble_cut::mydsp>,
       "treble_cut.dsp",
       R"(
openVerticalBox "Treble Cut"
declare "scale" "log"
declare "tooltip" "Transition frequency"
declare "unit" "Hz"
addHorizontalSlider "Frequency" 5000 10 18000 1
closeBox
)",
       {},
       false}, // a NaN stays in its filter sections
      {"bass_cut",
       make_dsp<bass_cut::mydsp>,
       "bass_cut.dsp",
       R"(
openVerticalBox "Bass Cut"
declare "scale" "log"
declare "tooltip" "Transition frequency"
declare "unit" "Hz"
addHorizontalSlider "Frequency" 200 10 18000 1
closeBox
)",
       {},
       false}, // a NaN stays in its filter sections
      {"noise_gate",
       make_dsp<noise_gate::mydsp>,
       "noise_gate.dsp",
       R"(
openVerticalBox "Noise Gate"
declare "1" ""
declare "unit" "dB"
addHorizontalSlider "Threshold" -30 -120 0 0.1
declare "2" ""
declare "scale" "log"
declare "unit" "ms"
addHorizontalSlider "Attack" 10 10 10000 1
declare "3" ""
declare "scale" "log"
declare "unit" "ms"
addHorizontalSlider "Hold" 200 1 1000 1
declare "4" ""
declare "scale" "log"
declare "unit" "ms"
addHorizontalSlider "Release" 100 1 1000 1
closeBox
)",
       {}},
      {"overdrive",
       make_dsp<overdrive::mydsp>,
       "overdrive.dsp",
       R"(
declare "tooltip" "Reference:                            https://ccrma.stanford.edu/~jos/pasp/Cubic_Soft_Clipper.html"
openVerticalBox "CUBIC NONLINEARITY cubicnl"
declare "1" ""
openHorizontalBox "0x00"
declare "1" ""
declare "tooltip" "Amount of distortion"
addHorizontalSlider "Drive" 0 0 1 0.01
declare "2" ""
declare "tooltip" "Brings in even harmonics"
addHorizontalSlider "Offset" 0 0 1 0.01
closeBox
closeBox
)",
       {{"/CUBIC NONLINEARITY cubicnl/0x00/Drive", 0.6f},
        {"/CUBIC NONLINEARITY cubicnl/0x00/Offset", 0.2f}}},
      {"glide_delay",
       make_dsp<glide_delay::mydsp>,
       "glide_delay.dsp",
       R"(
openVerticalBox "Glide Delay"
declare "1" ""
declare "unit" "ms"
addHorizontalSlider "Interpolation" 10 1 100 0.1
declare "2" ""
declare "unit" "ms"
addHorizontalSlider "Delay" 100 0 5000 0.1
declare "3" ""
addHorizontalSlider "Feedback" 0 0 100 0.1
declare "4" ""
declare "tooltip" "Mix amount"
declare "unit" "percentage"
addHorizontalSlider "Mix" 50 0 100 0.1
closeBox
)",
       {{"/Glide Delay/Delay", 20.0f}, {"/Glide Delay/Feedback", 40.0f}},
       false}, // a NaN stays in its feedback through the delay lines
      {"noise_source",
       make_dsp<noise_source::mydsp>,
       "noise_source.dsp",
       R"(
openVerticalBox "Noise Source"
declare "unit" "dB"
addHorizontalSlider "Amp" -10 -70 10 0.1
closeBox
)",
       {}},
      {"band_equalizer",
       make_dsp<band_equalizer::mydsp>,
       "band_equalizer.dsp",
       R"(
declare "0" ""
declare "tooltip" "See Faust's filters.lib         for info and pointers"
openHorizontalBox "BAND EQUALIZER SECTIONS"
declare "1" ""
openVerticalBox "Low Shelf"
declare "0" ""
declare "style" "knob"
declare "tooltip" "Amount of low-frequency boost or cut in decibels"
declare "unit" "dB"
addHorizontalSlider "Low Shelf Gain" 0 -40 40 0.1
declare "1" ""
declare "scale" "log"
declare "style" "knob"
declare "tooltip" "Transition-frequency from boost (cut) to unity gain"
declare "unit" "Hz"
addHorizontalSlider "Low Shelf Frequency" 200 10 5000 1
closeBox
declare "2" ""
declare "tooltip" "Band Equalizer         sections from filters.lib"
openVerticalBox "Peaking Equalizer"
declare "0" ""
declare "style" "knob"
declare "tooltip" "Amount of         local boost or cut in decibels"
declare "unit" "dB"
addHorizontalSlider "Peak Gain" 0 -40 40 0.1
declare "1" ""
declare "style" "knob"
declare "tooltip" "Peak         Frequency"
declare "unit" "Hz"
addHorizontalSlider "Peak Frequency" 720 20 16000 1
declare "2" ""
declare "scale" "log"
declare "style" "knob"
declare "tooltip" "Quality factor (Q) of the peak = center-frequency/bandwidth"
addHorizontalSlider "Peak Q" 1 1 20 0.01
closeBox
declare "3" ""
declare "tooltip" "A high shelf provides a boost         or cut above some frequency"
openVerticalBox "High Shelf"
declare "0" ""
declare "style" "knob"
declare "tooltip" "Amount of         high-frequency boost or cut in decibels"
declare "unit" "dB"
addHorizontalSlider "High Shelf Gain" 0 -40 40 0.1
declare "1" ""
declare "scale" "log"
declare "style" "knob"
declare "tooltip" "Transition-frequency from boost (cut) to unity gain"
declare "unit" "Hz"
addHorizontalSlider "High Shelf Frequency" 8000 20 18000 1
closeBox
closeBox
)",
       {{"/BAND EQUALIZER SECTIONS/Low Shelf/Low Shelf Gain", 6.0f},
        {"/BAND EQUALIZER SECTIONS/Peaking Equalizer/Peak Gain", -9.0f},
        {"/BAND EQUALIZER SECTIONS/High Shelf/High Shelf Gain", 3.0f}},
       false}, // a NaN stays in its filter sections
  };
  // The reference stays valid for the whole program; ValuesIn copies the rows into the test
  // parameters.
  return cases;
}

} // namespace movena::builtin::testing
